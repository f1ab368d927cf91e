// Start-up probe for the benchmark: with TOLVAR_EXIT_ON_SHOW set, the first window shown
// prints "shown" on stdout and closes, which ends the program. Unset, it does nothing.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>

class ShowProbe : public QObject {
public:
    static void InstallIfAsked(QApplication& app) {
        if (qEnvironmentVariableIsSet("TOLVAR_EXIT_ON_SHOW"))
            app.installEventFilter(new ShowProbe(&app));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!m_done && event->type() == QEvent::Show && w != nullptr && w->isWindow()) {
            m_done = true;
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        }
        return false;
    }

private:
    using QObject::QObject;
    bool m_done = false;
};
