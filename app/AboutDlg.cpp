#include "AboutDlg.h"

#include "DlgUnits.h"
#include "tolvarVersion.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("关于 tolvar"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Du(170), Du(62));

    auto* icon = new QLabel(this);
    icon->setGeometry(DuRect(14, 14, 21, 20));
    icon->setPixmap(LoadAppIcon(true).pixmap(32, 32));
    auto* version = new QLabel(this);
    version->setTextFormat(Qt::PlainText);
    version->setText(tr("tolvar，%1 版").arg(QStringLiteral(TOLVAR_VERSION_SHORT)));
    version->setGeometry(DuRect(42, 14, 114, 8));
    auto* purpose = new QLabel(tr("CAN 总线与串口转换模块配置工具"), this);
    purpose->setTextFormat(Qt::PlainText);
    purpose->setGeometry(DuRect(42, 26, 114, 8));
    // As on the pages: the widths were drawn for a narrower font, so a line longer than its box
    // takes the room to the box's right instead of being cut.
    for (QLabel* line : {version, purpose})
        line->resize(std::max(line->width(), line->sizeHint().width()), line->height());
    auto* ok = new QPushButton(tr("确定"), this);
    ok->setGeometry(DuRect(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
