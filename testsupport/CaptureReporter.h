// Captures message boxes instead of showing them.
#pragma once

#include "Reporter.h"

#include <QList>

#include <functional>

class CaptureReporter : public IReporter {
public:
    struct Shown {
        QWidget* owner;
        Message message;
    };

    CaptureReporter() : m_previous(SetReporter(this)) {}
    ~CaptureReporter() override { SetReporter(m_previous); }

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
