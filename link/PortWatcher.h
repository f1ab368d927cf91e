// The system's serial ports as they come and go: a libudev monitor on one descriptor, serviced by the
// event loop. Nothing is polled: an idle watcher makes no wake-up.
#pragma once

#include "PortList.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

// One event of the tty subsystem.
struct PortEvent {
    enum class Action {
        Add,
        Remove,
        Change,
        Lost, // the kernel dropped events (the socket's buffer was full): read every port again
    };
    Action action = Action::Add;
    QString name; // the tty's name, ttyUSB0
};

// The events of one uevent of the tty subsystem: `action` as the kernel names it, the device's
// name, and for a move its old path (DEVPATH_OLD). Only add and remove say what became of the
// port; any other action (change, bind, unbind, online, offline, or one a newer kernel adds) is a
// reason to look at it again. A move is also the old name gone. None without a name.
QList<PortEvent> PortEventsOf(const QByteArray& action, const QString& name, const QByteArray& oldPath);

// Where the monitor's events come from.
enum class PortEventSource {
    None,   // no monitor: events only through PortWatcher::Deliver
    Udev,   // udevd's, after its rules made the /dev/serial links
    Kernel, // the kernel's own, where no udevd runs
};

// Udev where udevd runs (its control socket exists), else Kernel.
PortEventSource SystemEventSource();

// A libudev monitor on the tty subsystem. Plain, no QObject: it may be opened before the application
// object exists.
class PortMonitor {
public:
    // Null with `error` set when the system refuses one.
    static std::unique_ptr<PortMonitor> Open(PortEventSource source, QString* error);
    ~PortMonitor();
    PortMonitor(const PortMonitor&) = delete;
    PortMonitor& operator=(const PortMonitor&) = delete;

    int Fd() const;
    PortEventSource Source() const { return m_source; }
    // The events waiting, read without blocking.
    QList<PortEvent> Read();

private:
    PortMonitor() = default;
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    PortEventSource m_source = PortEventSource::None;
};

// Opens the system's monitor, then PrefetchSerialPorts: a PortWatcher started later takes that
// monitor and hears of every port that came or went since the list was read.
void PrefetchPortWatch();

// What a settled burst of events changed. A port whose details changed is in both lists.
struct PortChange {
    QList<PortEntry> added;   // natural name order
    QList<PortEntry> removed; // as they were listed
};

Q_DECLARE_METATYPE(PortChange)

class PortWatcher : public QObject {
    Q_OBJECT
public:
    // The running system: ports through DescribePort, events from a libudev monitor.
    explicit PortWatcher(QObject* parent = nullptr);
    // Ports read from `system`, events only through Deliver (a test's tree).
    explicit PortWatcher(const PortSystem& system, QObject* parent = nullptr);
    ~PortWatcher() override;

    // Lists the ports and starts listening. False, with the reason, when no monitor could be opened;
    // the list is there all the same and stays as it is.
    bool Start(QString* error = nullptr);
    // The ports now, in natural name order.
    const QList<PortEntry>& Ports() const { return m_ports; }
    PortEventSource Source() const;

    // As if the monitor had read `event`. An Add or Change is checked as at start when the burst it
    // belongs to settles; a Remove takes the port out.
    void Deliver(const PortEvent& event);
    // A burst ends after `quiet` without events, and `longest` after its first event at the latest.
    void SetSettleTimes(std::chrono::milliseconds quiet, std::chrono::milliseconds longest);

signals:
    // Once per settled burst that changed the list; Ports() is the new list already.
    void changed(const PortChange& change);

private:
    void OnReadable();
    void Settle();

    PortSystem m_system;
    bool m_useMonitor;
    std::unique_ptr<PortMonitor> m_monitor;
    QSocketNotifier* m_notifier = nullptr;
    QList<PortEntry> m_ports;
    // The last action on each name of the burst, and whether everything must be read again.
    QMap<QString, PortEvent::Action> m_pending;
    bool m_lost = false;
    QTimer m_settle;
    QElapsedTimer m_burst;
    std::chrono::milliseconds m_quiet{250};
    std::chrono::milliseconds m_longest{1000};
};
