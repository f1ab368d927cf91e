// A sysfs tree, a /dev/serial folder and udev's records in a temporary directory, for the port list
// and its watcher.
#pragma once

#include "PortList.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

class FakeUdev : public UdevDatabase {
public:
    bool Find(const QString& syspath, UdevRecord& record) const override {
        const auto it = records.constFind(syspath);
        if (it == records.cend())
            return false;
        record = *it;
        return true;
    }
    QMap<QString, UdevRecord> records;
};

class FakeSys {
public:
    QString Root() const { return m_dir.path(); }
    // A path in the fake /dev.
    QString Dev(const QString& path) const { return m_dir.filePath(QStringLiteral("dev/") + path); }
    // udev's records in it, none at first (no udevd).
    PortSystem System() const { return PortSystem{Root(), m_dir.filePath(QStringLiteral("dev")), &m_udev}; }
    // For a program started by the test: it then lists this tree's ports (without udev's records).
    QString Variable() const { return QLatin1String(kSysRootVariable) + u'=' + Root(); }

    // A device directory with a uevent file; `attributes` are more files in it.
    void Device(const QString& path, const QByteArray& uevent,
                const QMap<QString, QByteArray>& attributes = {}) {
        const QString dir = m_dir.filePath(QStringLiteral("devices/") + path);
        QDir().mkpath(dir);
        Write(dir + QStringLiteral("/uevent"), uevent);
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            Write(dir + u'/' + it.key(), it.value());
    }
    void Driver(const QString& device, const QString& driver) {
        const QString drivers = m_dir.filePath(QStringLiteral("bus/drivers/") + driver);
        QDir().mkpath(drivers);
        QFile::link(drivers, m_dir.filePath(QStringLiteral("devices/") + device + QStringLiteral("/driver")));
    }
    // A tty at devices/<path>, listed in class/tty by its last name, with major:minor `numbers`.
    void Tty(const QString& path, const QByteArray& numbers) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        Device(path, "MAJOR=1\nMINOR=1\nDEVNAME=" + name.toLatin1() + '\n',
               {{QStringLiteral("dev"), numbers + '\n'}});
        QDir().mkpath(m_dir.filePath(QStringLiteral("class/tty")));
        QFile::link(QStringLiteral("../../devices/") + path,
                    m_dir.filePath(QStringLiteral("class/tty/") + name));
    }
    // An FTDI FT232R on USB port `usb` (1-2) with its tty; `serial` empty for one that has none.
    // Returns the tty's path under devices/.
    QString UsbAdapter(const QString& usb, const QByteArray& tty, const QByteArray& numbers,
                       const QByteArray& serial) {
        const QString device = QStringLiteral("pci0000:00/0000:00:14.0/usb1/") + usb;
        QMap<QString, QByteArray> attributes{{QStringLiteral("product"), "FT232R USB UART\n"},
                                             {QStringLiteral("manufacturer"), "FTDI\n"},
                                             {QStringLiteral("idVendor"), "0403\n"},
                                             {QStringLiteral("idProduct"), "6001\n"}};
        if (!serial.isEmpty())
            attributes.insert(QStringLiteral("serial"), serial + '\n');
        Device(device, "DEVTYPE=usb_device\nDRIVER=usb\n", attributes);
        const QString interface = device + u'/' + usb + QStringLiteral(":1.0");
        Device(interface, "DEVTYPE=usb_interface\nDRIVER=ftdi_sio\n");
        Device(interface + u'/' + QLatin1String(tty), "DRIVER=ftdi_sio\n");
        const QString path =
            interface + u'/' + QLatin1String(tty) + QStringLiteral("/tty/") + QLatin1String(tty);
        Tty(path, numbers);
        return path;
    }
    // A built-in serial port `name` (ttyS4) whose node in dev/ links to `target`, a pseudo-terminal
    // the test made: whatever opens the listed port reaches that and nothing else. Returns the node.
    QString PortOn(const QString& name, const QString& target) {
        const QString device = QStringLiteral("pnp0/tolvar-") + name;
        Device(device, "DRIVER=serial\n");
        Tty(device + QStringLiteral("/tty/") + name, "4:64");
        QDir().mkpath(m_dir.filePath(QStringLiteral("dev")));
        QFile::link(target, Dev(name));
        return Dev(name);
    }
    // A virtual tty (console, pty, ...) that appears.
    void VirtualTty(const QString& name) { Tty(QStringLiteral("virtual/tty/") + name, "4:63"); }
    // Takes the tty at devices/<path> out, as unplugging does.
    void Unplug(const QString& path) {
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        QFile::remove(m_dir.filePath(QStringLiteral("class/tty/") + name));
        QDir(m_dir.filePath(QStringLiteral("devices/") + path)).removeRecursively();
    }
    // dev/serial/<link> (by-id/NAME or by-path/NAME) pointing at dev/<tty>, as udev makes them.
    void DevLink(const QString& link, const QString& tty) {
        const QString path = Dev(QStringLiteral("serial/") + link);
        QDir().mkpath(QFileInfo(path).path());
        QFile::link(QStringLiteral("../../") + tty, path);
    }
    // udev's record of the device at devices/<path>.
    void Record(const QString& path, const UdevRecord& record) {
        m_udev.records.insert(QDir::cleanPath(m_dir.filePath(QStringLiteral("devices/") + path)), record);
    }

private:
    static void Write(const QString& path, const QByteArray& data) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QTemporaryDir m_dir;
    FakeUdev m_udev;
};
