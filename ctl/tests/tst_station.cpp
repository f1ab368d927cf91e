// tolvarctl station through the real binary against simulated modules on ptys: what each kind of
// module comes to on the screen, in the record and in the numbering, and the ways a station
// refuses or ends. Every wait is on the program's output, a file or the module's own events.
#include "EventCount.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Payload.h"
#include "Profile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <future>
#include <thread>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kWaitMs = 60000; // generous: a loaded two-core machine may be slow, never wrong

// Counts a module's events as its loop thread sees them, for a test to wait on.
class Events : public EventCount {
public:
    bool WaitFor(int count) { return EventCount::WaitFor(count, kWaitMs); }
};

struct Module {
    std::unique_ptr<CModuleSim> sim = std::make_unique<CModuleSim>();
    Events reads;   // read requests answered or not
    Events dropped; // requests that arrived while unplugged
    Events writes;  // write frames taken in

    bool Start(const SimFaults& faults = {}, bool paced = false) {
        sim->SetFaults(faults);
        sim->SetTrace([this](const QString& line) {
            if (line.startsWith(QStringLiteral("<- read request")))
                reads.Add();
            else if (line.startsWith(QStringLiteral("<- write frame")))
                writes.Add();
            else if (line.startsWith(QStringLiteral("unplugged: dropped")))
                dropped.Add();
        });
        return sim->Start(paced);
    }
    QString Path() const { return sim->DevicePath(); }
    // The identifier the module now holds, as the field shows it.
    QString TxId() const {
        for (const profile::Field& f : profile::Decode(ModuleConfig::FromPayload(sim->Payload())))
            if (f.key == u"can.tx_id")
                return f.value.toString();
        return {};
    }
};

// A running station: its lines as they come, and its end.
class Station {
public:
    void Start(const QStringList& args, const std::function<void()>& inChild = {}) {
        if (inChild)
            m_p.setChildProcessModifier(inChild);
        m_p.start(QStringLiteral(TOLVARCTL_BIN), QStringList{QStringLiteral("station")} + args);
        m_p.waitForStarted(kWaitMs);
    }
    // The module lines printed so far, waiting until there are `count`.
    bool WaitForLines(int count) {
        QElapsedTimer clock;
        clock.start();
        while (Lines().size() < count) {
            if (m_p.state() != QProcess::Running || clock.elapsed() > kWaitMs)
                return false;
            m_p.waitForReadyRead(1000);
            m_out += m_p.readAllStandardOutput();
        }
        return true;
    }
    QStringList Lines() const {
        QStringList lines;
        for (const QString& l : QString::fromUtf8(m_out).split(u'\n'))
            if (QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d ")).match(l).hasMatch())
                lines << l; // a module's line starts with the date
        return lines;
    }
    int Finish(int signal = 0) {
        if (signal == SIGKILL)
            m_p.kill();
        else if (signal != 0)
            ::kill(static_cast<pid_t>(m_p.processId()), signal);
        const bool finished = m_p.waitForFinished(kWaitMs);
        if (!finished) { // still running: ended here, with what it said so far for the failure's text
            m_p.kill();
            m_p.waitForFinished(kWaitMs);
        }
        m_out += m_p.readAllStandardOutput();
        m_err += m_p.readAllStandardError();
        return !finished ? -1 : m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -2;
    }
    QString Out() const { return QString::fromUtf8(m_out); }
    QString Err() const { return QString::fromUtf8(m_err); }
    QString Describe() const { return QStringLiteral("--- stdout\n%1--- stderr\n%2").arg(Out(), Err()); }
    qint64 Pid() const { return m_p.processId(); }
    // Waits until standard error holds `text`.
    bool WaitForErr(const QString& text) {
        QElapsedTimer clock;
        clock.start();
        while (!Err().contains(text)) {
            if (m_p.state() != QProcess::Running || clock.elapsed() > kWaitMs)
                return false;
            m_p.waitForReadyRead(1000);
            m_err += m_p.readAllStandardError();
            m_out += m_p.readAllStandardOutput();
        }
        return true;
    }

private:
public:
    // Bytes for its standard input, as a scanner on a pipe would give them.
    void Input(const QByteArray& bytes) { m_p.write(bytes); }
    // Lets it run `ms` at most, and kills it there if it still runs.
    void KillAfter(int ms) {
        if (!m_p.waitForFinished(ms))
            Finish(SIGKILL);
    }

private:
    QProcess m_p;
    QByteArray m_out;
    QByteArray m_err;
};

QList<QJsonObject> Records(const QString& path) {
    QFile f(path);
    QList<QJsonObject> list;
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    }
    return list;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 Reserved(const QString& statePath) {
    return QJsonDocument::fromJson(ReadAll(statePath)).object().value(QStringLiteral("reserved")).toString().toLongLong();
}

enum class Behaviour { Good, FailsWrite, DiffersOnReadBack, UnpluggedMidExchange, StaysConnected, TwoAtOnce };

} // namespace

Q_DECLARE_METATYPE(Behaviour)

class TstStation : public QObject {
    Q_OBJECT

private slots:
    // ctl/tests/CMakeLists.txt runs these in two tests, naming each function in one of them.
    void init();
    void modules_data();
    void modules();
    void restartAfterKillKeepsReservedValue();
    void signalCutsExchangeInFlight();
    void interruptIgnoredIsSaid_data();
    void interruptIgnoredIsSaid();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void recordThatCannotBeWrittenStops();
    void valuesRunningOutOfRangeStop();
    void secondStationOnOneStateRefused();
    void portsThatCannotBeOpenedAreReported();
    void killedAtRandomNeverGivesAValueTwice();
    void moduleSwappedBetweenProbesIsNew();
    void recordRemovedWhileRunningStops();
    void bytesTrailingAReplyAreNotTheNext();
    void signalWhileStateFileAwaited();
    void labelsFromStandardInput();

private:
    // Numbered from 0x100 unless `more` numbers otherwise.
    QStringList Args(const QStringList& more) const {
        QStringList args{QStringLiteral("--log"), m_log, QStringLiteral("--probe-interval"), QStringLiteral("0.5"),
                         QStringLiteral("--timeout"), QStringLiteral("2"), QStringLiteral("--color=never")};
        if (!more.contains(QStringLiteral("--assign")))
            args << QStringLiteral("--assign") << QStringLiteral("can.tx_id=0x100");
        return args + more;
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_profile, m_log, m_state;
    QByteArray m_sha256;
};

void TstStation::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_profile = m_dir->filePath(QStringLiteral("line.json"));
    m_log = m_dir->filePath(QStringLiteral("record.jsonl"));
    m_state = m_log + QStringLiteral(".state");
    // The module's own start-up configuration: standard frames, so 0x100 is "01 00".
    const QByteArray text = profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()));
    QFile f(m_profile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    m_sha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

void TstStation::modules_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<QStringList>("outcomes"); // per record, in the order of the values
    QTest::addColumn<QStringList>("texts");    // what each module's line says
    QTest::addColumn<int>("status");

    QTest::newRow("good") << Behaviour::Good << QStringList{"ok"} << QStringList{"written and verified"} << 0;
    QTest::newRow("fails the write") << Behaviour::FailsWrite << QStringList{"mismatch"}
                                     << QStringList{"the module replied with a different configuration"} << 1;
    QTest::newRow("differs on read back") << Behaviour::DiffersOnReadBack << QStringList{"mismatch"}
                                          << QStringList{"written; read back differs"} << 1;
    // Its value is spent; plugged again it is a new module and gets the next one.
    QTest::newRow("unplugged mid-exchange")
        << Behaviour::UnpluggedMidExchange << QStringList{"too_slow", "ok"}
        << QStringList{"module too slow", "written and verified"} << 1;
    QTest::newRow("stays connected") << Behaviour::StaysConnected << QStringList{"ok"}
                                     << QStringList{"written and verified"} << 130;
    QTest::newRow("two at once") << Behaviour::TwoAtOnce << QStringList{"ok", "ok"}
                                 << QStringList{"written and verified", "written and verified"} << 0;
}

void TstStation::modules() {
    QFETCH(Behaviour, behaviour);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, texts);
    QFETCH(int, status);

    std::vector<std::unique_ptr<Module>> modules;
    modules.push_back(std::make_unique<Module>());
    if (behaviour == Behaviour::TwoAtOnce)
        modules.push_back(std::make_unique<Module>());
    SimFaults faults;
    faults.forgetsWrites = behaviour == Behaviour::DiffersOnReadBack;
    for (auto& m : modules)
        QVERIFY(m->Start(faults));
    CModuleSim& first = *modules.front()->sim;
    if (behaviour == Behaviour::FailsWrite)
        first.SetAdjust([](SimPayload& p) { p[payload::Index(payload::kFrameGap)] ^= 0x01; });
    if (behaviour == Behaviour::UnpluggedMidExchange)
        first.SetAdjust([&first](SimPayload&) {
            first.SetAdjust({});
            first.Unplug();
        });

    QStringList ports;
    for (auto& m : modules)
        ports << m->Path();
    const int count = behaviour == Behaviour::StaysConnected ? 0 : static_cast<int>(outcomes.size());
    Station station;
    station.Start(Args({QStringLiteral("--count"), QString::number(count), m_profile}) + ports);

    if (behaviour == Behaviour::UnpluggedMidExchange) {
        QVERIFY2(station.WaitForLines(1), qPrintable(station.Describe()));
        // Two probes unanswered free the port; the third shows the station has seen both.
        QVERIFY(modules.front()->dropped.WaitFor(modules.front()->dropped.Count() + 3));
        first.Plug();
    }
    if (behaviour == Behaviour::StaysConnected) {
        QVERIFY2(station.WaitForLines(1), qPrintable(station.Describe()));
        Module& m = *modules.front();
        QVERIFY(m.reads.WaitFor(m.reads.Count() + 5)); // probed on, and answering
        QCOMPARE(station.Finish(SIGINT), status);
    } else {
        QCOMPARE(station.Finish(), status);
    }

    // The lines: one per module, saying what became of it.
    const QStringList lines = station.Lines();
    QVERIFY2(lines.size() == texts.size(), qPrintable(station.Describe()));
    for (int i = 0; i < texts.size(); ++i)
        QVERIFY2(lines[i].contains(texts[i]), qPrintable(station.Describe()));

    // The record: one whole object per module, numbered in turn, the failed value not reused.
    QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), outcomes.size());
    std::sort(records.begin(), records.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a[QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString() <
               b[QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString();
    });
    QSet<QString> recordedPorts;
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject& r = records[i];
        const QString value = QStringLiteral("01 0%1").arg(i);
        QCOMPARE(r[QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString(), value);
        QCOMPARE(r[QStringLiteral("outcome")].toString(), outcomes[i]);
        QCOMPARE(r[QStringLiteral("reason")].isNull(), outcomes[i] == u"ok");
        QCOMPARE(r[QStringLiteral("profile_sha256")].toString().toLatin1(), m_sha256);
        QCOMPARE(r[QStringLiteral("profile")].toString(), m_profile);
        QVERIFY(QDateTime::fromString(r[QStringLiteral("time")].toString(), Qt::ISODateWithMs).isValid());
        // A number; an unpaced simulator answers within the millisecond, so it may read 0.
        // A number of seconds within the exchange's deadline (10 s), however quick the module.
        QVERIFY(r[QStringLiteral("seconds")].isDouble() && r[QStringLiteral("seconds")].toDouble() < 10.0);
        QVERIFY(r.contains(QStringLiteral("by_id")) && r.contains(QStringLiteral("usb_serial")));
        if (behaviour == Behaviour::DiffersOnReadBack) // the identifier it kept is not the one sent
            QCOMPARE(r[QStringLiteral("differences")].toArray().first().toObject()[QStringLiteral("field")].toString(),
                     QStringLiteral("can.tx_id"));
        QVERIFY(lines.join(u'\n').contains(value));
        recordedPorts << r[QStringLiteral("port")].toString();
    }
    QCOMPARE(recordedPorts.size(), static_cast<qsizetype>(modules.size()));
    QCOMPARE(Reserved(m_state), outcomes.size());

    // The modules: each written once, holding its value when it passed.
    int writes = 0;
    for (auto& m : modules)
        writes += m->writes.Count();
    QCOMPARE(writes, static_cast<int>(outcomes.size()));
    if (behaviour == Behaviour::Good || behaviour == Behaviour::StaysConnected)
        QCOMPARE(modules.front()->TxId(), QStringLiteral("01 00"));
    if (behaviour == Behaviour::DiffersOnReadBack)
        QCOMPARE(modules.front()->TxId(), QStringLiteral("01 23"));
    QVERIFY(station.Out().contains(QStringLiteral("%1 provisioned").arg(outcomes.count(QStringLiteral("ok")))));
}

// The value is on disk before the frame goes out; a station killed then never gives it again.
void TstStation::restartAfterKillKeepsReservedValue() {
    Module m;
    QVERIFY(m.Start());
    QByteArray stateAtWrite;
    Events pulled;
    m.sim->SetAdjust([&](SimPayload&) {
        stateAtWrite = ReadAll(m_state);
        m.sim->SetAdjust({});
        m.sim->Unplug(); // no reply: the station waits, and is killed meanwhile
        pulled.Add();
    });
    Station killed;
    killed.Start(Args({QStringLiteral("--timeout"), QStringLiteral("60"), m_profile, m.Path()}));
    QVERIFY(pulled.WaitFor(1));
    QCOMPARE(killed.Finish(SIGKILL), -2);
    QCOMPARE(QJsonDocument::fromJson(stateAtWrite).object().value(QStringLiteral("reserved")).toString(),
             QStringLiteral("1"));
    QVERIFY(Records(m_log).isEmpty());

    m.sim->EndExclusiveMode(); // the killed station's last close, which our own slave keeps from happening
    m.sim->Plug();
    Station again;
    again.Start(Args({QStringLiteral("--count"), QStringLiteral("1"), m_profile, m.Path()}));
    QVERIFY2(again.Finish() == 0, qPrintable(again.Describe()));
    // The value the killed station had sent goes on the record first, as interrupted, and is said.
    const QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0][QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString(),
             QStringLiteral("01 00"));
    QCOMPARE(records[0][QStringLiteral("outcome")].toString(), QStringLiteral("interrupted"));
    QVERIFY(records[0][QStringLiteral("port")].isNull());
    QVERIFY(again.Err().contains(QStringLiteral("interrupted: can.tx_id=01 00")));
    QCOMPARE(records[1][QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString(),
             QStringLiteral("01 01"));
    QCOMPARE(records[1][QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(m.TxId(), QStringLiteral("01 01"));
    QCOMPARE(Reserved(m_state), 2);
}

// SIGTERM while a module's write waits for its reply: cut at once, recorded as such, status 143.
void TstStation::signalCutsExchangeInFlight() {
    Module m;
    QVERIFY(m.Start());
    Events pulled;
    m.sim->SetAdjust([&m, &pulled](SimPayload&) {
        m.sim->Unplug();
        pulled.Add();
    });
    Station station;
    station.Start(Args({QStringLiteral("--timeout"), QStringLiteral("60"), m_profile, m.Path()}));
    QVERIFY(pulled.WaitFor(1));
    QCOMPARE(station.Finish(SIGTERM), 143);
    const QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0][QStringLiteral("outcome")].toString(), QStringLiteral("cancelled"));
    QCOMPARE(records[0][QStringLiteral("reason")].toString(),
             QStringLiteral("interrupted after sending, before the reply"));
    QVERIFY2(station.Out().contains(QStringLiteral("interrupted: 0 provisioned, 1 failed")), qPrintable(station.Describe()));
}

void TstStation::interruptIgnoredIsSaid_data() {
    QTest::addColumn<bool>("ignored"); // SIGINT ignored from the start, as `&` in a script leaves it
    QTest::addColumn<int>("signal");   // what ends the station
    QTest::newRow("ignored") << true << SIGTERM;
    QTest::newRow("handled") << false << SIGINT;
}

// A station that cannot be interrupted says so at start, and how to end it.
void TstStation::interruptIgnoredIsSaid() {
    QFETCH(bool, ignored);
    QFETCH(int, signal);
    Module m;
    QVERIFY(m.Start());
    Station station;
    station.Start(Args({QStringLiteral("--count"), QStringLiteral("0"), m_profile, m.Path()}), [ignored] {
        if (ignored)
            ::signal(SIGINT, SIG_IGN);
    });
    QVERIFY2(station.WaitForLines(1), qPrintable(station.Describe())); // well past its start
    QCOMPARE(station.Finish(signal), 128 + signal);
    static const QRegularExpression said(
        QStringLiteral("^tolvarctl: SIGINT reaches this station ignored .*; end it with SIGTERM: kill \\d+$"),
        QRegularExpression::MultilineOption);
    QVERIFY2(said.match(station.Err()).hasMatch() == ignored, qPrintable(station.Describe()));
    const QString ends = ignored ? QStringLiteral("; SIGTERM ends\n") : QStringLiteral("; Ctrl+C ends\n");
    QVERIFY2(station.Err().contains(ends), qPrintable(station.Describe()));
}

void TstStation::refusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QByteArray>("state"); // the state file found, if any
    QTest::addColumn<QByteArray>("record"); // the record found, if any
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    const auto stateFor = [](const char* key, const char* start, const char* step) {
        return QByteArray(R"({"format": "tolvar-station-state", "assign": [{"key": ")") + key +
               R"(", "start": ")" + start + R"(", "step": ")" + step + R"("}], "reserved": "3"})";
    };
    QTest::newRow("state of another key") << stateFor("can.code", "0x100", "1") << QByteArray() << QStringList{}
                                          << QStringLiteral("(another key)");
    QTest::newRow("state of another start") << stateFor("can.tx_id", "0x200", "1") << QByteArray() << QStringList{}
                                            << QStringLiteral("(can.tx_id: another start)");
    QTest::newRow("state of another step") << stateFor("can.tx_id", "0x100", "2") << QByteArray() << QStringList{}
                                           << QStringLiteral("(can.tx_id: another step)");
    QTest::newRow("not a state file") << QByteArray("{}") << QByteArray() << QStringList{} << QStringLiteral("not a station state file");
    QTest::newRow("value out of range") << QByteArray()
                                        << QByteArray() << QStringList{QStringLiteral("--assign"), QStringLiteral("can.tx_id=0x800")}
                                        << QStringLiteral("too wide for standard frames");
    // The state file lost: the record still says which values are spent.
    QTest::newRow("value already on the record")
        << QByteArray() << QByteArray(R"({"assigned": {"can.tx_id":"01 00"}, "outcome": "ok"})" "\n")
        << QStringList{} << QStringLiteral("already holds can.tx_id=01 00");
    QTest::newRow("state file too large") << QByteArray(100 * 1024, ' ') << QByteArray() << QStringList{}
                                          << QStringLiteral("far more than a state file holds");
    QTest::newRow("record is the profile") << QByteArray() << QByteArray() << QStringList{QStringLiteral("--log"), QStringLiteral("PROFILE")}
                                           << QStringLiteral("is the profile itself");
    QTest::newRow("state is the profile") << QByteArray() << QByteArray() << QStringList{QStringLiteral("--state"), QStringLiteral("PROFILE")}
                                          << QStringLiteral("is the profile itself");
    QTest::newRow("state is the record") << QByteArray() << QByteArray() << QStringList{QStringLiteral("--state"), QStringLiteral("RECORD")}
                                         << QStringLiteral("is the record itself");
    QTest::newRow("record is a folder") << QByteArray() << QByteArray() << QStringList{QStringLiteral("--log"), QStringLiteral("/tmp")}
                                        << QStringLiteral("cannot write the record /tmp");
    QTest::newRow("record is a device") << QByteArray()
                                        << QByteArray() << QStringList{QStringLiteral("--log"), QStringLiteral("/dev/full")}
                                        << QStringLiteral("not a regular file");
}

void TstStation::refusedBeforeAnythingIsSent() {
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, record);
    if (!record.isEmpty()) {
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(record);
    }
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    args.replaceInStrings(QStringLiteral("PROFILE"), m_profile);
    args.replaceInStrings(QStringLiteral("RECORD"), m_log);
    const QByteArray profileBefore = ReadAll(m_profile);
    if (!state.isEmpty()) {
        QFile f(m_state);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(state);
    }
    Module m;
    QVERIFY(m.Start());
    Station station;
    // The later --log and --assign win over Args' own.
    station.Start(Args(args + QStringList{m_profile, m.Path()}));
    QCOMPARE(station.Finish(), 2);
    QVERIFY2(station.Err().contains(message), qPrintable(station.Describe()));
    QCOMPARE(m.reads.Count() + m.writes.Count(), 0);
    if (!state.isEmpty())
        QCOMPARE(ReadAll(m_state), state);
    QCOMPARE(ReadAll(m_profile), profileBefore);
}

// A record line that cannot go out stops the station; the record is left whole.
void TstStation::recordThatCannotBeWrittenStops() {
    const QByteArray before(4000, 'x'); // room for part of a line: it goes out torn, and is taken back
    {
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    Module m;
    QVERIFY(m.Start());
    Station station;
    // The file may not grow: as a full disk would have it, for the record alone.
    station.Start(Args({m_profile, m.Path()}), [] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
    });
    QCOMPARE(station.Finish(), 1);
    QVERIFY2(station.Err().contains(QStringLiteral("nothing is provisioned without a record")),
             qPrintable(station.Describe()));
    QVERIFY2(station.Err().contains(QStringLiteral(": File too large; the station stops")), qPrintable(station.Describe()));
    QCOMPARE(ReadAll(m_log), before);
    QCOMPARE(m.writes.Count(), 1);
    QVERIFY(station.Out().contains(QStringLiteral("(not recorded)")));
    QVERIFY2(station.Out().contains(QStringLiteral("0 provisioned, 1 failed")), qPrintable(station.Describe()));
}

// The last value that fits is given; the next module finds the station stopped, nothing sent to it.
void TstStation::valuesRunningOutOfRangeStop() {
    Module a, b;
    QVERIFY(a.Start());
    QVERIFY(b.Start());
    Station station;
    station.Start(Args({QStringLiteral("--assign"), QStringLiteral("can.tx_id=0x7FF"), m_profile, a.Path(), b.Path()}));
    QCOMPARE(station.Finish(), 1);
    QVERIFY2(station.Err().contains(QStringLiteral("too wide for standard frames")), qPrintable(station.Describe()));
    QCOMPARE(a.writes.Count() + b.writes.Count(), 1);
    QCOMPARE(Records(m_log).size(), 1);
    QCOMPARE(Records(m_log)[0][QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString(),
             QStringLiteral("07 FF"));
    QCOMPARE(Reserved(m_state), 1);
}

// The state file is the station's for its whole run: a second one is refused at once, told who
// holds it, and sends nothing.
void TstStation::secondStationOnOneStateRefused() {
    Module a, b;
    QVERIFY(a.Start());
    QVERIFY(b.Start());
    Station first;
    first.Start(Args({m_profile, a.Path()}));
    QVERIFY2(first.WaitForLines(1), qPrintable(first.Describe()));
    Station second;
    second.Start(Args({QStringLiteral("--log"), m_dir->filePath(QStringLiteral("other.jsonl")), QStringLiteral("--state"),
                       m_state, m_profile, b.Path()}));
    QCOMPARE(second.Finish(), 2);
    QVERIFY2(second.Err().contains(QStringLiteral("is in use by tolvarctl (PID %1)").arg(first.Pid())),
             qPrintable(second.Describe()));
    QCOMPARE(b.reads.Count() + b.writes.Count(), 0);
    QCOMPARE(first.Finish(SIGINT), 130);
    QCOMPARE(Reserved(m_state), 1);
}

// A port that cannot be opened is said once with its cause, and is no sign of a module leaving;
// once the station has the port, no one else takes it between probes.
void TstStation::portsThatCannotBeOpenedAreReported() {
    Module m;
    QVERIFY(m.Start());
    const QString missing = m_dir->filePath(QStringLiteral("ttyGONE"));
    const QByteArray device = QFile::encodeName(m.Path());
    const int held = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    Station station;
    station.Start(Args({m_profile, missing, m.Path()}));
    QVERIFY2(station.WaitForErr(missing + QStringLiteral(": cannot open: no such device")), qPrintable(station.Describe()));
    QVERIFY2(station.WaitForErr(m.Path() + QStringLiteral(": cannot open: busy: another program holds it (ctl_station, PID %1)")
                                               .arg(::getpid())),
             qPrintable(station.Describe()));
    ::close(held);
    QVERIFY2(station.WaitForLines(1), qPrintable(station.Describe()));
    QVERIFY(m.reads.WaitFor(m.reads.Count() + 3)); // probed on, and both ports asked meanwhile
    // The station's now: exclusive to a normal user, and flocked against root, whom TIOCEXCL lets in.
    const int other = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    if (other < 0) {
        QCOMPARE(openError, EBUSY);
    } else {
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), -1);
        ::close(other);
    }
    QCOMPARE(station.Finish(SIGINT), 130);
    QCOMPARE(station.Err().count(missing + QStringLiteral(": cannot open")), 1);
    QCOMPARE(station.Err().count(m.Path() + QStringLiteral(": cannot open")), 1);
    QCOMPARE(m.writes.Count(), 1);
    QCOMPARE(Records(m_log).size(), 1);
}

// kill -9 at any moment of provisioning: every value reserved ends on the record exactly once,
// as ok, failed or interrupted, and no value is given twice.
void TstStation::killedAtRandomNeverGivesAValueTwice() {
    std::vector<std::unique_ptr<Module>> modules;
    QStringList ports;
    for (int i = 0; i < 4; ++i) {
        modules.push_back(std::make_unique<Module>());
        QVERIFY(modules.back()->Start());
        ports << modules.back()->Path();
    }
    const QStringList args = Args(QStringList{QStringLiteral("--probe-interval"), QStringLiteral("0.1"), m_profile} + ports);
    for (int kill = 0; kill < 50; ++kill) {
        Station station;
        station.Start(args);
        station.KillAfter(static_cast<int>(QRandomGenerator::global()->bounded(150)));
        for (auto& m : modules)
            m->sim->EndExclusiveMode(); // the killed station's last close, as on a real line
    }
    Station last;
    last.Start(args + QStringList{QStringLiteral("--count"), QStringLiteral("4")});
    QVERIFY2(last.Finish() == 0, qPrintable(last.Describe()));

    QMap<QString, int> lines; // value: record lines holding it
    for (const QJsonObject& r : Records(m_log))
        ++lines[r[QStringLiteral("assigned")].toObject()[QStringLiteral("can.tx_id")].toString()];
    const qint64 reserved = Reserved(m_state);
    int interrupted = 0;
    for (const QJsonObject& r : Records(m_log))
        interrupted += r[QStringLiteral("outcome")].toString() == u"interrupted" ? 1 : 0;
    qInfo("%lld values reserved, %d of them interrupted", static_cast<long long>(reserved), interrupted);
    QCOMPARE(lines.size(), reserved);
    for (qint64 n = 0; n < reserved; ++n) {
        const QString value = QStringLiteral("%1 %2").arg((0x100 + n) >> 8, 2, 16, QLatin1Char('0')).arg((0x100 + n) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        QVERIFY2(lines.value(value) == 1, qPrintable(value));
    }
    QSet<QString> held;
    for (auto& m : modules)
        held << m->TxId();
    QCOMPARE(held.size(), 4);
}

// A module swapped for another faster than a probe could miss it still answers otherwise than the
// one done there: it is new, and gets the next value.
void TstStation::moduleSwappedBetweenProbesIsNew() {
    Module m;
    QVERIFY(m.Start());
    Station station;
    station.Start(Args({QStringLiteral("--count"), QStringLiteral("2"), m_profile, m.Path()}));
    QVERIFY2(station.WaitForLines(1), qPrintable(station.Describe()));
    m.sim->Unplug();
    m.sim->Plug(); // fresh from the factory
    QCOMPARE(station.Finish(), 0);
    QCOMPARE(m.writes.Count(), 2);
    QCOMPARE(m.TxId(), QStringLiteral("01 01"));
}

// A record removed under a running station: the next line reaches no one, so the station stops.
void TstStation::recordRemovedWhileRunningStops() {
    Module m;
    QVERIFY(m.Start());
    Station station;
    station.Start(Args({m_profile, m.Path()}));
    QVERIFY2(station.WaitForLines(1), qPrintable(station.Describe()));
    QVERIFY(QFile::remove(m_log));
    m.sim->Unplug();
    m.sim->Plug(); // the next module
    QCOMPARE(station.Finish(), 1);
    QVERIFY2(station.Err().contains(QStringLiteral("removed or replaced while the station ran")),
             qPrintable(station.Describe()));
    QVERIFY(station.Out().contains(QStringLiteral("(not recorded)")));
}

// A module that sends a few bytes more than its reply, at the line's own pace: they are still
// coming in when the station's next request would go out, and are not taken for its reply.
void TstStation::bytesTrailingAReplyAreNotTheNext() {
    Module m;
    SimFaults faults;
    faults.extraBytes = 5;
    QVERIFY(m.Start(faults, /*paced=*/true));
    Station station;
    station.Start(Args({QStringLiteral("--count"), QStringLiteral("1"), m_profile, m.Path()}));
    QVERIFY2(station.Finish() == 0, qPrintable(station.Describe()));
    QVERIFY(station.Lines().value(0).contains(QStringLiteral("written and verified")));
    QCOMPARE(m.TxId(), QStringLiteral("01 00"));
}

// SIGTERM while the station waits for a FIFO's writer as its state file: 143, as everywhere.
void TstStation::signalWhileStateFileAwaited() {
    QCOMPARE(::mkfifo(QFile::encodeName(m_state).constData(), 0600), 0);
    Module m;
    QVERIFY(m.Start());
    Station station;
    station.Start(Args({m_profile, m.Path()}));
    // Opening the writer's end returns once the station has the reader's open.
    std::promise<int> opened;
    std::thread writer([&] { opened.set_value(::open(QFile::encodeName(m_state).constData(), O_WRONLY | O_CLOEXEC)); });
    std::future<int> fd = opened.get_future();
    const bool reading = fd.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    if (!reading) // let the writer go before failing
        ::close(::open(QFile::encodeName(m_state).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    writer.join();
    QVERIFY(reading);
    QCOMPARE(station.Finish(SIGTERM), 143);
    ::close(fd.get());
    QCOMPARE(m.reads.Count() + m.writes.Count(), 0);
}

// --labels: a module waits for a line on standard input; a label already on the record (from an
// earlier run) is refused and nothing is sent, and the next line is taken for the same module.
void TstStation::labelsFromStandardInput() {
    {
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"time": "2027-01-01T00:00:00.000+00:00", "outcome": "ok", "label": "SN-1"})" "\n");
    }
    Module m;
    QVERIFY(m.Start());
    Station station;
    station.Start(Args({QStringLiteral("--labels"), QStringLiteral("--count"), QStringLiteral("1"), m_profile, m.Path()}));
    QVERIFY2(station.WaitForErr(QStringLiteral("waiting for its label")), qPrintable(station.Describe()));
    station.Input("SN-1\n");
    QVERIFY2(station.WaitForErr(QStringLiteral("label already used: SN-1")), qPrintable(station.Describe()));
    QCOMPARE(m.writes.Count(), 0);
    station.Input("SN-2\r\n");
    QCOMPARE(station.Finish(), 0);
    const QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[1][QStringLiteral("label")].toString(), QStringLiteral("SN-2"));
    QCOMPARE(records[1][QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(m.writes.Count(), 1);
    QVERIFY2(station.Out().contains(QStringLiteral("label SN-2")), qPrintable(station.Describe()));
}

QTEST_GUILESS_MAIN(TstStation)

#include "tst_station.moc"
