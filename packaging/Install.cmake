# What `cmake --install` puts in place; debian/ makes the package from it (dh strips the programs
# into the -dbgsym package, compresses the man pages and docs, adds the copyright and changelog).
include(GNUInstallDirs)

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

set(_programs tolvar tolvar-sim tolvarctl)
install(FILES ${_pkg}/tolvarctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvarctl)
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Desktop entry and metainfo carry the application id in their names and contents.
configure_file(${_pkg}/tolvar.desktop.in ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.desktop @ONLY)
configure_file(${_pkg}/tolvar.metainfo.xml.in ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The profile's MIME type, which the desktop entry opens; shared-mime-info's trigger takes it in.
install(FILES ${_pkg}/tolvar.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${TOLVAR_APP_ID}.xml)

# Every size drawn, named after the application id as launchers look it up.
foreach(_size 16 24 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/tolvar-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${TOLVAR_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/tolvar.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TOLVAR_APP_ID}.svg)

# Man pages carry the version: the sources are templates (.1.in), the build folder holds the pages.
foreach(_page tolvar.1 tolvar-sim.1 tolvarctl.1)
  configure_file(${_pkg}/man/${_page}.in ${PROJECT_BINARY_DIR}/packaging/${_page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The technicians' documentation: the man pages send readers here. The developers' README and
# CONTRIBUTING stay with the source.
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/docs/profile.md
              ${PROJECT_SOURCE_DIR}/docs/results.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
