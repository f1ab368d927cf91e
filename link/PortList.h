// The serial ports offered in the port list.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct PortEntry {
    QString text;    // shown in the list
    QString path;    // device path, the item data
    QString tooltip; // description, maker and serial number where known
    // The same details one by one, for a command line; empty or 0 where unknown.
    QString description;
    QString manufacturer;
    QString serialNumber;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// "ttyS2" before "ttyS10": digit runs compare by value.
bool NaturalLess(const QString& a, const QString& b);

// The system's serial ports in natural name order, then each extra device path as given.
QList<PortEntry> ListSerialPorts(const QStringList& extraPaths);

// The system's serial ports in natural name order, read from sysfs under `sysRoot`: the same
// ports, paths and details QSerialPortInfo gives, without asking about the virtual consoles
// and ptys under devices/virtual. Details come from udev's database where it has the port,
// else from the USB device's own attributes.
QList<PortEntry> ListSystemSerialPorts(const QString& sysRoot = QStringLiteral("/sys"),
                                       const QString& udevDataDir = QStringLiteral("/run/udev/data"));

// Starts listing the system's ports on a worker thread, so that start-up does other work
// meanwhile; the next ListSerialPorts waits for that list instead of listing again. Call both
// from the same thread.
void PrefetchSerialPorts();
