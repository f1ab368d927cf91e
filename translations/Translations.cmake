# The window's translations, included by app/CMakeLists.txt so that each compiled .qm is built into
# tolvar_app as the resource :/i18n/tolvar_<language>.qm: English (en) and Traditional Chinese
# (zh_TW). The source texts are the window's Simplified Chinese, so a program without a translator
# (tolvarctl, the tests) shows them as they are.
#
# Contexts. A QObject class uses tr() and so its class name: CtolvarDlg, CAboutDlg, CDlg_page_1,
# CDlg_page_2, CDlg_page_3. Code that is no QObject names the context itself, with
# QCoreApplication::translate("Context", "...") where the text is used, or
# QT_TRANSLATE_NOOP("Context", "...") in a table that is translated later:
#   CtolvarDlg   the main window and its messages (exchange results, box buttons)
#   Choices      list entries that are words (pages/ChoiceWording.cpp)
#   Wording      the window's words for the form rules' refusals, the CAN page's timing tooltip
#                and the boxes' captions (pages/Wording.cpp)
#   OpenFailure  why a port did not open
#   StationWording  the station window's words for a failed module and a port it cannot open
#                (stationui/StationWording.cpp)
# Texts are UTF-8 literals in the source, Chinese character for character as the window shows them.
# Translate when the text is made, never into a static or global QString: those are built before
# the translator is installed. Tests install no translator, so they expect the Chinese.
# Artwork with words in it is chosen through a translated resource path (":/banner.png").
#
# After adding or changing a text: `scripts/dev.sh lupdate` (or build the target tolvar_lupdate)
# runs lupdate over app/ link/ model/ pages/ and merges into each .ts, without line numbers so
# that the files change only where a text does. Translate the new entries, which lupdate marks
# unfinished, in Qt Linguist or by hand (drop type="unfinished"); the test app_translations fails
# while one is missing or unfinished. Texts no longer in the source stay as "vanished" entries, so
# their translation comes back if they do.

# The languages, each with its translations/tolvar_<language>.ts.
set(TOLVAR_TR_LANGUAGES en zh_TW)
set(TOLVAR_TS)
foreach(_lang ${TOLVAR_TR_LANGUAGES})
  list(APPEND TOLVAR_TS ${PROJECT_SOURCE_DIR}/translations/tolvar_${_lang}.ts)
endforeach()
# Folders whose window texts lupdate collects; ctl/ and tools/ speak English only.
set(TOLVAR_TR_DIRS app link model pages stationui)
# Each run adds -target-language and the file's language.
set(TOLVAR_LUPDATE_OPTIONS -locations none -no-ui-lines -extensions cpp,h -source-language zh_CN)

# lupdate and lrelease come with Debian's qt6-l10n-tools, next to Qt's other tools.
find_program(TOLVAR_LUPDATE NAMES lupdate lupdate-qt6 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
find_program(TOLVAR_LRELEASE NAMES lrelease lrelease-qt6 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
if(NOT TOLVAR_LUPDATE OR NOT TOLVAR_LRELEASE)
  message(FATAL_ERROR "lupdate and lrelease not found: install qt6-l10n-tools (scripts/dev.sh does)")
endif()

set(_tolvar_qms)
set(_tolvar_lupdate_commands)
foreach(_lang ${TOLVAR_TR_LANGUAGES})
  set(_ts ${PROJECT_SOURCE_DIR}/translations/tolvar_${_lang}.ts)
  set(_qm ${CMAKE_CURRENT_BINARY_DIR}/i18n/tolvar_${_lang}.qm)
  add_custom_command(OUTPUT ${_qm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/i18n
    COMMAND ${TOLVAR_LRELEASE} -silent ${_ts} -qm ${_qm}
    DEPENDS ${_ts}
    COMMENT "Compiling the ${_lang} translation")
  list(APPEND _tolvar_qms ${_qm})
  list(APPEND _tolvar_lupdate_commands COMMAND ${TOLVAR_LUPDATE} ${TOLVAR_LUPDATE_OPTIONS}
       -target-language ${_lang} ${TOLVAR_TR_DIRS} -ts ${_ts})
endforeach()
qt_add_resources(tolvar_app "tolvar_i18n" PREFIX "/i18n" BASE ${CMAKE_CURRENT_BINARY_DIR}/i18n
  FILES ${_tolvar_qms})

add_custom_target(tolvar_lupdate
  ${_tolvar_lupdate_commands}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Collecting the window's texts into translations/tolvar_*.ts"
  VERBATIM)
