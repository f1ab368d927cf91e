#include "tolvarApp.h"

#include "CommandLine.h"
#include "FontPrefetch.h"
#include "Language.h"
#include "SafeOutput.h"
#include "ShowProbe.h"
#include "tolvarDlg.h"
#include "tolvarVersion.h"

#include <QComboBox>

#include <cstdio>

CtolvarApp::CtolvarApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tolvar"));
    setApplicationVersion(QStringLiteral(TOLVAR_VERSION));
    // Wayland shells find the launcher entry, and so the icon, by this name.
    setDesktopFileName(QStringLiteral(TOLVAR_APP_ID));
    // Before any window exists, so that every text is made in the user's language and font.
    setFont(WindowFont(InstallTranslators(*this).language));
    // argv as QApplication left it, byte for byte: arguments() turns a name that is not UTF-8
    // into other bytes.
    for (int i = 0; i < argc; ++i)
        m_arguments << safe::FromNativeName(QByteArray(argv[i]));
}

bool CtolvarApp::InitInstance() {
    // QApplication has taken its own options out of arguments() by now.
    const StartOptions options = ParseStartArguments(m_arguments);
    for (const QString& problem : options.problems)
        std::fprintf(stderr, "tolvar: %s\n", qPrintable(problem));
    // Before the window's first text: Qt would otherwise read the font configuration itself.
    AwaitFontConfig();
    CtolvarDlg dlg(options.ports);
    // The start-up probe's window also lists the port list's devices, for the command-line tests.
    ShowProbe::InstallIfAsked(*this, [&dlg](QWidget* window) {
        if (window != &dlg)
            return;
        for (int i = 1; i < dlg.m_cbPort->count(); ++i)
            std::printf("%s\n", qPrintable(dlg.m_cbPort->itemData(i).toString()));
        // ... and what a write would send, so a profile named at start can be seen on the pages.
        if (const auto config = StorePages(dlg.Pages()))
            std::printf("pages %s\n", qPrintable(config->PayloadHex()));
    });
    for (const QString& path : options.profiles)
        dlg.OpenProfile(path);
    dlg.exec();
    return false;
}
