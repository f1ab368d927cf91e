/*
 * Turns uevents about ttys into an up-to-date port list and a signal telling what differs. Start
 * takes over or opens a monitor, lists the ports and leaves the descriptor to a socket notifier.
 * OnReadable then drains the monitor into Deliver, which records events and restarts a single-shot
 * timer; its timeout runs Settle, which rebuilds the list, compares it with the old one and emits
 * the difference. The monitor must listen before the ports are listed, or a port arriving between
 * the two is missed.
 */
#include "PortWatcher.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <libudev.h>
#include <unistd.h>

PortEventSource SystemEventSource() {
    return ::access("/run/udev/control", F_OK) == 0 ? PortEventSource::Udev : PortEventSource::Kernel;
}

std::unique_ptr<PortMonitor> PortMonitor::Open(PortEventSource source, QString* error) {
    // Reads errno, so it must run right after the call that failed. The half-built monitor is
    // destroyed only after the text is made.
    const auto fail = [error](const char* what) {
        if (error != nullptr)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    };
    if (source == PortEventSource::None)
        return nullptr;
    std::unique_ptr<PortMonitor> m(new PortMonitor);
    m->m_source = source;
    m->m_udev = udev_new();
    if (m->m_udev == nullptr)
        return fail("no udev context");
    m->m_monitor =
        udev_monitor_new_from_netlink(m->m_udev, source == PortEventSource::Udev ? "udev" : "kernel");
    if (m->m_monitor == nullptr)
        return fail("no uevent socket");
    // The filter goes in before receiving is enabled, so events of other subsystems never fill the
    // queue.
    if (udev_monitor_filter_add_match_subsystem_devtype(m->m_monitor, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m->m_monitor) < 0)
        return fail("cannot listen for uevents");
    return m;
}

PortMonitor::~PortMonitor() {
    // Runs for a failed Open too, so either pointer may still be null.
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

int PortMonitor::Fd() const {
    return udev_monitor_get_fd(m_monitor);
}

QList<PortEvent> PortMonitor::Read() {
    QList<PortEvent> events;
    // libudev's socket does not block: NULL with EAGAIN is the end of what is waiting.
    for (;;) {
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr) {
            if (errno == ENOBUFS) {
                // An overflow is not the end: events may still be queued behind it, so reading
                // goes on.
                events.append({PortEvent::Action::Lost, {}});
                continue;
            }
            break;
        }
        const char* action = udev_device_get_action(device);
        const char* name = udev_device_get_sysname(device);
        const char* oldPath = udev_device_get_property_value(device, "DEVPATH_OLD");
        // The three strings belong to the device; they are copied here, before the unref frees
        // them.
        events += PortEventsOf(action, QFile::decodeName(name != nullptr ? name : ""), oldPath);
        udev_device_unref(device);
    }
    return events;
}

QList<PortEvent> PortEventsOf(const QByteArray& action, const QString& name, const QByteArray& oldPath) {
    if (name.isEmpty())
        return {};
    if (action == "add")
        return {{PortEvent::Action::Add, name}};
    if (action == "remove")
        return {{PortEvent::Action::Remove, name}};
    QList<PortEvent> events;
    // A rename announces only the new name: the old one would stay listed for ever.
    const QString oldName = QFile::decodeName(oldPath.mid(oldPath.lastIndexOf('/') + 1));
    // With an old path ending in tty/ttyUSB0 and the name ttyUSB1, this gives Remove ttyUSB0, then
    // Change ttyUSB1.
    if (action == "move" && !oldName.isEmpty() && oldName != name)
        events.append({PortEvent::Action::Remove, oldName});
    events.append({PortEvent::Action::Change, name});
    return events;
}

namespace {
// The monitor PrefetchPortWatch opened before the list was read; null when there is none (taken
// already, or never opened).
std::unique_ptr<PortMonitor>& PrefetchedMonitor() {
    static std::unique_ptr<PortMonitor> monitor;
    return monitor;
}
} // namespace

void PrefetchPortWatch() {
    if (PrefetchedMonitor())
        return;
    // Listening first: whatever comes or goes while the list is read reaches the window's watcher.
    PrefetchedMonitor() = PortMonitor::Open(SystemEventSource(), nullptr);
    PrefetchSerialPorts();
}

PortWatcher::PortWatcher(QObject* parent)
    : QObject(parent), m_system(PortSystem::Running()), m_useMonitor(true) {
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &PortWatcher::Settle);
}

PortWatcher::PortWatcher(const PortSystem& system, QObject* parent)
    : QObject(parent), m_system(system), m_useMonitor(false) {
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &PortWatcher::Settle);
}

PortWatcher::~PortWatcher() = default;

bool PortWatcher::Start(QString* error) {
    if (!m_useMonitor) {
        m_ports = ListSystemSerialPorts(m_system);
        return true;
    }
    // Listening before listing, so that nothing falls between the two.
    m_monitor = std::move(PrefetchedMonitor());
    // The move emptied the shared slot, so a second watcher opens its own monitor. A failed
    // prefetch is tried again here, this time with the reason reported.
    if (!m_monitor)
        m_monitor = PortMonitor::Open(SystemEventSource(), error);
    m_ports = ListSerialPorts({});
    if (!m_monitor)
        return false;
    // Events queued since the monitor opened make the descriptor readable at once, so they arrive
    // when the event loop next runs.
    m_notifier = new QSocketNotifier(m_monitor->Fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PortWatcher::OnReadable);
    return true;
}

PortEventSource PortWatcher::Source() const {
    return m_monitor ? m_monitor->Source() : PortEventSource::None;
}

// A timer already running keeps its interval; the new times count from the next Deliver.
void PortWatcher::SetSettleTimes(std::chrono::milliseconds quiet, std::chrono::milliseconds longest) {
    m_quiet = quiet;
    m_longest = longest;
}

void PortWatcher::OnReadable() {
    for (const PortEvent& event : m_monitor->Read())
        Deliver(event);
}

void PortWatcher::Deliver(const PortEvent& event) {
    if (event.action == PortEvent::Action::Lost)
        m_lost = true;
    else
        m_pending[event.name] = event.action;
    // An adapter with several interfaces sends a burst; the list changes once, when it is over.
    if (!m_burst.isValid())
        m_burst.start();
    const auto left = m_longest - std::chrono::milliseconds(m_burst.elapsed());
    // With 250 and 1000 ms, an event 900 ms into the burst waits 100 ms; one at 1100 ms has -100
    // left, clamped to 0.
    m_settle.start(std::clamp(std::min(m_quiet, left), std::chrono::milliseconds(0), m_quiet));
}

void PortWatcher::Settle() {
    QMap<QString, PortEntry> next;
    // A full listing covers the pending names as well, so they are not looked at singly.
    if (m_lost) {
        for (const PortEntry& p : ListSystemSerialPorts(m_system))
            next.insert(p.text, p);
    } else {
        for (const PortEntry& p : m_ports)
            next.insert(p.text, p);
        for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
            std::optional<PortEntry> port;
            // An Add whose device has gone meanwhile gets no entry and is taken out like a Remove.
            if (it.value() != PortEvent::Action::Remove)
                port = DescribePort(m_system, it.key());
            if (port)
                next.insert(it.key(), *port);
            else
                next.remove(it.key());
        }
    }
    // Cleared before the signal, so a slot that calls Deliver starts a fresh burst.
    m_pending.clear();
    m_lost = false;
    m_burst.invalidate();

    PortChange change;
    for (const PortEntry& p : m_ports) {
        const auto it = next.constFind(p.text);
        if (it == next.cend() || !(*it == p))
            change.removed << p;
    }
    QList<PortEntry> ports = next.values();
    // The map yields plain string order, ttyS10 before ttyS2.
    std::stable_sort(ports.begin(), ports.end(),
                     [](const PortEntry& x, const PortEntry& y) { return NaturalLess(x.text, y.text); });
    for (const PortEntry& p : ports) {
        const auto old = std::find_if(m_ports.cbegin(), m_ports.cend(),
                                      [&p](const PortEntry& o) { return o.text == p.text; });
        if (old == m_ports.cend() || !(*old == p))
            change.added << p;
    }
    m_ports = ports;
    // An adapter unplugged and back within one burst with the same details leaves both lists
    // empty, so nothing is emitted.
    if (!change.added.isEmpty() || !change.removed.isEmpty())
        emit changed(change);
}
