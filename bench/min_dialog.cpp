// The smallest Qt dialog program: the start-up baseline for the benchmark.
#include "ShowProbe.h"

#include <QDialog>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ShowProbe::InstallIfAsked(app);
    QDialog dlg;
    auto* label = new QLabel(QStringLiteral("串口CAN总线配置工具"), &dlg);
    label->move(10, 10);
    dlg.exec();
    return 0;
}
