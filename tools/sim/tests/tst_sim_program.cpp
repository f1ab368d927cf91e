// The tolvar-sim program as a user starts it: device path on stdout, options, ways to end it.
#include "ModuleSim.h"
#include "PortExchange.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Starts the program and returns the device path it printed, or an empty string.
QString StartSim(QProcess& process, const QStringList& args) {
    process.start(QStringLiteral(TOLVAR_SIM_EXE), args);
    if (!process.waitForStarted(5000))
        return {};
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(5000))
            return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

} // namespace

class TstSimProgram : public QObject {
    Q_OBJECT

private slots:
    void servesReadsUntilStdinCloses();
    void faultOptionAndTermination();
    void badOptionIsRefused();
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

    const PortReply r = ReadExchange(link);
    QVERIFY(IsGoodReply(r));
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));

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
    QCOMPARE(ReadExchange(device, 1).count, 20);

    sim.terminate(); // SIGTERM
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TstSimProgram::badOptionIsRefused() {
    QProcess sim;
    sim.start(QStringLiteral(TOLVAR_SIM_EXE), {QStringLiteral("--chunks"), QStringLiteral("0,5")});
    QVERIFY(sim.waitForFinished(5000));
    QVERIFY(sim.exitCode() != 0);
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TstSimProgram)
#include "tst_sim_program.moc"
