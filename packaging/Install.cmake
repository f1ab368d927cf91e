# What `cmake --install` puts in place, and the Debian package CPack makes of it.
include(GNUInstallDirs)

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)

set(_programs tolvar tolvar-sim tolvarctl)
install(FILES ${_pkg}/tolvarctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvarctl)
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version stamp (.comment) tells a user nothing; Debian's packaging removes it too.
# After the programs' own rule, so it also runs after `--strip`.
foreach(_prog ${_programs})
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_prog}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# Desktop entry and metainfo carry the application id in their names and contents.
configure_file(${_pkg}/tolvar.desktop.in ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.desktop @ONLY)
configure_file(${_pkg}/tolvar.metainfo.xml.in ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${TOLVAR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Every size drawn, named after the application id as launchers look it up.
foreach(_size 16 24 32 48 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/tolvar-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME ${TOLVAR_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/tolvar.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${TOLVAR_APP_ID}.svg)

# Man pages carry the version and go out compressed, as Debian installs them; -n keeps time stamps out.
set(_manpages_gz)
foreach(_page tolvar.1 tolvar-sim.1 tolvarctl.1)
  configure_file(${_pkg}/man/${_page} ${PROJECT_BINARY_DIR}/packaging/${_page} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${_page}.gz
                     COMMAND gzip -9 -n -k -f ${_page}
                     DEPENDS ${PROJECT_BINARY_DIR}/packaging/${_page}
                     WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
                     VERBATIM)
  list(APPEND _manpages_gz ${PROJECT_BINARY_DIR}/packaging/${_page}.gz)
endforeach()
add_custom_target(tolvar_manpages ALL DEPENDS ${_manpages_gz})
install(FILES ${_manpages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The man pages send readers to profile.md and results.md; the copyright file is Debian's machine-readable form.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/profile.md ${PROJECT_SOURCE_DIR}/docs/results.md ${_pkg}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's changelog, made from CHANGELOG.md; the revision is the package's, as in its version.
set(CPACK_PACKAGE_CONTACT "tolvar developers <tolvar@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
add_custom_command(OUTPUT ${_changelog}.gz
                   COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${_changelog}
                           -DPACKAGE=tolvar -DREVISION=${CPACK_DEBIAN_PACKAGE_RELEASE}
                           "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}" -P ${_pkg}/DebianChangelog.cmake
                   COMMAND gzip -9 -n -f ${_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${_pkg}/DebianChangelog.cmake
                   VERBATIM)
add_custom_target(tolvar_changelog ALL DEPENDS ${_changelog}.gz)
install(FILES ${_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian tags that do not apply to this package, each with the reason.
install(FILES ${_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tolvar)

# Debian package: `scripts/dev.sh package`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for CAN-bus to serial converter modules")
set(CPACK_PACKAGE_DESCRIPTION
    "tolvar reads and writes the configuration of a CAN-bus to serial (RS-232/UART)\n"
    "converter module over a serial port: how serial data and CAN frames are\n"
    "converted, the module's serial bit rate and parity, and its CAN bit timing,\n"
    "identifiers and acceptance filter. The window speaks Simplified Chinese to\n"
    "Chinese users and English to everyone else.\n"
    "\n"
    "The package also holds tolvarctl, the command-line companion that reads,\n"
    "saves, writes and verifies many modules at once, and tolvar-sim, which\n"
    "stands in for a module on a pseudo-terminal, to try the tool without hardware.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every label of the window is Chinese: without a CJK font it shows empty boxes. The layout is drawn
# for Noto CJK; the WenQuanYi fonts read as well. dpkg-shlibdeps adds the libraries to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
# Qt's own translations put its dialog buttons in the window's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
