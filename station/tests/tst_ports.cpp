// The station library in this process against simulated modules on ptys: the ports it holds for
// the whole run, and a port that fails and comes back.
#include "EventCount.h"
#include "ModuleSim.h"
#include "Profile.h"
#include "SerialCom.h"
#include "Station.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 60000; // generous: a loaded machine may be slow, never wrong

// Read requests a module saw, as its loop thread sees them.
class Reads : public EventCount {
public:
    void Attach(CModuleSim& sim) {
        sim.SetTrace([this](const QString& line) {
            if (line.startsWith(QStringLiteral("<- read request")))
                Add();
        });
    }
    bool WaitFor(int count) { return EventCount::WaitFor(count, kWaitMs); }
};

bool PointAt(const QString& link, const QString& target) {
    const QString tmp = link + QStringLiteral(".new");
    QFile::remove(tmp);
    return QFile::link(target, tmp) && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(link).constData()) == 0;
}

OpenError TryOpen(const QString& port) {
    CSerialCom other;
    other.m_strPort = port;
    other.m_line = kLine9600_8N1;
    other.Open();
    return other.LastOpenError().error;
}

} // namespace

class TstPorts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void heldForTheRunAndOpenedAgainWhenBack();

private:
    station::Setup Setup(const QStringList& ports) const {
        station::Setup s;
        s.profilePath = m_profile;
        s.profileText = profile::ToText(m_base);
        s.base = m_base;
        s.assigns = {station::Assign{QStringLiteral("can.tx_id"), 0x100, 1}};
        s.logFile = m_dir->filePath(QStringLiteral("record.jsonl"));
        s.fixed = ports;
        s.probeIntervalMs = 200;
        s.deadlineMs = 2000;
        return s;
    }
    // Runs the event loop until `count` events of `kind` came.
    bool WaitFor(station::Event::Kind kind, int count) {
        return QTest::qWaitFor([&] { return m_events.count(kind) >= count; }, kWaitMs);
    }
    QString Told() const { return m_told.join(u'\n'); }
    std::function<void(const station::Event&)> Collect() {
        return [this](const station::Event& e) {
            m_told << QStringLiteral("%1 %2 %3").arg(static_cast<int>(e.kind)).arg(e.text, e.verdict.text);
            m_events << e.kind;
            if (e.kind == station::Event::Kind::Done)
                m_done << e;
        };
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_profile;
    ModuleConfig m_base;
    QList<station::Event::Kind> m_events;
    QStringList m_told;
    QList<station::Event> m_done;
};

void TstPorts::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_base = ModuleConfig::FromPayload(CModuleSim::DefaultPayload());
    m_profile = m_dir->filePath(QStringLiteral("line.json"));
    QFile f(m_profile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(profile::ToText(m_base));
    m_events.clear();
    m_done.clear();
}

// Between probes no one else gets the port; a port that hung up is opened again once it is back,
// and its new module is written.
void TstPorts::heldForTheRunAndOpenedAgainWhenBack() {
    CModuleSim a;
    Reads reads;
    reads.Attach(a);
    QVERIFY(a.Start(/*paced=*/false));
    const QString link = m_dir->filePath(QStringLiteral("port"));
    QVERIFY(PointAt(link, a.DevicePath()));

    station::Station station(Setup({link}));
    QCOMPARE(station.Prepare(), QString());
    station.Start(Collect());
    QVERIFY(WaitFor(station::Event::Kind::Done, 1));
    QVERIFY(m_done[0].verdict.passed);
    QCOMPARE(TryOpen(link), OpenError::Busy);
    QVERIFY(reads.WaitFor(reads.Count() + 2)); // two probes later, still ours
    QCOMPARE(TryOpen(link), OpenError::Busy);

    a.Stop(); // the adapter pulled: its pty is gone, and the station's port hangs up
    QVERIFY(WaitFor(station::Event::Kind::Unopenable, 1));
    QVERIFY(m_events.contains(station::Event::Kind::Left)); // gone with its device

    CModuleSim b;
    QVERIFY(b.Start(/*paced=*/false));
    QVERIFY(PointAt(link, b.DevicePath()));
    QVERIFY(WaitFor(station::Event::Kind::Done, 2));
    QVERIFY2(m_events.contains(station::Event::Kind::Opened), qPrintable(Told()));
    QVERIFY(m_done[1].verdict.passed);
    QCOMPARE(m_done[1].values, (station::Assigned{{QStringLiteral("can.tx_id"), QStringLiteral("01 01")}}));
    QCOMPARE(station.NextValues(), (station::Assigned{{QStringLiteral("can.tx_id"), QStringLiteral("01 02")}}));
    QCOMPARE(m_events.count(station::Event::Kind::Unopenable), 1);

    station.Stop();
    QVERIFY(WaitFor(station::Event::Kind::Ended, 1));
    QCOMPARE(TryOpen(link), OpenError::None); // given back at the end
}

QTEST_GUILESS_MAIN(TstPorts)
#include "tst_ports.moc"
