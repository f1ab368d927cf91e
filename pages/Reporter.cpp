#include "Reporter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
IReporter* g_reporter = nullptr;

QMessageBox::Icon ToIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

void ShowMessage(QWidget* owner, const Message& message) {
    if (g_reporter != nullptr) {
        g_reporter->Show(owner, message);
        return;
    }
    QMessageBox box(ToIcon(message.icon), message.caption, message.text, QMessageBox::Ok, owner);
    box.button(QMessageBox::Ok)->setText(QCoreApplication::translate("CtolvarDlg", "确定"));
    if (!message.detail.isEmpty())
        box.setDetailedText(message.detail);
    box.exec();
}

IReporter* SetReporter(IReporter* reporter) {
    IReporter* previous = g_reporter;
    g_reporter = reporter;
    return previous;
}
