// The serial ports offered in the port list.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct PortEntry {
    QString text;    // shown in the list
    QString path;    // device path, the item data
    QString tooltip; // description, maker, serial number and stable names where known
    // The same details one by one, for a command line; empty or 0 where unknown.
    QString description;
    QString manufacturer;
    QString serialNumber;
    quint16 vendorId = 0;
    quint16 productId = 0;
    // The names udev gives the port under /dev/serial: by-id (maker, model, serial number) and by-path
    // (the USB socket), which tells two adapters apart that have no serial number. Empty where none.
    QString byId;
    QString byPath;

    bool operator==(const PortEntry&) const = default;
};

// "ttyS2" before "ttyS10": digit runs compare by value.
bool NaturalLess(const QString& a, const QString& b);

// What udev recorded for a device once its rules ran.
struct UdevRecord {
    QHash<QByteArray, QByteArray> properties; // ID_MODEL=FT232R_USB_UART, ...
    QStringList links;                        // /dev/serial/by-id/..., every link udev made
};

// udev's records, asked through libudev on the running system.
class UdevDatabase {
public:
    virtual ~UdevDatabase() = default;
    // False where udev keeps no record of the device at `syspath`: no udevd (containers), or its
    // rules have not run yet.
    virtual bool Find(const QString& syspath, UdevRecord& record) const = 0;
};

// Where ports are read from.
struct PortSystem {
    QString sysRoot;
    QString devRoot;
    const UdevDatabase* udev = nullptr; // none: sysfs attributes and the links found in devRoot
    // /sys, /dev and udev through libudev; or, when TOLVAR_SYS_ROOT names a folder, the tree in it
    // (devices in its dev/, no udev), so that tests list only ports they made.
    static PortSystem Running();
};
inline constexpr char kSysRootVariable[] = "TOLVAR_SYS_ROOT";

// The tty `name` (its entry in class/tty) as a port, or nothing when it is none: a virtual console or
// pty (known from its sysfs path alone, before anything else is read), a legacy 8250 slot without a
// UART, or a device that is gone. Details come from udev's record where it has one, else from the USB
// device's own attributes and the links in devRoot/serial.
std::optional<PortEntry> DescribePort(const PortSystem& system, const QString& name);

// The system's serial ports in natural name order: the same ports, paths and details QSerialPortInfo
// gives, each checked by DescribePort.
QList<PortEntry> ListSystemSerialPorts(const PortSystem& system = PortSystem::Running());

// The system's serial ports in natural name order, then each extra device path as given.
QList<PortEntry> ListSerialPorts(const QStringList& extraPaths);

// Starts listing the system's ports on a worker thread, so that start-up does other work
// meanwhile; the next ListSerialPorts waits for that list instead of listing again. Call both
// from the same thread. PrefetchPortWatch (PortWatcher.h) listens first, then calls this.
void PrefetchSerialPorts();
