#include "ExchangeGuard.h"

#include "Ending.h"
#include "ExchangeRunner.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include <memory>

namespace {
// Drops the window's input while it waits.
class InputDropper : public QObject {
public:
    explicit InputDropper(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~InputDropper() override { qApp->removeEventFilter(this); }
    InputDropper(const InputDropper&) = delete;
    InputDropper& operator=(const InputDropper&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            event->ignore();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
        }
    }

private:
    QWidget* m_window;
};

// The wait cursor, gone before any message box.
class WaitCursor {
public:
    WaitCursor() = default;
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Show() {
        if (!m_on)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        m_on = true;
    }
    void Restore() {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = false;
};
} // namespace

namespace {
void (*g_tune)(PortExchange&) = nullptr;
} // namespace

void SetExchangeTuneForTest(void (*tune)(PortExchange&)) {
    g_tune = tune;
}

bool ExchangeGuard::Run(const std::function<void(const Io&)>& exchange) {
    if (m_busy)
        return false;
    m_busy = true;
    // The cursor goes up with the port I/O, so not for a write the pages refused.
    WaitCursor wait;
    Io io;
    io.run = [this, &wait](const PortExchange& job) {
        wait.Show();
        return RunExchange(job);
    };
    exchange(io);
    wait.Restore();
    m_busy = false;
    return true;
}

Outcome ExchangeGuard::RunExchange(const PortExchange& exchange) {
    InputDropper dropper(m_window);
    QEventLoop loop;
    EngineOptions options;
    options.cancel = &ending::Asked();
    PortExchange job = exchange;
    if (g_tune != nullptr)
        g_tune(job);
    ExchangeRunner runner({job}, options, {}, [&loop] {
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Paint, timers and the desktop's pings go on meanwhile. A quit ends this loop early; the
    // quit's cancel ends the exchange then.
    loop.exec();
    return runner.Wait().value(0).first;
}

void ExchangeGuard::RunOnWorker(const std::function<void()>& io, const Cancel* stop) {
    InputDropper dropper(m_window);
    QEventLoop loop;
    const std::unique_ptr<QThread> worker(QThread::create([&io] { io(); }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Paint, timers and the desktop's pings go on meanwhile. A quit ends this loop early.
    loop.exec();
    if (stop != nullptr)
        stop->Raise();
    worker->wait();
}
