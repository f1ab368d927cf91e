// tolvar: reads and writes the configuration of a CAN-bus to serial converter module.
#include "tolvarDlg.h"

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvar"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    // The layout is drawn for a 12 px CJK dialog font.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    QApplication::setFont(font);

    // Positional arguments name further devices, such as pseudo-terminals, for the port list.
    QStringList extra = QApplication::arguments();
    extra.removeFirst();
    CtolvarDlg dlg(extra);
    dlg.exec();
    return 0;
}
