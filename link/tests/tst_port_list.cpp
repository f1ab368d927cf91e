// The port list reads sysfs for the real ports only, and lists what QSerialPortInfo lists.
#include "FakeSys.h"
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

} // namespace

class TstPortList : public QObject {
    Q_OBJECT
private slots:
    void realPortsFromAFakeSysfs();
    void identicalAdaptersWithoutSerialNumbers();
    void attributesAndUeventAsWritten_data();
    void attributesAndUeventAsWritten();
    void sameAsQSerialPortInfoHere();
    void extraPathsFollowTheSystemPorts();
};

// Virtual consoles and ptys are left out unread; real ports keep QSerialPortInfo's details:
// udev's record where it has the port, else the USB device's attributes. Stable names come from
// udev's links, else from the links in /dev/serial.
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
    // An FTDI adapter that udev has not seen: details from the USB device, its name from /dev/serial.
    sys.UsbAdapter(QStringLiteral("1-2"), "ttyUSB0", "188:0", "A10K1234");
    sys.DevLink(QStringLiteral("by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"),
                QStringLiteral("ttyUSB0"));
    sys.DevLink(QStringLiteral("by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"), QStringLiteral("ttyUSB0"));
    // A CDC ACM device udev knows: its record wins over the attributes and the links found in /dev.
    const QString acm = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3");
    sys.Device(acm, "DEVTYPE=usb_device\nDRIVER=usb\n", {{QStringLiteral("product"), "raw product\n"}});
    sys.Device(acm + QStringLiteral("/1-3:1.0"), "DEVTYPE=usb_interface\nDRIVER=cdc_acm\n");
    sys.Tty(acm + QStringLiteral("/1-3:1.0/tty/ttyACM0"), "166:0");
    sys.DevLink(QStringLiteral("by-id/stale-link-udev-does-not-list"), QStringLiteral("ttyACM0"));
    sys.Record(acm + QStringLiteral("/1-3:1.0/tty/ttyACM0"),
               {{{"ID_MODEL", "Pico_Board"},
                 {"ID_VENDOR", "Raspberry_Pi"},
                 {"ID_SERIAL_SHORT", "E661"},
                 {"ID_VENDOR_ID", "2e8a"},
                 {"ID_MODEL_ID", "000a"}},
                {sys.Dev("serial/by-path/pci-0000:00:14.0-usb-0:3:1.0"), sys.Dev("ttyACM-alias"),
                 sys.Dev("serial/by-id/usb-Raspberry_Pi_Pico_Board_E661-if00")}});

    const QStringList expected{
        Describe("rfcomm0", sys.Dev(QStringLiteral("rfcomm0")), {}, {}, {}, 0, 0),
        Describe("ttyACM0", sys.Dev(QStringLiteral("ttyACM0")), "Pico Board", "Raspberry Pi", "E661", 0x2e8a, 0x000a),
        Describe("ttyS0", sys.Dev(QStringLiteral("ttyS0")), {}, {}, {}, 0, 0),
        Describe("ttyS10", sys.Dev(QStringLiteral("ttyS10")), {}, {}, {}, 0, 0),
        Describe("ttyUSB0", sys.Dev(QStringLiteral("ttyUSB0")), "FT232R USB UART", "FTDI", "A10K1234", 0x0403, 0x6001),
    };
    const QList<PortEntry> ports = ListSystemSerialPorts(sys.System());
    QCOMPARE(Describe(ports), expected);
    QCOMPARE(ports[1].byId, sys.Dev("serial/by-id/usb-Raspberry_Pi_Pico_Board_E661-if00"));
    QCOMPARE(ports[1].byPath, sys.Dev("serial/by-path/pci-0000:00:14.0-usb-0:3:1.0"));
    const PortEntry& ftdi = ports.last();
    QCOMPARE(ftdi.byId, sys.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"));
    QCOMPARE(ftdi.byPath, sys.Dev("serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"));
    QCOMPARE(ftdi.tooltip,
             QStringLiteral("FT232R USB UART\nFTDI\nA10K1234\n") + ftdi.byId + u'\n' + ftdi.byPath);
    QVERIFY(ports[2].byId.isEmpty() && ports[2].byPath.isEmpty() && ports[2].tooltip.isEmpty());
}

// Two adapters of one model without a serial number: the same details, one by-id name between them
// (udev gives it to one), and by-path names that tell them apart.
void TstPortList::identicalAdaptersWithoutSerialNumbers() {
    FakeSys sys;
    sys.UsbAdapter(QStringLiteral("1-1"), "ttyUSB0", "188:0", {});
    sys.UsbAdapter(QStringLiteral("1-4"), "ttyUSB1", "188:1", {});
    sys.DevLink(QStringLiteral("by-id/usb-FTDI_FT232R_USB_UART-if00-port0"), QStringLiteral("ttyUSB1"));
    sys.DevLink(QStringLiteral("by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"), QStringLiteral("ttyUSB0"));
    sys.DevLink(QStringLiteral("by-path/pci-0000:00:14.0-usb-0:4:1.0-port0"), QStringLiteral("ttyUSB1"));
    const QList<PortEntry> ports = ListSystemSerialPorts(sys.System());
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports[0].tooltip, QStringLiteral("FT232R USB UART\nFTDI\n") +
                                   sys.Dev("serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"));
    QCOMPARE(ports[1].tooltip, QStringLiteral("FT232R USB UART\nFTDI\n") +
                                   sys.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART-if00-port0") + u'\n' +
                                   sys.Dev("serial/by-path/pci-0000:00:14.0-usb-0:4:1.0-port0"));
    // One port at a time, as the watcher asks, gives the same.
    QCOMPARE(DescribePort(sys.System(), QStringLiteral("ttyUSB1")), std::optional<PortEntry>(ports[1]));
    QCOMPARE(DescribePort(sys.System(), QStringLiteral("ttyUSB7")), std::nullopt);
}

void TstPortList::attributesAndUeventAsWritten_data() {
    QTest::addColumn<QByteArray>("uevent");  // the tty's
    QTest::addColumn<QByteArray>("product"); // the USB device's attributes; "-" for none
    QTest::addColumn<QByteArray>("idVendor");
    QTest::addColumn<QByteArray>("idProduct");
    QTest::addColumn<QString>("expected"); // as Describe prints the port, /dev the tree's
    const QByteArray plain = "MAJOR=188\nMINOR=0\nDEVNAME=ttyUSB0\n";
    const QString standard =
        Describe("ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A1", 0x0403, 0x6001);
    QTest::newRow("as the kernel writes them") << plain << QByteArray("FT232R USB UART\n")
                                               << QByteArray("0403\n") << QByteArray("6001\n") << standard;
    QTest::newRow("runs of blanks") << plain << QByteArray("  FT232R \t USB   UART \n")
                                    << QByteArray(" 0403 ") << QByteArray("6001") << standard;
    QTest::newRow("UTF-8 product") << plain
                                   << QByteArray("M\xc3\xb3"
                                                 "dulo \xc3\x87"
                                                 "AN\n")
                                   << QByteArray("0403\n") << QByteArray("6001\n")
                                   << Describe("ttyUSB0", "/dev/ttyUSB0", "Módulo ÇAN", "FTDI", "A1", 0x0403,
                                               0x6001);
    QTest::newRow("empty product") << plain << QByteArray("\n") << QByteArray("0403\n")
                                   << QByteArray("6001\n")
                                   << Describe("ttyUSB0", "/dev/ttyUSB0", "", "FTDI", "A1", 0x0403, 0x6001);
    // A USB id is both numbers or none.
    const QString noId = Describe("ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A1", 0, 0);
    QTest::newRow("no product id") << plain << QByteArray("FT232R USB UART\n") << QByteArray("0403\n")
                                   << QByteArray("-") << noId;
    QTest::newRow("vendor id not hex")
        << plain << QByteArray("FT232R USB UART\n") << QByteArray("04g3\n") << QByteArray("6001\n") << noId;
    QTest::newRow("vendor id past 16 bits")
        << plain << QByteArray("FT232R USB UART\n") << QByteArray("10403\n") << QByteArray("6001\n") << noId;
    QTest::newRow("negative product id")
        << plain << QByteArray("FT232R USB UART\n") << QByteArray("0403\n") << QByteArray("-1\n") << noId;
    // The device node's name under /dev.
    const QByteArray attrs = "FT232R USB UART\n";
    const auto node = [](const char* path) {
        return Describe("ttyUSB0", QLatin1String(path), "FT232R USB UART", "FTDI", "A1", 0x0403, 0x6001);
    };
    QTest::newRow("no DEVNAME") << QByteArray("MAJOR=188\nMINOR=0\n") << attrs << QByteArray("0403")
                                << QByteArray("6001") << node("/dev/ttyUSB0");
    QTest::newRow("DEVNAME last, no newline")
        << QByteArray("MAJOR=188\nDEVNAME=ttyUSB0") << attrs << QByteArray("0403") << QByteArray("6001")
        << node("/dev/ttyUSB0");
    QTest::newRow("DEVNAME in a folder") << QByteArray("DEVNAME=usb/ttyUSB0\n") << attrs << QByteArray("0403")
                                         << QByteArray("6001") << node("/dev/usb/ttyUSB0");
    QTest::newRow("a longer key that starts alike")
        << QByteArray("DEVNAMES=x\nDEVNAME=ttyUSB0\n") << attrs << QByteArray("0403") << QByteArray("6001")
        << node("/dev/ttyUSB0");
    QTest::newRow("empty DEVNAME") << QByteArray("DEVNAME=\n") << attrs << QByteArray("0403")
                                   << QByteArray("6001") << node("/dev/ttyUSB0");
    QTest::newRow("DEVNAME leading out of /dev")
        << QByteArray("DEVNAME=../etc/passwd\n") << attrs << QByteArray("0403") << QByteArray("6001")
        << node("/dev/ttyUSB0");
    QTest::newRow("absolute DEVNAME") << QByteArray("DEVNAME=/etc/passwd\n") << attrs << QByteArray("0403")
                                      << QByteArray("6001") << node("/dev/ttyUSB0");
}

// A USB adapter's details as its attributes and the tty's uevent give them, whatever their spacing,
// text and numbers.
void TstPortList::attributesAndUeventAsWritten() {
    QFETCH(QByteArray, uevent);
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, idVendor);
    QFETCH(QByteArray, idProduct);
    QFETCH(QString, expected);
    FakeSys sys;
    const QString usb = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-2");
    QMap<QString, QByteArray> attributes{{QStringLiteral("manufacturer"), "FTDI\n"},
                                         {QStringLiteral("serial"), "A1\n"}};
    for (const auto& [name, value] : {std::pair{QStringLiteral("product"), product},
                                      {QStringLiteral("idVendor"), idVendor},
                                      {QStringLiteral("idProduct"), idProduct}}) {
        if (value != "-")
            attributes.insert(name, value);
    }
    sys.Device(usb, "DEVTYPE=usb_device\nDRIVER=usb\n", attributes);
    sys.Device(usb + QStringLiteral("/1-2:1.0"), "DEVTYPE=usb_interface\nDRIVER=ftdi_sio\n");
    const QString tty = usb + QStringLiteral("/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    sys.Tty(tty, "188:0");
    sys.Device(tty, uevent);
    // The node's name as under the tree's own /dev.
    expected.replace(QStringLiteral(" /dev/"), u' ' + sys.Dev(QString()));
    QCOMPARE(Describe(ListSystemSerialPorts(sys.System())), QStringList{expected});
}

// This machine's list, read both ways. Both open the built-in UARTs to tell which are fitted, so
// only when asked.
void TstPortList::sameAsQSerialPortInfoHere() {
    if (qEnvironmentVariable("TOLVAR_TEST_REAL_PORTS") != u"1")
        QSKIP("lists the machine's own ports only when TOLVAR_TEST_REAL_PORTS=1 (see CONTRIBUTING.md)");
    qunsetenv(kSysRootVariable);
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
