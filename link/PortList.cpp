#include "PortList.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <future>

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare by value without overflow: strip leading zeros, then length, then digits.
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            for (; si < ei; ++si, ++sj) {
                if (a[si] != b[sj])
                    return a[si] < b[sj];
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return (a.size() - i) < (b.size() - j);
}

namespace {
// Plain reads, no QFile: the listing may run on a worker before the application object exists,
// and the first thread to create a QObject becomes Qt's main thread.
bool ReadSmallFile(const QString& path, QByteArray& data) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    data = QByteArray(buffer, std::max<ssize_t>(n, 0));
    return n >= 0;
}

QByteArray ReadSmallFile(const QString& path) {
    QByteArray data;
    ReadSmallFile(path, data);
    return data;
}

QString ReadAttribute(const QString& dir, const char* name) {
    return QString::fromLatin1(ReadSmallFile(dir + u'/' + QLatin1String(name))).simplified();
}

// KEY=VALUE lines, as in a uevent file or (with a prefix) udev's database.
QByteArray Value(const QByteArray& text, const QByteArray& key) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key) && line.size() > key.size() && line[key.size()] == '=')
            return line.mid(key.size() + 1);
    }
    return {};
}

// Ports without a parent device that are serial ports all the same: Bluetooth RFCOMM,
// tty0tty's null modems and USB gadget serial.
bool ParentlessPort(const QString& name) {
    if (name.startsWith(QLatin1String("rfcomm"))) {
        bool ok = false;
        const int n = name.mid(6).toInt(&ok);
        return ok && n >= 0 && n <= 255;
    }
    return name.startsWith(QLatin1String("tnt")) || name.startsWith(QLatin1String("ttyGS"));
}

// The legacy 8250 driver registers ports that have no UART behind them: its type says.
bool IsPresent8250(const QString& device) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct serial{};
    const bool ok = ::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type != PORT_UNKNOWN;
    ::close(fd);
    return ok;
}

// The nearest device above `path` (a directory with a uevent file) below <sysRoot>/devices.
QString ParentDevice(const QString& devicesRoot, QString path) {
    while (true) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= devicesRoot.size())
            return {};
        path.truncate(slash);
        if (::access(QFile::encodeName(path + QLatin1String("/uevent")).constData(), F_OK) == 0)
            return path;
    }
}

// Details as udev keeps them, the names with '_' for spaces as QSerialPortInfo shows them.
bool DetailsFromUdev(const QString& udevDataDir, const QByteArray& devNumbers, PortEntry& entry) {
    if (devNumbers.isEmpty())
        return false;
    QByteArray data;
    if (!ReadSmallFile(udevDataDir + QLatin1String("/c") + QLatin1String(devNumbers), data))
        return false;
    QByteArray props;
    for (const QByteArray& line : data.split('\n')) {
        if (line.startsWith("E:"))
            props += line.mid(2) + '\n';
    }
    entry.description = QString::fromLatin1(Value(props, "ID_MODEL")).replace(u'_', u' ');
    entry.manufacturer = QString::fromLatin1(Value(props, "ID_VENDOR")).replace(u'_', u' ');
    entry.serialNumber = QString::fromLatin1(Value(props, "ID_SERIAL_SHORT"));
    bool hasVendor = false;
    bool hasProduct = false;
    const auto vendor = static_cast<quint16>(QString::fromLatin1(Value(props, "ID_VENDOR_ID")).toInt(&hasVendor, 16));
    const auto product = static_cast<quint16>(QString::fromLatin1(Value(props, "ID_MODEL_ID")).toInt(&hasProduct, 16));
    if (hasVendor && hasProduct) {
        entry.vendorId = vendor;
        entry.productId = product;
    }
    return true;
}

// Details from the USB device the port hangs off, where it does.
void DetailsFromUsb(const QString& devicesRoot, const QString& port, PortEntry& entry) {
    for (QString dir = ParentDevice(devicesRoot, port); !dir.isEmpty(); dir = ParentDevice(devicesRoot, dir)) {
        const QByteArray uevent = ReadSmallFile(dir + QLatin1String("/uevent"));
        if (Value(uevent, "DEVTYPE") != "usb_device")
            continue;
        entry.description = ReadAttribute(dir, "product");
        entry.manufacturer = ReadAttribute(dir, "manufacturer");
        entry.serialNumber = ReadAttribute(dir, "serial");
        bool hasVendor = false;
        bool hasProduct = false;
        const auto vendor = static_cast<quint16>(ReadAttribute(dir, "idVendor").toInt(&hasVendor, 16));
        const auto product = static_cast<quint16>(ReadAttribute(dir, "idProduct").toInt(&hasProduct, 16));
        if (hasVendor && hasProduct) {
            entry.vendorId = vendor;
            entry.productId = product;
        }
        return;
    }
}

void SetTooltip(PortEntry& entry) {
    QStringList tip;
    for (const QString& part : {entry.description, entry.manufacturer, entry.serialNumber}) {
        if (!part.isEmpty())
            tip << part;
    }
    entry.tooltip = tip.join(u'\n');
}
} // namespace

QList<PortEntry> ListSystemSerialPorts(const QString& sysRoot, const QString& udevDataDir) {
    QList<PortEntry> ports;
    const QString classDir = sysRoot + QLatin1String("/class/tty");
    const QString devicesRoot = QDir::cleanPath(sysRoot + QLatin1String("/devices"));
    const QString virtualRoot = devicesRoot + QLatin1String("/virtual/");
    DIR* dir = ::opendir(QFile::encodeName(classDir).constData());
    if (dir == nullptr)
        return ports;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(e->d_name);
        char target[PATH_MAX];
        const QByteArray link = QFile::encodeName(classDir + u'/' + name);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QString path = QDir::cleanPath(classDir + u'/' + QFile::decodeName(QByteArray(target, n)));
        PortEntry entry;
        entry.text = name;
        // Virtual consoles and ptys: nothing to ask them, and most of the list.
        if (path.startsWith(virtualRoot)) {
            if (!ParentlessPort(name))
                continue;
            entry.path = QLatin1String("/dev/") + name;
            ports.append(entry);
            continue;
        }
        const QString parent = ParentDevice(devicesRoot, path);
        if (parent.isEmpty()) {
            if (!ParentlessPort(name))
                continue;
        }
        const QByteArray uevent = ReadSmallFile(path + QLatin1String("/uevent"));
        const QByteArray devName = Value(uevent, "DEVNAME");
        entry.path = QLatin1String("/dev/") + (devName.isEmpty() ? name : QFile::decodeName(devName));
        if (!parent.isEmpty()) {
            char driver[PATH_MAX];
            const ssize_t d = ::readlink(QFile::encodeName(parent + QLatin1String("/driver")).constData(), driver,
                                         sizeof driver - 1);
            const QByteArray driverPath(driver, std::max<ssize_t>(d, 0));
            if (driverPath.mid(driverPath.lastIndexOf('/') + 1) == "serial8250" && !IsPresent8250(entry.path))
                continue;
            const QByteArray numbers = ReadSmallFile(path + QLatin1String("/dev")).trimmed();
            if (!DetailsFromUdev(udevDataDir, numbers, entry))
                DetailsFromUsb(devicesRoot, path, entry);
        }
        SetTooltip(entry);
        ports.append(entry);
    }
    ::closedir(dir);
    std::stable_sort(ports.begin(), ports.end(),
                     [](const PortEntry& x, const PortEntry& y) { return NaturalLess(x.text, y.text); });
    return ports;
}

namespace {
std::future<QList<PortEntry>>& Prefetched() {
    static std::future<QList<PortEntry>> list;
    return list;
}
} // namespace

void PrefetchSerialPorts() {
    // Walking sysfs takes a while; the listing keeps no QObject state, so any thread may.
    if (!Prefetched().valid())
        Prefetched() = std::async(std::launch::async, [] { return ListSystemSerialPorts(); });
}

QList<PortEntry> ListSerialPorts(const QStringList& extraPaths) {
    QList<PortEntry> ports = Prefetched().valid() ? Prefetched().get() : ListSystemSerialPorts();
    for (const QString& path : extraPaths) {
        PortEntry entry;
        entry.text = entry.path = entry.tooltip = path;
        ports.append(entry);
    }
    return ports;
}
