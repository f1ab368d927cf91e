// Sharing the port with other programs, and the reasons given when it does not open.
// Each holder is a second process: this binary started again in one of its helper modes.
#include "ConfigExchange.h"
#include "LinkLog.h"
#include "ModuleSim.h"
#include "SerialCom.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool OpenPort(CSerialCom& com, const QString& path) {
    com.m_strPort = path;
    com.m_line = kLine9600_8N1;
    return com.Open();
}

// A second process of ours in one of the helper modes; ends when its stdin closes.
std::unique_ptr<QProcess> StartHelper(const QString& mode, const QString& path = {}) {
    auto helper = std::make_unique<QProcess>();
    QStringList args{mode};
    if (!path.isEmpty())
        args << path;
    helper->start(QCoreApplication::applicationFilePath(), args);
    return helper;
}

QByteArray Answer(QProcess& helper) {
    if (!helper.waitForReadyRead(5000))
        return {};
    return helper.readLine().trimmed();
}

void Finish(QProcess& helper) {
    helper.closeWriteChannel();
    helper.waitForFinished(5000);
}

bool ExclusiveFlagSet(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    int on = 0;
    if (fd >= 0) {
        ::ioctl(fd, TIOCGEXCL, &on);
        ::close(fd);
    }
    return on != 0;
}

QString OwnProgram() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15); // as comm keeps it
}

} // namespace

class TstPortSafety : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void ourHoldIsSeenByOthers();
    void reasonsThePortDidNotOpen_data();
    void reasonsThePortDidNotOpen();
    void linkLogsWhenAsked();

private:
    CModuleSim m_sim;
};

void TstPortSafety::init() {
    QVERIFY(m_sim.Start(false));
}

void TstPortSafety::cleanup() {
    QFile::remove(SerialLockFilePath(m_sim.DevicePath()));
    m_sim.Stop();
}

void TstPortSafety::heldByAnotherProgram_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("namesHolder");
    QTest::newRow("live lock file") << "--idle" << true << true;
    QTest::newRow("stale lock file") << "--gone" << false << false;
    QTest::newRow("flock") << "--hold-flock" << true << true;
    QTest::newRow("TIOCEXCL") << "--hold-excl" << true << false;
}

void TstPortSafety::heldByAnotherProgram() {
    QFETCH(QString, mode);
    QFETCH(bool, busy);
    QFETCH(bool, namesHolder);
    const QString path = m_sim.DevicePath();
    const QString lockFile = SerialLockFilePath(path);
    const bool lockRow = mode == "--idle" || mode == "--gone";

    auto holder = StartHelper(lockRow ? QStringLiteral("--idle") : mode, path);
    QCOMPARE(Answer(*holder), QByteArray("held"));
    const qint64 pid = holder->processId();
    if (mode == "--gone") {
        Finish(*holder); // its PID is dead now
        QCOMPARE(holder->exitCode(), 0);
    }
    // The UUCP form: the PID as ten characters and a newline.
    const QByteArray lockText = QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    if (lockRow) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lockText);
    }

    CSerialCom com;
    QCOMPARE(OpenPort(com, path), !busy);
    com.Close();
    if (!busy) {
        QCOMPARE(com.LastOpenError().error, OpenError::None);
        return;
    }
    const OpenFailure why = com.LastOpenError();
    QCOMPARE(why.error, OpenError::Busy);
    QVERIFY(!com.IsOpen());
    QCOMPARE(why.holderPid, namesHolder ? pid : 0);
    if (namesHolder) {
        QCOMPARE(why.holderProgram, OwnProgram());
        const QString detail = OpenFailureDetail(why);
        QVERIFY2(detail.contains(QStringLiteral("%1（PID %2）").arg(OwnProgram()).arg(pid)),
                 qPrintable(detail));
    }
    QVERIFY(MessageFor(Operation::Write, Outcome{Cause::OpenFailed, why})
                ->detail.startsWith(QStringLiteral("串口正被其他程序占用")));

    // The other program's hold is left as it was.
    if (lockRow) {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), lockText);
    }
    if (mode == "--hold-excl")
        QVERIFY(ExclusiveFlagSet(path));

    // Released, the port opens again.
    Finish(*holder);
    QFile::remove(lockFile);
    QVERIFY(!ExclusiveFlagSet(path));
    QVERIFY(OpenPort(com, path));
}

void TstPortSafety::ourHoldIsSeenByOthers() {
    const QString path = m_sim.DevicePath();
    CSerialCom com;
    QVERIFY(OpenPort(com, path));
    auto probe = StartHelper(QStringLiteral("--probe"), path);
    QCOMPARE(Answer(*probe),
             QByteArray("flock=busy excl=1 lock=") + QByteArray::number(qApp->applicationPid()));
    Finish(*probe);

    // A second CSerialCom in this process is another user as well.
    CSerialCom second;
    QVERIFY(!OpenPort(second, path));
    QCOMPARE(second.LastOpenError().error, OpenError::Busy);

    com.Close();
    probe = StartHelper(QStringLiteral("--probe"), path);
    QCOMPARE(Answer(*probe), QByteArray("flock=free excl=0 lock=0"));
    Finish(*probe);
}

void TstPortSafety::reasonsThePortDidNotOpen_data() {
    QTest::addColumn<QString>("port"); // "*" the simulator's port
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detailHas");
    QTest::newRow("placeholder") << "" << false << int(OpenError::NoPort) << "";
    QTest::newRow("unplugged") << "/dev/ttyUSB-tolvar-gone" << false << int(OpenError::NoDevice)
                               << QStringLiteral("设备不存在（已拔出？）");
    QTest::newRow("no permission") << "*" << true << int(OpenError::NoPermission)
                                   << QStringLiteral("请把当前用户加入 dialout 组");
}

void TstPortSafety::reasonsThePortDidNotOpen() {
    QFETCH(QString, port);
    QFETCH(bool, asNobody);
    QFETCH(int, error);
    QFETCH(QString, detailHas);
    if (port == "*")
        port = m_sim.DevicePath();
    OpenFailure why;
    if (asNobody) {
        if (::geteuid() != 0)
            QSKIP("needs root to become another user");
        auto other = StartHelper(QStringLiteral("--open-as-nobody"), port);
        const QList<QByteArray> answer = Answer(*other).split(' ');
        Finish(*other);
        QCOMPARE(answer.size(), 2);
        why.error = OpenError(answer[0].toInt());
        why.systemText = QString::fromLocal8Bit(answer[1]);
    } else {
        CSerialCom com;
        QVERIFY(!OpenPort(com, port));
        why = com.LastOpenError();
    }
    QCOMPARE(int(why.error), error);
    const Message m = *MessageFor(Operation::Read, Outcome{Cause::OpenFailed, why});
    QCOMPARE(m.text, QStringLiteral("获取设备数据错误，请检查设备是否正确连接"));
    if (detailHas.isEmpty()) {
        QVERIFY(m.detail.isEmpty());
    } else {
        QVERIFY2(m.detail.contains(detailHas), qPrintable(m.detail));
        QVERIFY2(m.detail.contains(QStringLiteral("系统信息：")), qPrintable(m.detail));
    }
}

namespace {
QStringList g_logged;
void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (qstrcmp(context.category, "tolvar.link") == 0)
        g_logged << text;
}
} // namespace

void TstPortSafety::linkLogsWhenAsked() {
    QVERIFY(!lcLink().isDebugEnabled()); // quiet unless asked
    QLoggingCategory::setFilterRules(QStringLiteral("tolvar.link.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    CSerialCom missing;
    OpenPort(missing, QStringLiteral("/dev/ttyUSB-tolvar-gone"));
    CSerialCom com;
    QVERIFY(OpenPort(com, m_sim.DevicePath()));
    BYTE reply[frame::kReplySize] = {};
    com.Write(ReadRequest.data(), frame::kRequestSize);
    QCOMPARE(com.ReadReply(3, reply), frame::kReplySize);
    com.Close();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    const QString all = g_logged.join('\n');
    QVERIFY2(all.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("-> 54 4f 53 4b 45 56 11 01 10")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("<- 43 bytes: 54 4f 53 4b 45 56")), qPrintable(all));
}

namespace {
// Helper modes: hold the port in one way until stdin closes, or report what we see.
int Helper(const std::string& mode, const char* path) {
    if (mode == "--probe") {
        const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return 2;
        int excl = 0;
        ::ioctl(fd, TIOCGEXCL, &excl);
        const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        QFile lock(SerialLockFilePath(QString::fromLocal8Bit(path)));
        const qint64 pid = lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
        std::cout << "flock=" << (busy ? "busy" : "free") << " excl=" << excl << " lock=" << pid << std::endl;
        return 0;
    }
    if (mode == "--open-as-nobody") {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        CSerialCom com;
        OpenPort(com, QString::fromLocal8Bit(path));
        std::cout << int(com.LastOpenError().error) << ' '
                  << QString(com.LastOpenError().systemText).replace(' ', '_').toStdString() << std::endl;
        return 0;
    }
    int fd = -1;
    if (mode != "--idle") {
        fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return 2;
        if (mode == "--hold-flock" && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return 4;
        if (mode == "--hold-excl" && ::ioctl(fd, TIOCEXCL) != 0)
            return 4;
    }
    std::cout << "held" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    if (fd >= 0) {
        if (mode == "--hold-excl")
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    const std::string first = argc >= 2 ? argv[1] : "";
    if (first == "--idle" || first == "--hold-flock" || first == "--hold-excl" || first == "--probe" ||
        first == "--open-as-nobody") {
        QCoreApplication app(argc, argv);
        return Helper(first, argc >= 3 ? argv[2] : "");
    }
    QCoreApplication app(argc, argv);
    TstPortSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_port_safety.moc"
