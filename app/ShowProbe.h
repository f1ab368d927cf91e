// Start-up probe for programs with no one to close their window (the benchmark, the command-line
// tests): with TOLVAR_EXIT_ON_SHOW set, the first window shown prints "shown" on stdout, then
// whatever `describe` prints about it, and closes, which ends the program. Unset, it does nothing.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <utility>

class ShowProbe : public QObject {
public:
    using Describe = std::function<void(QWidget* window)>;

    static void InstallIfAsked(QApplication& app, Describe describe = {}) {
        if (qEnvironmentVariableIsSet("TOLVAR_EXIT_ON_SHOW"))
            app.installEventFilter(new ShowProbe(&app, std::move(describe)));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!m_done && event->type() == QEvent::Show && w != nullptr && w->isWindow()) {
            m_done = true;
            std::fputs("shown\n", stdout);
            if (m_describe)
                m_describe(w);
            std::fflush(stdout);
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        }
        return false;
    }

private:
    ShowProbe(QObject* parent, Describe describe) : QObject(parent), m_describe(std::move(describe)) {}
    Describe m_describe;
    bool m_done = false;
};
