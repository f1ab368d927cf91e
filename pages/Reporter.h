// Every message box of the tool goes through here, so tests can capture it without a modal box.
#pragma once

#include "Message.h"

#include <QList>

#include <functional>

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

// Keeps every message instead of showing it, for as long as it lives: for tests, which drive the
// window without a modal box. Installed by its constructor, the previous reporter back after it.
class CaptureReporter : public IReporter {
public:
    struct Shown {
        QWidget* owner;
        Message message;
    };

    CaptureReporter() : m_previous(SetReporter(this)) {}
    ~CaptureReporter() override { SetReporter(m_previous); }
    CaptureReporter(const CaptureReporter&) = delete;
    CaptureReporter& operator=(const CaptureReporter&) = delete;

    void Show(QWidget* owner, const Message& message) override {
        shown.append({owner, message});
        if (onShow)
            onShow();
    }
    bool Ask(QWidget* owner, const Message& question) override {
        asked.append({owner, question});
        return answer;
    }

    QList<Shown> shown;
    std::function<void()> onShow; // runs while the "box" would be up
    QList<Shown> asked;           // questions, apart from the boxes that only tell
    bool answer = false;          // what the user answers them: Yes when true

private:
    IReporter* m_previous;
};
