// Every way an exchange with a simulated module ends reaches the window's designed message box and
// the command line's English line through the same cause; and open failures read in English.
#include "Batch.h"
#include "ConfigExchange.h"
#include "ModuleSim.h"

#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(OpenFailure)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(SimFaults)

class TstCauses : public QObject {
    Q_OBJECT
private slots:
    void simulatorFaults_data();
    void simulatorFaults();
    void portsThatDoNotOpen();
    void mismatchIsTheCommandLines();
    void openFailureInEnglish_data();
    void openFailureInEnglish();
};

namespace {

const QString kNotice = QStringLiteral("友情提示");
const QString kSuccess = QStringLiteral("成功提示");
const QString kReadFailed = QStringLiteral("获取设备数据错误，请检查设备是否正确连接");
const QString kWriteBad = QStringLiteral("数据写入后返回的数据不正确，请检查设备是否正确连接");

Outcome Exchange(Operation op, const QString& port) {
    CSerialCom com;
    com.m_strPort = port;
    com.m_line = kLine9600_8N1;
    return op == Operation::Read ? ReadModule(com)
                                 : WriteModule(com, ModuleConfig{}.EncodeWriteFrame());
}

} // namespace

void TstCauses::simulatorFaults_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<Operation>("op");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<Message>("window");
    QTest::addColumn<QString>("line");
    const Operation R = Operation::Read;
    const Operation W = Operation::Write;
    SimFaults none;
    SimFaults silent;
    silent.silent = true;
    SimFaults cut;
    cut.cutAfter = 20;
    SimFaults magic;
    magic.wrongMagic = true;
    SimFaults crc;
    crc.wrongCrc = true;
    const QString magicLine = QStringLiteral("reply does not start with TOSKEV (wrong device?)");
    const QString crcLine = QStringLiteral("the reply's checksum is wrong (noise on the line?)");
    QTest::newRow("read ok") << none << R << Cause::Ok
                             << Message{QStringLiteral("获取设备的配置数据成功完成"), kSuccess, MsgIcon::None}
                             << QStringLiteral("ok");
    QTest::newRow("read silent") << silent << R << Cause::NoReply << Message{kReadFailed, kNotice, MsgIcon::Error}
                                 << QStringLiteral("no reply (is a module connected and powered?)");
    QTest::newRow("read cut") << cut << R << Cause::ShortReply << Message{kReadFailed, kNotice, MsgIcon::Error}
                              << QStringLiteral("short reply: 20 of 43 bytes");
    QTest::newRow("read magic") << magic << R << Cause::BadMagic
                                << Message{QStringLiteral("错误的命令，请检查设备是否正确连接"), kNotice,
                                           MsgIcon::Exclamation}
                                << magicLine;
    QTest::newRow("read crc") << crc << R << Cause::BadCrc
                              << Message{QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接"), kNotice,
                                         MsgIcon::Exclamation}
                              << crcLine;
    QTest::newRow("write ok") << none << W << Cause::Ok
                              << Message{QStringLiteral("写入配置到设备成功完成"), kSuccess, MsgIcon::None}
                              << QStringLiteral("ok");
    QTest::newRow("write cut") << cut << W << Cause::ShortReply << Message{kWriteBad, kNotice, MsgIcon::Exclamation}
                               << QStringLiteral("short reply: 20 of 43 bytes");
    QTest::newRow("write magic") << magic << W << Cause::BadMagic
                                 << Message{kWriteBad, kNotice, MsgIcon::Exclamation} << magicLine;
    QTest::newRow("write crc") << crc << W << Cause::BadCrc << Message{kWriteBad, kNotice, MsgIcon::Error}
                               << crcLine;
}

void TstCauses::simulatorFaults() {
    QFETCH(SimFaults, faults);
    QFETCH(Operation, op);
    QFETCH(Cause, cause);
    QFETCH(Message, window);
    QFETCH(QString, line);
    CModuleSim sim;
    sim.SetFaults(faults);
    QVERIFY(sim.Start(false));
    const Outcome o = Exchange(op, sim.DevicePath());
    QCOMPARE(o.cause, cause);
    QCOMPARE(MessageFor(op, o), std::optional<Message>(window));
    QCOMPARE(CauseText(ToPortOutcome(sim.DevicePath(), o)), line);
}

// A port that does not open says why, in the window's details and on the command line.
void TstCauses::portsThatDoNotOpen() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    CSerialCom holder;
    holder.m_strPort = sim.DevicePath();
    holder.m_line = kLine9600_8N1;
    QVERIFY(holder.Open());
    struct Row {
        QString port;
        QString detail;
        QString line;
    };
    const Row rows[] = {
        {QStringLiteral("/dev/tolvar-no-such-port"), QStringLiteral("设备不存在（已拔出？）"),
         QStringLiteral("cannot open: no such device (unplugged?)")},
        {sim.DevicePath(), QStringLiteral("串口正被其他程序占用"),
         QStringLiteral("cannot open: busy: another program holds it")},
    };
    for (const Row& row : rows) {
        for (const Operation op : {Operation::Read, Operation::Write}) {
            const Outcome o = Exchange(op, row.port);
            QCOMPARE(o.cause, Cause::OpenFailed);
            QVERIFY(!o.sent);
            const Message m = *MessageFor(op, o);
            QCOMPARE(m.text, op == Operation::Read
                                 ? kReadFailed
                                 : QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"));
            QVERIFY2(m.detail.startsWith(row.detail), qPrintable(m.detail));
            const QString text = CauseText(ToPortOutcome(row.port, o));
            QVERIFY2(text.startsWith(row.line), qPrintable(text));
        }
    }
    QCOMPARE(sim.ReadRequests(), 0);
}

// The window shows what the module replied; the command line holds it against what it sent.
void TstCauses::mismatchIsTheCommandLines() {
    CModuleSim sim;
    sim.SetAdjust([](SimPayload& p) { p[frame::kBaudIndex - frame::kPayloadFirst] = 0; });
    QVERIFY(sim.Start(false));
    const QList<PortOutcome> outcomes = WritePorts({sim.DevicePath()}, ModuleConfig{}, nullptr);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].cause, Cause::Mismatch);
    QCOMPARE(CauseText(outcomes[0]), QStringLiteral("the module replied with a different configuration"));
    const Outcome window = Exchange(Operation::Write, sim.DevicePath());
    QCOMPARE(window.cause, Cause::Ok);
}

void TstCauses::openFailureInEnglish_data() {
    QTest::addColumn<OpenFailure>("why");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << OpenFailure{} << QString();
    QTest::newRow("no device") << OpenFailure{OpenError::NoDevice, 0, {}, "No such file or directory"}
                               << "no such device (unplugged?); system: No such file or directory";
    QTest::newRow("busy, holder known")
        << OpenFailure{OpenError::Busy, 4711, "minicom", "lock file /var/lock/LCK..ttyUSB0"}
        << "busy: another program holds it (minicom, PID 4711); system: lock file "
           "/var/lock/LCK..ttyUSB0";
    QTest::newRow("not a serial port")
        << OpenFailure{OpenError::NotSerialPort, 0, {}, "Inappropriate ioctl for device"}
        << "not a serial port; system: Inappropriate ioctl for device";
    QTest::newRow("no permission")
        << OpenFailure{OpenError::NoPermission, 0, {}, "Permission denied"}
        << "no permission: join the dialout group (sudo usermod -aG dialout $USER) and log in again; system: "
           "Permission denied";
}

void TstCauses::openFailureInEnglish() {
    QFETCH(OpenFailure, why);
    QFETCH(QString, text);
    QCOMPARE(OpenFailureText(why), text);
}

QTEST_GUILESS_MAIN(TstCauses)
#include "tst_causes.moc"
