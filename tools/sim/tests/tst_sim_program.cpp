// The tolvar-sim program as a user starts it: device path on stdout, options, ways to end it.
#include "ModuleSim.h"
#include "Payload.h"
#include "PortExchange.h"
#include "tolvarVersion.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts the program and returns the device path it printed, or an empty string.
QString StartSim(QProcess& process, const QStringList& args) {
    // The program comes from the TOLVAR_SIM_EXE path set at build time. An empty return covers
    // both a failed start and a program that printed no line, so callers check the result before
    // using it.
    process.start(QStringLiteral(TOLVAR_SIM_EXE), args);
    if (!process.waitForStarted(5000))
        return {};
    // canReadLine() turns true only once a newline is buffered, so a path that arrives in pieces
    // is never returned half read. The 5 seconds apply to each wait, not to the whole loop, and
    // the wait also fails when the program exits without printing.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000))
            return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace

// Each test runs its own process, so nothing carries over from one to the next. If a check fails
// and returns early, the QProcess destructor kills the program that is still running.
class TstSimProgram : public QObject {
    Q_OBJECT

private slots:
    void servesReadsUntilStdinCloses();
    void faultOptionAndTermination();
    void commandLine_data();
    void commandLine();
    void countServesModulesApart();
    void countAppliesFaultsToEach();
    void commandsOnStandardInput();
};

void TstSimProgram::servesReadsUntilStdinCloses() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyModule"));
    QProcess sim;
    const QString device = StartSim(sim, {QStringLiteral("--until-stdin-closes"), QStringLiteral("--link"),
                                          link, QStringLiteral("--verbose")});
    QVERIFY2(device.startsWith(QStringLiteral("/dev/pts/")), qPrintable(device));
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    // Read through the link rather than the printed path, which shows that the link itself can be
    // opened as a port.
    const PortReply r = ReadExchange(link);
    QVERIFY(IsGoodReply(r));
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));

    // This closes the program's standard input, its signal to end. The checks on the link and the
    // log come after the exit, when the link has been dealt with and the log is complete.
    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(sim.readAllStandardError().contains("54 4F 53 4B 45 56 11 01 10"));
}

void TstSimProgram::faultOptionAndTermination() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("ttyModule"));
    QProcess sim;
    const QString device = StartSim(sim, {QStringLiteral("--no-pacing"), QStringLiteral("--cut-after"),
                                          QStringLiteral("20"), QStringLiteral("--link"), link});
    QVERIFY2(!device.isEmpty(), qPrintable(QString::fromLocal8Bit(sim.readAllStandardError())));
    // A whole reply is 43 bytes, so after byte 20 the exchange waits out its window. One second
    // instead of the default three keeps that wait short.
    QCOMPARE(ReadExchange(device, 1).count, 20);

    // Left to its default action, SIGTERM would kill the process: QProcess would report CrashExit
    // and the link would stay behind. A normal exit with code 0 therefore needs the program to
    // handle the signal.
    sim.terminate(); // SIGTERM
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

// What a script sees: the version, and every kind of bad command line refused with status 2,
// a message on standard error and nothing on standard output.
void TstSimProgram::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    // The pieces are joined as adjacent string literals, so TOLVAR_VERSION has to be a literal
    // too.
    const QByteArray version = "tolvar-sim " TOLVAR_VERSION "\n";
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version;
    QTest::newRow("-V") << QStringList{QStringLiteral("-V")} << 0 << version;
    const auto bad = [](const char* row, const QStringList& args) {
        QTest::newRow(row) << args << 2 << QByteArray();
    };
    bad("unknown option", {QStringLiteral("--bogus")});
    bad("stray argument", {QStringLiteral("/dev/pts/3")});
    bad("value missing", {QStringLiteral("--cut-after")});
    bad("bad value", {QStringLiteral("--chunks"), QStringLiteral("0,5")});
    bad("no modules", {QStringLiteral("--count"), QStringLiteral("0")});
    bad("count not a number", {QStringLiteral("--count"), QStringLiteral("many")});
    // One link can point to only one device, so the pair is refused although each option is
    // accepted by itself.
    bad("link with several modules", {QStringLiteral("--count"), QStringLiteral("2"),
                                      QStringLiteral("--link"), QStringLiteral("/tmp/tty")});
}

void TstSimProgram::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QProcess sim;
    // StartSim does not fit here, as it waits for a line on standard output that a refused command
    // line never prints. A program that went on to serve instead of exiting would fail the wait
    // below.
    sim.start(QStringLiteral(TOLVAR_SIM_EXE), args);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    const QByteArray err = sim.readAllStandardError();
    QVERIFY2(sim.exitCode() == status, err.constData());
    QCOMPARE(sim.readAllStandardOutput(), out);
    // One comparison covers both cases: a refusal must carry the program's prefix, and a success
    // must not.
    QCOMPARE(err.startsWith("tolvar-sim: "), status != 0);
}

// One process, several modules: each keeps what was written to it, the others stay as they were.
void TstSimProgram::countServesModulesApart() {
    QProcess sim;
    // With several modules the paths come on one line, separated by spaces, so StartSim's single
    // line holds them all.
    const QString line = StartSim(
        sim, {QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--until-stdin-closes")});
    const QStringList devices = line.split(QLatin1Char(' '));
    QCOMPARE(devices.size(), 3);
    // A set drops duplicates, so a size of 3 means that no two modules share a device.
    QCOMPARE(QSet<QString>(devices.begin(), devices.end()).size(), 3);

    SimPayload written = CModuleSim::DefaultPayload();
    // The payload constants are offsets in the whole frame; Index() turns them into positions in
    // the payload array.
    written[payload::Index(payload::kFrameGap)] = 9;
    written[payload::Index(payload::kBaudIndex)] = 3;
    // Only the middle module is written, so a write that reached a neighbour on either side would
    // show in the reads below.
    const PortReply w = WriteExchange(devices[1], written);
    QVERIFY(IsGoodReply(w));
    for (int i = 0; i < 3; ++i) {
        const PortReply r = ReadExchange(devices[i]);
        QVERIFY2(IsGoodReply(r), qPrintable(devices[i]));
        QCOMPARE(PayloadBytes(r.bytes), Bytes(i == 1 ? written : CModuleSim::DefaultPayload()));
    }

    sim.closeWriteChannel();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
}

// A fault option holds for every module: here replies cut short, and a hang-up of each one,
// after which the program ends by itself.
void TstSimProgram::countAppliesFaultsToEach() {
    // Neither a signal nor a closed input ends this program: it must exit once the last module has
    // hung up. The state check therefore has to stand between the two reads, when one module is
    // gone and the other is not.
    QProcess sim;
    const QString line =
        StartSim(sim, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--no-pacing"),
                       QStringLiteral("--hangup-after"), QStringLiteral("20")});
    const QStringList devices = line.split(QLatin1Char(' '));
    QCOMPARE(devices.size(), 2);
    QCOMPARE(ReadExchange(devices[0], 1).count, 20);
    QCOMPARE(sim.state(), QProcess::Running); // the other module still serves
    QCOMPARE(ReadExchange(devices[1], 1).count, 20);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
}

// unplug, plug and config per module, each acknowledged; a wrong line is said and changes nothing.
void TstSimProgram::commandsOnStandardInput() {
    QProcess sim;
    const QStringList devices =
        StartSim(sim, {QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--no-pacing")})
            .split(QLatin1Char(' '));
    QCOMPARE(devices.size(), 2);
    // Sends one command and waits for its acknowledgement, so the exchange that follows meets the
    // module in its new state. Gives an empty array if no line comes, which fails the caller's
    // comparison.
    const auto command = [&sim](const QByteArray& line) {
        sim.write(line + '\n');
        while (!sim.canReadLine()) {
            if (!sim.waitForReadyRead(10000))
                return QByteArray();
        }
        return sim.readLine().trimmed();
    };
    SimPayload written = CModuleSim::DefaultPayload();
    written[payload::Index(payload::kFrameGap)] = 9;
    QVERIFY(IsGoodReply(WriteExchange(devices[1], written)));

    // Commands count modules from 1 and the list counts from 0, so module 2 is devices[1].
    QCOMPARE(command("unplug 2"), QByteArray("2 unplugged"));
    QCOMPARE(ReadExchange(devices[1], 1).count, 0);
    QVERIFY(IsGoodReply(ReadExchange(devices[0])));
    QCOMPARE(command("plug 2"), QByteArray("2 plugged"));
    // This module held the written payload before it was unplugged; getting the default back shows
    // that plugging does not restore it.
    PortReply r = ReadExchange(devices[1]);
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));

    // Module 1 has not been written through its port, so the payload read back can only come from
    // this command.
    QCOMPARE(command("config 1 " + Bytes(written).toHex(' ')), QByteArray("1 configured"));
    r = ReadExchange(devices[0]);
    QCOMPARE(PayloadBytes(r.bytes), Bytes(written));

    // The first three lines are wrong: no module number, module 3 of 2, and one payload byte where
    // 27 are needed. The valid last line serves as a marker: its acknowledgement must be the first
    // line on standard output, so the wrong ones were not acknowledged.
    sim.write("unplug\nplug 3\nconfig 1 00\nplug 1\n");
    while (!sim.canReadLine())
        QVERIFY(sim.waitForReadyRead(10000));
    QCOMPARE(sim.readLine().trimmed(), QByteArray("1 plugged"));
    const QByteArray err = sim.readAllStandardError();
    QVERIFY2(err.contains("which module?") && err.contains("no module with that number") &&
                 err.contains("27 payload bytes"),
             err.constData());

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
}

// QProcess works with a QCoreApplication, which this macro creates without needing a display.
QTEST_GUILESS_MAIN(TstSimProgram)
#include "tst_sim_program.moc"
