// One exchange at a time in a window, its port I/O on a worker while the window goes on painting.
#pragma once

#include "ConfigExchange.h"

#include <QObject>

#include <functional>

class Cancel;
class QWidget;

// While an exchange runs the wait cursor is up and keys, clicks and the close box do nothing to the
// window: the pages were stored before it and are reloaded after it, and a key left over would land
// on the result box and dismiss it unread. Whatever reaches a handler meanwhile (a timer, a signal)
// is dropped. A quit ends the wait for the module through the program's cancel (ending::Asked()), so
// the port is closed before the window goes.
// Tests only: changes each exchange the window runs before it starts (shorter windows, for tests
// that do not check the designed ones); nullptr: none.
void SetExchangeTuneForTest(void (*tune)(PortExchange&));

class ExchangeGuard {
public:
    explicit ExchangeGuard(QWidget* window) : m_window(window) {}
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

    // What an exchange is given to run with: its port I/O on the engine's runner, under the quit's
    // cancel, with the wait cursor up.
    struct Io {
        ExchangeRun run;
    };
    // Runs `exchange` unless one is running already; false then. The cursor is back before this
    // returns, so the caller can report at once.
    bool Run(const std::function<void(const Io&)>& exchange);
    // True while an exchange runs.
    bool Busy() const { return m_busy; }

    // Runs `io` on a worker while the window paints and services timers, input dropped. `stop`,
    // when given, is raised once the window stops waiting (a quit), so that the worker can end its
    // wait too. For file I/O; an exchange runs through Run.
    void RunOnWorker(const std::function<void()>& io, const Cancel* stop = nullptr);

private:
    // One exchange on the engine's runner while the window paints, input dropped.
    Outcome RunExchange(const PortExchange& exchange);

    QWidget* m_window;
    bool m_busy = false;
};
