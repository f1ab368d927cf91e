// Every message box of the tool goes through here, so tests can capture it without a modal box.
#pragma once

#include "Message.h"

class QWidget;

class IReporter {
public:
    virtual ~IReporter() = default;
    virtual void Show(QWidget* owner, const Message& message) = 0;
};

// Shows a modal box owned by `owner`, or hands the message to the installed reporter.
void ShowMessage(QWidget* owner, const Message& message);

// Installs a reporter (nullptr restores the message boxes); returns the previous one.
IReporter* SetReporter(IReporter* reporter);
