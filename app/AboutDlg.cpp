#include "AboutDlg.h"

#include "DlgUnits.h"
#include "tolvarVersion.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 tolvar"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Du(170), Du(62));

    auto* icon = new QLabel(this);
    icon->setGeometry(DuRect(14, 14, 21, 20));
    icon->setPixmap(LoadAppIcon().pixmap(32, 32));
    auto* version = new QLabel(this);
    version->setTextFormat(Qt::PlainText);
    version->setText(QStringLiteral("tolvar，%1 版").arg(QStringLiteral(TOLVAR_VERSION_SHORT)));
    version->setGeometry(DuRect(42, 14, 114, 8));
    auto* purpose = new QLabel(QStringLiteral("CAN 总线与串口转换模块配置工具"), this);
    purpose->setTextFormat(Qt::PlainText);
    purpose->setGeometry(DuRect(42, 26, 114, 8));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setGeometry(DuRect(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
