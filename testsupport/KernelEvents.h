// Real kernel events for the port watcher's tests (root only).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes `action` ("add", "remove") into a tty's uevent file, which makes the kernel send that event.
inline bool TriggerUevent(const QString& name, const QByteArray& action) {
    QFile uevent(QStringLiteral("/sys/class/tty/%1/uevent").arg(name));
    return uevent.open(QIODevice::WriteOnly) && uevent.write(action + '\n') == action.size() + 1;
}
