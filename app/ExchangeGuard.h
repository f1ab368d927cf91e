// One exchange at a time in a window, its port I/O on a worker while the window goes on painting.
#pragma once

#include "ConfigExchange.h"

#include <QObject>

#include <atomic>
#include <functional>

class QWidget;

// While an exchange runs the wait cursor is up and keys, clicks and the close box do nothing to the
// window: the pages were stored before it and are reloaded after it, and a key left over would land
// on the result box and dismiss it unread. Whatever reaches a handler meanwhile (a timer, a signal)
// is dropped. A quit ends the wait for the module through the quit's wake descriptor, so the port is
// closed before the window goes.
class ExchangeGuard {
public:
    explicit ExchangeGuard(QWidget* window) : m_window(window) {}
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

    // What an exchange is given to run with: where its port I/O runs (it raises the wait cursor
    // then), and the quit's flag and wake descriptor.
    struct Io {
        PortRunner run;
        const std::atomic<bool>* cancel = nullptr;
        int cancelFd = -1;
    };
    // Runs `exchange` unless one is running already; false then. The cursor is back before this
    // returns, so the caller can report at once.
    bool Run(const std::function<void(const Io&)>& exchange);
    // True while an exchange runs.
    bool Busy() const { return m_busy; }

    // Runs `io` on a worker while the window paints and services timers, input dropped. `wakeFd`,
    // when given, is an eventfd written once the window stops waiting (a quit), so that the worker
    // can end its wait too.
    void RunOnWorker(const std::function<void()>& io, int wakeFd = -1);

private:
    QWidget* m_window;
    bool m_busy = false;
};
