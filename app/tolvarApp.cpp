#include "tolvarApp.h"

#include "tolvarDlg.h"

#include <QFont>

CtolvarApp::CtolvarApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tolvar"));
    setApplicationVersion(QStringLiteral("1.0.0.1"));
    // The layout is drawn for a 12 px CJK dialog font.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    setFont(font);
}

bool CtolvarApp::InitInstance() {
    // Positional arguments name further devices, such as pseudo-terminals, for the port list.
    QStringList extra = arguments();
    extra.removeFirst();
    CtolvarDlg dlg(extra);
    dlg.exec();
    return false;
}
