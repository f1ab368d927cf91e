// Every message box of the tool goes through here, so tests can capture it without a modal box.
#pragma once

#include "Message.h"

class QWidget;

class IReporter {
public:
    virtual ~IReporter() = default;
    virtual void Show(QWidget* owner, const Message& message) = 0;
    // A question answered with Yes or No; true for Yes.
    virtual bool Ask(QWidget* owner, const Message& question) = 0;
};

// Shows a modal box owned by `owner`, or hands the message to the installed reporter.
void ShowMessage(QWidget* owner, const Message& message);
// Asks with Yes and No in the window's language; true for Yes. Closing the box is No.
bool AskYesNo(QWidget* owner, const Message& question);

// Installs a reporter (nullptr restores the message boxes); returns the previous one.
IReporter* SetReporter(IReporter* reporter);
