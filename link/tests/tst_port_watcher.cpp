// The port watcher: events through its seam over a fake sysfs tree, and once against the real kernel.
#include "KernelEvents.h"
#include "FakeSys.h"
#include "PortWatcher.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

namespace {

QStringList Names(const QList<PortEntry>& ports) {
    QStringList names;
    for (const PortEntry& p : ports)
        names << p.text;
    return names;
}

// The one change a burst settles into.
PortChange NextChange(QSignalSpy& spy) {
    if (spy.isEmpty() && !spy.wait(30000))
        return {};
    return spy.takeFirst().at(0).value<PortChange>();
}

PortEvent Event(PortEvent::Action action, const char* name) {
    return PortEvent{action, QString::fromLatin1(name)};
}

} // namespace

class TstPortWatcher : public QObject {
    Q_OBJECT
private slots:
    void followsTheSystemThroughEvents();
    void ueventActions_data();
    void ueventActions();
    void renamedPort();
    void realKernelEvents();
};

using Action = PortEvent::Action;

void TstPortWatcher::followsTheSystemThroughEvents() {
    FakeSys sys;
    sys.Device(QStringLiteral("pnp0/00:04"), "DRIVER=serial\n");
    sys.Tty(QStringLiteral("pnp0/00:04/tty/ttyS0"), "4:64");
    PortWatcher watcher(sys.System());
    QVERIFY(watcher.Start());
    QCOMPARE(Names(watcher.Ports()), QStringList{"ttyS0"});
    QSignalSpy spy(&watcher, &PortWatcher::changed);

    // An adapter without a serial number comes.
    sys.UsbAdapter(QStringLiteral("1-1"), "ttyUSB0", "188:0", {});
    sys.DevLink(QStringLiteral("by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"), QStringLiteral("ttyUSB0"));
    watcher.Deliver(Event(Action::Add, "ttyUSB0"));
    PortChange change = NextChange(spy);
    QCOMPARE(Names(change.added), QStringList{"ttyUSB0"});
    QVERIFY(change.removed.isEmpty());
    const PortEntry first = change.added[0];
    QVERIFY(first.serialNumber.isEmpty());
    QCOMPARE(first.byPath, sys.Dev("serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"));
    QCOMPARE(Names(watcher.Ports()), (QStringList{"ttyS0", "ttyUSB0"}));

    // A four-port adapter is a burst: one change, in natural order. A virtual tty that appears with it,
    // and a port whose add comes but which is gone again before the burst is over, change nothing.
    for (const char* tty : {"ttyUSB10", "ttyUSB2", "ttyUSB3", "ttyUSB4"}) {
        const QByteArray name(tty);
        sys.UsbAdapter(QStringLiteral("1-3.") + QLatin1String(name.mid(6)), name, "188:" + name.mid(6),
                       "FT4232H");
    }
    sys.VirtualTty(QStringLiteral("tty63"));
    const QString brief = sys.UsbAdapter(QStringLiteral("1-5"), "ttyUSB5", "188:5", "A1");
    for (const char* tty : {"ttyUSB10", "tty63", "ttyUSB3", "ttyUSB5", "ttyUSB2", "ttyUSB4"})
        watcher.Deliver(Event(Action::Add, tty));
    watcher.Deliver(Event(Action::Change, "ttyUSB3"));
    sys.Unplug(brief);
    change = NextChange(spy);
    QCOMPARE(Names(change.added), (QStringList{"ttyUSB2", "ttyUSB3", "ttyUSB4", "ttyUSB10"}));
    QVERIFY(change.removed.isEmpty());
    QCOMPARE(spy.count(), 0);

    // Unplugged: the remove takes the port out, and the list is what is left. An add and a remove
    // of one port in a burst leave it out; a remove of a port never listed changes nothing.
    sys.Unplug(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0"));
    sys.Unplug(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3.4/1-3.4:1.0/ttyUSB4/tty/ttyUSB4"));
    watcher.Deliver(Event(Action::Remove, "ttyUSB0"));
    watcher.Deliver(Event(Action::Remove, "ttyUSB77"));
    watcher.Deliver(Event(Action::Add, "ttyUSB4"));
    watcher.Deliver(Event(Action::Remove, "ttyUSB4"));
    change = NextChange(spy);
    QCOMPARE(Names(change.removed), (QStringList{"ttyUSB0", "ttyUSB4"}));
    QCOMPARE(change.removed[0], first);
    QVERIFY(change.added.isEmpty());
    QCOMPARE(Names(watcher.Ports()), (QStringList{"ttyS0", "ttyUSB2", "ttyUSB3", "ttyUSB10"}));

    // The same name for another adapter (its details differ): out and in, in one change.
    sys.Unplug(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3.2/1-3.2:1.0/ttyUSB2/tty/ttyUSB2"));
    sys.UsbAdapter(QStringLiteral("1-6"), "ttyUSB2", "188:2", "B7");
    watcher.Deliver(Event(Action::Remove, "ttyUSB2"));
    watcher.Deliver(Event(Action::Add, "ttyUSB2"));
    change = NextChange(spy);
    QCOMPARE(Names(change.removed), QStringList{"ttyUSB2"});
    QCOMPARE(Names(change.added), QStringList{"ttyUSB2"});
    QCOMPARE(change.added[0].serialNumber, QStringLiteral("B7"));

    // Events were lost: everything is read again.
    sys.Unplug(QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-3.10/1-3.10:1.0/ttyUSB10/tty/ttyUSB10"));
    watcher.Deliver(Event(Action::Lost, ""));
    change = NextChange(spy);
    QCOMPARE(Names(change.removed), QStringList{"ttyUSB10"});
    QCOMPARE(Names(watcher.Ports()), (QStringList{"ttyS0", "ttyUSB2", "ttyUSB3"}));
}

void TstPortWatcher::ueventActions_data() {
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("oldPath");
    QTest::addColumn<QString>("events"); // action and name of each, in order
    const QByteArray none;
    QTest::newRow("add") << QByteArray("add") << none << "add ttyUSB1";
    QTest::newRow("remove") << QByteArray("remove") << none << "remove ttyUSB1";
    for (const char* other : {"change", "bind", "unbind", "online", "offline", "a-newer-kernels", ""})
        QTest::newRow(other) << QByteArray(other) << none << "change ttyUSB1";
    QTest::newRow("move") << QByteArray("move")
                          << QByteArray("/devices/pci0000:00/usb1/1-1/ttyUSB0/tty/ttyUSB0")
                          << "remove ttyUSB0, change ttyUSB1";
    QTest::newRow("move without its old path") << QByteArray("move") << none << "change ttyUSB1";
    QTest::newRow("move to the same name")
        << QByteArray("move") << QByteArray("/devices/virtual/tty/ttyUSB1") << "change ttyUSB1";
}

// Only add and remove say what became of a port; anything else is looked at again, and a move
// also takes the old name out.
void TstPortWatcher::ueventActions() {
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, oldPath);
    QFETCH(QString, events);
    QStringList got;
    for (const PortEvent& e : PortEventsOf(action, QStringLiteral("ttyUSB1"), oldPath)) {
        const char* word = e.action == Action::Add ? "add" : e.action == Action::Remove ? "remove" : "change";
        got << QLatin1String(word) + u' ' + e.name;
    }
    QCOMPARE(got.join(QStringLiteral(", ")), events);
    QVERIFY(PortEventsOf(action, QString(), oldPath).isEmpty());
}

// A port the kernel renames: the old name leaves the list and the new one comes, in one change.
void TstPortWatcher::renamedPort() {
    FakeSys sys;
    const QString before = sys.UsbAdapter(QStringLiteral("1-1"), "ttyUSB0", "188:0", "A1");
    PortWatcher watcher(sys.System());
    QVERIFY(watcher.Start());
    QSignalSpy spy(&watcher, &PortWatcher::changed);
    sys.Unplug(before);
    sys.UsbAdapter(QStringLiteral("1-1"), "ttyUSB1", "188:0", "A1");
    for (const PortEvent& e :
         PortEventsOf("move", QStringLiteral("ttyUSB1"), "/devices/" + before.toLatin1()))
        watcher.Deliver(e);
    const PortChange change = NextChange(spy);
    QCOMPARE(Names(change.removed), QStringList{"ttyUSB0"});
    QCOMPARE(Names(change.added), QStringList{"ttyUSB1"});
    QCOMPARE(Names(watcher.Ports()), QStringList{"ttyUSB1"});
}

// The kernel sends an event for a port when `add` or `remove` is written into its uevent file: the
// watcher on the real system must have it within a second.
void TstPortWatcher::realKernelEvents() {
    QByteArray skip;
    const QString port = UeventTestPort(skip);
    if (port.isEmpty())
        QSKIP(skip.constData());
    if (::geteuid() != 0)
        QSKIP("writing a port's uevent file needs root");
    QVERIFY2(IsRealTty(port), qPrintable(port + QStringLiteral(" is no serial port of this machine")));
    // The machine's own list, not the stand-in tree the other tests get.
    qunsetenv(kSysRootVariable);
    PortWatcher watcher;
    QString why;
    if (!watcher.Start(&why))
        QSKIP(qPrintable(QStringLiteral("no uevent monitor here: ") + why));
    QVERIFY(Names(watcher.Ports()).contains(port));
    QSignalSpy spy(&watcher, &PortWatcher::changed);
    // Whatever happens, the port is announced again at the end.
    const auto restore = qScopeGuard([&port] { TriggerUevent(port, "add"); });

    QVERIFY(TriggerUevent(port, "remove"));
    QVERIFY2(spy.wait(1000), "no remove event within a second");
    QCOMPARE(Names(spy.takeFirst().at(0).value<PortChange>().removed), QStringList{port});
    QVERIFY(!Names(watcher.Ports()).contains(port));

    QVERIFY(TriggerUevent(port, "add"));
    QVERIFY2(spy.wait(1000), "no add event within a second");
    QCOMPARE(Names(spy.takeFirst().at(0).value<PortChange>().added), QStringList{port});
    QVERIFY(Names(watcher.Ports()).contains(port));
}

QTEST_GUILESS_MAIN(TstPortWatcher)
#include "tst_port_watcher.moc"
