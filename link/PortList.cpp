#include "PortList.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <future>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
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

// USB strings reach sysfs as UTF-8.
QString ReadAttribute(const QString& dir, const char* name) {
    return QString::fromUtf8(ReadSmallFile(dir + u'/' + QLatin1String(name))).simplified();
}

// A USB vendor or product id, four hex digits as sysfs and udev write them; nothing for text that
// is not one (a number past 16 bits would otherwise be cut to another id).
std::optional<quint16> UsbIdNumber(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || value > 0xFFFF || text.startsWith(u'+'))
        return std::nullopt;
    return static_cast<quint16>(value);
}

void SetUsbIds(const QString& vendor, const QString& product, PortEntry& entry) {
    const std::optional<quint16> v = UsbIdNumber(vendor);
    const std::optional<quint16> p = UsbIdNumber(product);
    if (v && p) {
        entry.vendorId = *v;
        entry.productId = *p;
    }
}

// The device node's name under /dev from a uevent's DEVNAME: never one that leads out of /dev.
QString NodeName(const QByteArray& devName, const QString& name) {
    const QList<QByteArray> parts = devName.split('/');
    const bool usable =
        !devName.isEmpty() && std::none_of(parts.begin(), parts.end(), [](const QByteArray& part) {
            return part.isEmpty() || part == "." || part == "..";
        });
    return usable ? QFile::decodeName(devName) : name;
}

// KEY=VALUE lines, as in a uevent file.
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
void DetailsFromUdev(const UdevRecord& record, PortEntry& entry) {
    const auto value = [&record](const char* key) {
        return QString::fromLatin1(record.properties.value(key));
    };
    entry.description = value("ID_MODEL").replace(u'_', u' ');
    entry.manufacturer = value("ID_VENDOR").replace(u'_', u' ');
    entry.serialNumber = value("ID_SERIAL_SHORT");
    SetUsbIds(value("ID_VENDOR_ID"), value("ID_MODEL_ID"), entry);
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
        SetUsbIds(ReadAttribute(dir, "idVendor"), ReadAttribute(dir, "idProduct"), entry);
        return;
    }
}

// Of `links`, the first (in name order) in `folder`.
QString LinkIn(const QStringList& links, const QString& folder) {
    QString found;
    for (const QString& link : links) {
        if (link.startsWith(folder) && (found.isEmpty() || NaturalLess(link, found)))
            found = link;
    }
    return found;
}

void SetTooltip(PortEntry& entry) {
    QStringList tip;
    for (const QString& part :
         {entry.description, entry.manufacturer, entry.serialNumber, entry.byId, entry.byPath}) {
        if (!part.isEmpty())
            tip << part;
    }
    entry.tooltip = tip.join(u'\n');
}

// The ports of one listing, which shares the links found in devRoot/serial between them.
class Lister {
public:
    explicit Lister(const PortSystem& system)
        : m_system(system), m_classDir(system.sysRoot + QLatin1String("/class/tty")),
          m_devicesRoot(QDir::cleanPath(system.sysRoot + QLatin1String("/devices"))),
          m_byId(system.devRoot + QLatin1String("/serial/by-id/")),
          m_byPath(system.devRoot + QLatin1String("/serial/by-path/")) {}

    QString ClassDir() const { return m_classDir; }

    std::optional<PortEntry> Describe(const QString& name) {
        char target[PATH_MAX];
        const QByteArray link = QFile::encodeName(m_classDir + u'/' + name);
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        if (n <= 0)
            return std::nullopt;
        const QString path = QDir::cleanPath(m_classDir + u'/' + QFile::decodeName(QByteArray(target, n)));
        PortEntry entry;
        entry.text = name;
        // Virtual consoles and ptys: nothing to ask them, and most of the list.
        if (path.startsWith(m_devicesRoot + QLatin1String("/virtual/"))) {
            if (!ParentlessPort(name))
                return std::nullopt;
            entry.path = m_system.devRoot + u'/' + name;
            return entry;
        }
        const QString parent = ParentDevice(m_devicesRoot, path);
        if (parent.isEmpty() && !ParentlessPort(name))
            return std::nullopt;
        QByteArray uevent;
        if (!ReadSmallFile(path + QLatin1String("/uevent"), uevent))
            return std::nullopt; // gone meanwhile
        const QByteArray devName = Value(uevent, "DEVNAME");
        entry.path = m_system.devRoot + u'/' + NodeName(devName, name);
        if (!parent.isEmpty()) {
            char driver[PATH_MAX];
            const ssize_t d = ::readlink(QFile::encodeName(parent + QLatin1String("/driver")).constData(), driver,
                                         sizeof driver - 1);
            const QByteArray driverPath(driver, std::max<ssize_t>(d, 0));
            if (driverPath.mid(driverPath.lastIndexOf('/') + 1) == "serial8250" && !IsPresent8250(entry.path))
                return std::nullopt;
            UdevRecord record;
            QStringList links;
            if (m_system.udev != nullptr && m_system.udev->Find(path, record)) {
                DetailsFromUdev(record, entry);
                links = record.links;
            } else {
                DetailsFromUsb(m_devicesRoot, path, entry);
                links = LinksTo(entry.path);
            }
            entry.byId = LinkIn(links, m_byId);
            entry.byPath = LinkIn(links, m_byPath);
        }
        SetTooltip(entry);
        return entry;
    }

private:
    // The links in devRoot/serial/by-id and by-path that point at `node`, read once per listing.
    QStringList LinksTo(const QString& node) {
        if (!m_linksRead) {
            m_linksRead = true;
            for (const QString& folder : {m_byId, m_byPath}) {
                DIR* dir = ::opendir(QFile::encodeName(folder).constData());
                if (dir == nullptr)
                    continue;
                while (const dirent* e = ::readdir(dir)) {
                    if (e->d_name[0] == '.')
                        continue;
                    const QString link = folder + QFile::decodeName(e->d_name);
                    char target[PATH_MAX];
                    const ssize_t n =
                        ::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1);
                    if (n <= 0)
                        continue;
                    const QString to = QFile::decodeName(QByteArray(target, n));
                    m_links.append({link, QDir::cleanPath(to.startsWith(u'/') ? to : folder + to)});
                }
                ::closedir(dir);
            }
        }
        QStringList links;
        for (const auto& [link, target] : m_links) {
            if (target == node)
                links << link;
        }
        return links;
    }

    const PortSystem& m_system;
    QString m_classDir;
    QString m_devicesRoot;
    QString m_byId;
    QString m_byPath;
    bool m_linksRead = false;
    QList<std::pair<QString, QString>> m_links; // link, where it points
};

// libudev's record of a device, where udev has processed it.
class LibUdev : public UdevDatabase {
public:
    bool Find(const QString& syspath, UdevRecord& record) const override {
        // A context per call: the listing may run on a worker while the window's watcher asks too.
        const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
        if (!context)
            return false;
        const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
            udev_device_new_from_syspath(context.get(), QFile::encodeName(syspath).constData()),
            &udev_device_unref);
        if (!device || udev_device_get_is_initialized(device.get()) <= 0)
            return false;
        udev_list_entry* e = nullptr;
        udev_list_entry_foreach(e, udev_device_get_properties_list_entry(device.get())) {
            const char* value = udev_list_entry_get_value(e);
            record.properties.insert(udev_list_entry_get_name(e), value != nullptr ? value : "");
        }
        udev_list_entry_foreach(e, udev_device_get_devlinks_list_entry(device.get())) record.links
            << QFile::decodeName(udev_list_entry_get_name(e));
        return true;
    }
};
} // namespace

PortSystem PortSystem::Running() {
    static const LibUdev udev;
    // A stand-in tree (tests): its own sysfs, its devices in DIR/dev, and no udev records.
    if (const QString root = qEnvironmentVariable(kSysRootVariable); !root.isEmpty())
        return PortSystem{root, root + QLatin1String("/dev"), nullptr};
    return PortSystem{QStringLiteral("/sys"), QStringLiteral("/dev"), &udev};
}

std::optional<PortEntry> DescribePort(const PortSystem& system, const QString& name) {
    Lister lister(system);
    return lister.Describe(name);
}

QList<PortEntry> ListSystemSerialPorts(const PortSystem& system) {
    QList<PortEntry> ports;
    Lister lister(system);
    // Not libudev's enumeration: it would make a device of every virtual console and pty (a few
    // thousand system calls) before it could tell them apart; one readlink each tells here.
    DIR* dir = ::opendir(QFile::encodeName(lister.ClassDir()).constData());
    if (dir == nullptr)
        return ports;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (std::optional<PortEntry> entry = lister.Describe(QFile::decodeName(e->d_name)))
            ports.append(*entry);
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
    if (Prefetched().valid())
        return;
    // Walking sysfs takes a while; the listing keeps no QObject state, so any thread may.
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
