#include "tolvarDlg.h"
#include <QApplication>
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CtolvarDlg dlg;
    dlg.exec();
    return 0;
}
