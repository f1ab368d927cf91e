// ports: the system's serial ports, and with --watch each one that comes or goes.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "PortWatcher.h"
#include "Signals.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/epoll.h>
#include <unistd.h>

namespace {

QString UsbId(const PortEntry& p) {
    if (p.vendorId == 0 && p.productId == 0)
        return {};
    return QString::asprintf("%04x:%04x", p.vendorId, p.productId);
}

// Every key is present; null where the system does not say.
QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonObject PortObject(const PortEntry& p) {
    QJsonObject o;
    o[QStringLiteral("name")] = p.text;
    o[QStringLiteral("path")] = p.path;
    o[QStringLiteral("description")] = OrNull(p.description);
    o[QStringLiteral("manufacturer")] = OrNull(p.manufacturer);
    o[QStringLiteral("serial_number")] = OrNull(p.serialNumber);
    o[QStringLiteral("usb_id")] = OrNull(UsbId(p));
    o[QStringLiteral("by_id")] = OrNull(p.byId);
    o[QStringLiteral("by_path")] = OrNull(p.byPath);
    return o;
}

// "/dev/ttyUSB0  FT232R USB UART  FTDI  A10K1234  /dev/serial/by-id/...  /dev/serial/by-path/...  0403:6001",
// what is unknown left out.
QString PortLine(const PortEntry& p) {
    QStringList parts{p.path};
    for (const QString& s : {p.description, p.manufacturer, p.serialNumber, p.byId, p.byPath, UsbId(p)}) {
        if (!s.isEmpty())
            parts << s;
    }
    return parts.join(QStringLiteral("  "));
}

// One line of the watch, flushed at once so that a pipe sees it. False when standard output is gone.
bool WatchLine(const CtlOptions& options, const PortEntry& p, bool added) {
    if (options.json) {
        QJsonObject o = PortObject(p);
        o[QStringLiteral("event")] = added ? QStringLiteral("add") : QStringLiteral("remove");
        o[QStringLiteral("port")] = p.path;
        Out(JsonLine(o));
    } else {
        Out(added ? QStringLiteral("+ ") + PortLine(p) : QStringLiteral("- ") + p.path);
    }
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// A descriptor that turns readable once standard output's reader is gone (the pipe's POLLERR, a
// socket's or terminal's POLLHUP), so that an idle watch ends with `| head -1` instead of at the
// next port that changes. epoll reports only those two for an empty event mask: nothing wakes
// before they come. -1 where standard output cannot hang up (a file, /dev/null).
int HangUpFd() {
    const int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0)
        return -1;
    epoll_event event{};
    if (::epoll_ctl(fd, EPOLL_CTL_ADD, STDOUT_FILENO, &event) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int Watch(const CtlOptions& options) {
    PortWatcher watcher;
    QString why;
    if (!watcher.Start(&why)) {
        Err(QStringLiteral("tolvarctl: cannot watch the ports: %1").arg(why));
        return kPortFailed;
    }
    int status = kOk;
    QEventLoop loop;
    // A reader that went away ends the watch quietly; any other failure to write is an error.
    const auto written = [&](bool ok) {
        if (!ok) {
            if (errno != EPIPE) {
                Err(QStringLiteral("tolvarctl: cannot write the output: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
                status = kPortFailed;
            }
            loop.quit();
        }
        return ok;
    };
    // The list as it is: text as without --watch, JSON as an add event per port.
    bool ok = true;
    for (const PortEntry& p : watcher.Ports()) {
        if (options.json) {
            ok = WatchLine(options, p, true);
        } else {
            Out(PortLine(p));
            ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
        }
        if (!ok)
            break;
    }
    if (!written(ok))
        return status;
    Progress(options, QStringLiteral("watching for ports that come and go (%1 events); %2")
                          .arg(watcher.Source() == PortEventSource::Udev ? QStringLiteral("udev")
                                                                         : QStringLiteral("kernel"),
                               ending::HowItEnds()));
    QObject::connect(&watcher, &PortWatcher::changed, &loop, [&](const PortChange& change) {
        bool fine = true;
        for (const PortEntry& p : change.removed)
            fine = fine && WatchLine(options, p, false);
        for (const PortEntry& p : change.added)
            fine = fine && WatchLine(options, p, true);
        written(fine);
    });
    const int hangUp = HangUpFd();
    const auto closeHangUp = qScopeGuard([hangUp] {
        if (hangUp >= 0)
            ::close(hangUp);
    });
    std::unique_ptr<QSocketNotifier> readerGone;
    if (hangUp >= 0) {
        readerGone = std::make_unique<QSocketNotifier>(hangUp, QSocketNotifier::Read);
        QObject::connect(readerGone.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    std::unique_ptr<QSocketNotifier> signalled;
    if (ending::Asked().WakeFd() >= 0) {
        signalled = std::make_unique<QSocketNotifier>(ending::Asked().WakeFd(), QSocketNotifier::Read);
        QObject::connect(signalled.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    if (!ending::Asked().Raised())
        loop.exec();
    return ending::Asked().Raised() ? ending::ExitStatus() : status;
}

} // namespace

int RunPorts(const CtlOptions& options) {
    if (!options.positional.isEmpty())
        return Usage(QStringLiteral("ports takes no argument"), options.commandName);
    if (options.watch)
        return Watch(options);
    const QList<PortEntry> ports = ListSerialPorts({});
    if (options.json) {
        QJsonArray list;
        for (const PortEntry& p : ports)
            list.append(PortObject(p));
        PrintJson(list);
        return kOk;
    }
    if (ports.isEmpty())
        Err(QStringLiteral("tolvarctl: no serial ports found"));
    for (const PortEntry& p : ports)
        Out(PortLine(p));
    return kOk;
}
