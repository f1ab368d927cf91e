// Real kernel events for the port watcher's tests: root only, and only for the port named.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Writes `action` ("add", "remove") into a tty's uevent file, which makes the kernel send that event.
inline bool TriggerUevent(const QString& name, const QByteArray& action) {
    QFile uevent(QStringLiteral("/sys/class/tty/%1/uevent").arg(name));
    return uevent.open(QIODevice::WriteOnly) && uevent.write(action + '\n') == action.size() + 1;
}

inline constexpr char kUeventTtyVariable[] = "TOLVAR_TEST_UEVENT_TTY";

// The real port a test may send kernel events for: only the one TOLVAR_TEST_UEVENT_TTY names, since
// each event runs every udev rule for that device (a modem manager probing it, say). Empty when none
// is named, with `skip` saying how to name one.
inline QString UeventTestPort(QByteArray& skip) {
    const QString name = qEnvironmentVariable(kUeventTtyVariable);
    if (name.isEmpty())
        skip = QByteArray("sends kernel events only for a port that ") + kUeventTtyVariable +
               " names (for example " + kUeventTtyVariable + "=ttyS0; see CONTRIBUTING.md)";
    return name;
}

// Whether `name` is a real serial port of this machine, in class/tty with a device behind it.
inline bool IsRealTty(const QString& name) {
    return !name.contains(u'/') && QFile::exists(QStringLiteral("/sys/class/tty/%1/device").arg(name));
}
