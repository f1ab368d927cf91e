// The port list reads sysfs for the real ports only, and lists what QSerialPortInfo lists.
#include "PortList.h"

#include <QDir>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// One port's line, every detail in it, so that a difference shows in the failure message.
QString Describe(const QString& name, const QString& path, const QString& description,
                 const QString& manufacturer, const QString& serial, quint16 vid, quint16 pid) {
    return QStringLiteral("%1 %2 [%3] [%4] [%5] %6:%7")
        .arg(name, path, description, manufacturer, serial)
        .arg(vid, 4, 16, QLatin1Char('0'))
        .arg(pid, 4, 16, QLatin1Char('0'));
}

QStringList Describe(const QList<PortEntry>& ports) {
    QStringList lines;
    for (const PortEntry& p : ports)
        lines << Describe(p.text, p.path, p.description, p.manufacturer, p.serialNumber, p.vendorId, p.productId);
    return lines;
}

// A sysfs tree in a temporary directory: devices under devices/, links under class/tty.
class FakeSys {
public:
    QString Root() const { return m_dir.path(); }
    QString UdevData() const { return m_dir.filePath(QStringLiteral("udev")); }

    // A device directory with a uevent file; `attributes` are more files in it.
    void Device(const QString& path, const QByteArray& uevent, const QMap<QString, QByteArray>& attributes = {}) {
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
        Device(path, "MAJOR=1\nMINOR=1\nDEVNAME=" + name.toLatin1() + '\n', {{QStringLiteral("dev"), numbers + '\n'}});
        QDir().mkpath(m_dir.filePath(QStringLiteral("class/tty")));
        QFile::link(QStringLiteral("../../devices/") + path, m_dir.filePath(QStringLiteral("class/tty/") + name));
    }
    void UdevEntry(const QByteArray& numbers, const QByteArray& text) {
        QDir().mkpath(UdevData());
        Write(UdevData() + QStringLiteral("/c") + QLatin1String(numbers), text);
    }

private:
    static void Write(const QString& path, const QByteArray& data) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QTemporaryDir m_dir;
};

} // namespace

class TstPortList : public QObject {
    Q_OBJECT
private slots:
    void realPortsFromAFakeSysfs();
    void sameAsQSerialPortInfoHere();
    void extraPathsFollowTheSystemPorts();
};

// Virtual consoles and ptys are left out unread; real ports keep QSerialPortInfo's details:
// udev's database where it has the port, else the USB device's attributes.
void TstPortList::realPortsFromAFakeSysfs() {
    FakeSys sys;
    for (const char* name : {"tty0", "tty1", "console", "ptmx", "ttyprintk"})
        sys.Tty(QStringLiteral("virtual/tty/") + QLatin1String(name), "4:1");
    // Parentless, but serial ports all the same.
    sys.Tty(QStringLiteral("virtual/tty/rfcomm0"), "216:0");
    sys.Tty(QStringLiteral("virtual/tty/rfcomm300"), "216:1"); // no such RFCOMM channel
    // On-board UARTs on pnp, one with a high number to show the natural order.
    sys.Device(QStringLiteral("pnp0/00:04"), "DRIVER=serial\n");
    sys.Driver(QStringLiteral("pnp0/00:04"), QStringLiteral("serial"));
    sys.Tty(QStringLiteral("pnp0/00:04/tty/ttyS0"), "4:64");
    sys.Tty(QStringLiteral("pnp0/00:04/tty/ttyS10"), "4:74");
    // A legacy 8250 slot with no UART behind it (its device node does not even exist).
    sys.Device(QStringLiteral("platform/serial8250"), "DRIVER=serial8250\n");
    sys.Driver(QStringLiteral("platform/serial8250"), QStringLiteral("serial8250"));
    sys.Tty(QStringLiteral("platform/serial8250/tty/ttyS-tolvar-none"), "4:99");
    // An FTDI adapter that udev has not seen: details from the USB device.
    const QString usb = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2");
    sys.Device(usb, "DEVTYPE=usb_device\nDRIVER=usb\n",
               {{QStringLiteral("product"), "FT232R USB UART\n"},
                {QStringLiteral("manufacturer"), "FTDI\n"},
                {QStringLiteral("serial"), "A10K1234\n"},
                {QStringLiteral("idVendor"), "0403\n"},
                {QStringLiteral("idProduct"), "6001\n"}});
    sys.Device(usb + QStringLiteral("/1-2:1.0"), "DEVTYPE=usb_interface\nDRIVER=ftdi_sio\n");
    sys.Device(usb + QStringLiteral("/1-2:1.0/ttyUSB0"), "DRIVER=ftdi_sio\n");
    sys.Tty(usb + QStringLiteral("/1-2:1.0/ttyUSB0/tty/ttyUSB0"), "188:0");
    // A CDC ACM device udev knows: its database wins over the attributes.
    const QString acm = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3");
    sys.Device(acm, "DEVTYPE=usb_device\nDRIVER=usb\n", {{QStringLiteral("product"), "raw product\n"}});
    sys.Device(acm + QStringLiteral("/1-3:1.0"), "DEVTYPE=usb_interface\nDRIVER=cdc_acm\n");
    sys.Tty(acm + QStringLiteral("/1-3:1.0/tty/ttyACM0"), "166:0");
    sys.UdevEntry("166:0", "S:serial/by-id/usb-Maker_Board_E661-if00\nI:123\n"
                           "E:ID_MODEL=Pico_Board\nE:ID_VENDOR=Raspberry_Pi\nE:ID_SERIAL_SHORT=E661\n"
                           "E:ID_VENDOR_ID=2e8a\nE:ID_MODEL_ID=000a\nG:systemd\n");

    const QStringList expected{
        Describe("rfcomm0", "/dev/rfcomm0", {}, {}, {}, 0, 0),
        Describe("ttyACM0", "/dev/ttyACM0", "Pico Board", "Raspberry Pi", "E661", 0x2e8a, 0x000a),
        Describe("ttyS0", "/dev/ttyS0", {}, {}, {}, 0, 0),
        Describe("ttyS10", "/dev/ttyS10", {}, {}, {}, 0, 0),
        Describe("ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A10K1234", 0x0403, 0x6001),
    };
    const QList<PortEntry> ports = ListSystemSerialPorts(sys.Root(), sys.UdevData());
    QCOMPARE(Describe(ports), expected);
    QCOMPARE(ports.last().tooltip, QStringLiteral("FT232R USB UART\nFTDI\nA10K1234"));
}

// This machine's list, read both ways.
void TstPortList::sameAsQSerialPortInfoHere() {
    QList<PortEntry> theirs;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.text = info.portName();
        e.path = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            e.vendorId = info.vendorIdentifier();
            e.productId = info.productIdentifier();
        }
        theirs << e;
    }
    std::stable_sort(theirs.begin(), theirs.end(),
                     [](const PortEntry& x, const PortEntry& y) { return NaturalLess(x.text, y.text); });
    QCOMPARE(Describe(ListSystemSerialPorts()), Describe(theirs));
}

void TstPortList::extraPathsFollowTheSystemPorts() {
    const QList<PortEntry> ports = ListSerialPorts({QStringLiteral("/dev/pts/7")});
    QCOMPARE(Describe(ports.mid(0, ports.size() - 1)), Describe(ListSystemSerialPorts()));
    QCOMPARE(ports.last().path, QStringLiteral("/dev/pts/7"));
    QCOMPARE(ports.last().text, QStringLiteral("/dev/pts/7"));
}

QTEST_GUILESS_MAIN(TstPortList)
#include "tst_port_list.moc"
