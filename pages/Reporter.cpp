/*
 * Routes messages and yes/no questions either to an installed IReporter or to a modal QMessageBox.
 * Both entry points test the same global pointer first, so installing a reporter redirects them
 * together and no box is opened.
 */
#include "Reporter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Not owned: nothing here deletes it, so a reporter has to be uninstalled before it is destroyed.
IReporter* g_reporter = nullptr;

QMessageBox::Icon ToIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The context has to match the one in the QT_TRANSLATE_NOOP marks, or the lookup returns the
// source text.
QString Say(const char* text) {
    return QCoreApplication::translate("CtolvarDlg", text);
}

void Fill(QMessageBox& box, const Message& message) {
    if (!message.informative.isEmpty())
        box.setInformativeText(message.informative);
    // A non-empty detail text adds a button to the box that unfolds it.
    if (!message.detail.isEmpty())
        box.setDetailedText(message.detail);
}
} // namespace

void ShowMessage(QWidget* owner, const Message& message) {
    if (g_reporter != nullptr) {
        g_reporter->Show(owner, message);
        return;
    }
    QMessageBox box(ToIcon(message.icon), message.caption, message.text, QMessageBox::Ok, owner);
    box.button(QMessageBox::Ok)->setText(Say(QT_TRANSLATE_NOOP("CtolvarDlg", "确定")));
    Fill(box, message);
    box.exec();
}

bool AskYesNo(QWidget* owner, const Message& question) {
    if (g_reporter != nullptr)
        return g_reporter->Ask(owner, question);
    QMessageBox box(ToIcon(question.icon), question.caption, question.text, QMessageBox::Yes | QMessageBox::No,
                    owner);
    // Our own words, so the buttons speak the window's language without Qt's catalogue.
    box.button(QMessageBox::Yes)->setText(Say(QT_TRANSLATE_NOOP("CtolvarDlg", "是(&Y)")));
    box.button(QMessageBox::No)->setText(Say(QT_TRANSLATE_NOOP("CtolvarDlg", "否(&N)")));
    // Enter and Escape both answer No, so Yes takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    Fill(box, question);
    return box.exec() == QMessageBox::Yes;
}

// The returned pointer lets a caller put the earlier reporter back afterwards.
IReporter* SetReporter(IReporter* reporter) {
    IReporter* previous = g_reporter;
    g_reporter = reporter;
    return previous;
}
