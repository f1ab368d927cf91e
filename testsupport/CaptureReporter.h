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

    QList<Shown> shown;
    std::function<void()> onShow; // runs while the "box" would be up

private:
    IReporter* m_previous;
};
