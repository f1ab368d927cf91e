// Sharing the port with other programs, and the reasons given when it does not open.
// Each holder is a second process: this binary started again in one of its helper modes.
#include "ConfigExchange.h"
#include "HeldPorts.h"
#include "LinkLog.h"
#include "ModuleSim.h"
#include "SerialCom.h"
#include "SerialFlags.h"
#include "SerialLock.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Shared by the tests and the helper modes, so both processes claim a port in the same way. On
// false the reason is in com.LastOpenError().
bool OpenPort(CSerialCom& com, const QString& path) {
    com.m_strPort = path;
    com.m_line = kLine9600_8N1;
    return com.Open();
}

// A second process of ours in one of the helper modes; ends when its stdin closes.
std::unique_ptr<QProcess> StartHelper(const QString& mode, const QString& path = {}) {
    // Start does not wait, and a helper that fails to start shows up as an empty Answer(). If a
    // check fails and the test returns early, destroying the QProcess kills the helper, so none
    // outlives its row.
    auto helper = std::make_unique<QProcess>();
    QStringList args{mode};
    if (!path.isEmpty())
        args << path;
    helper->start(QCoreApplication::applicationFilePath(), args);
    return helper;
}

// Waits for the helper's one line, which is also the signal that its hold is in place. After five
// seconds without output the result is empty, and the caller's comparison fails.
QByteArray Answer(QProcess& helper) {
    if (!helper.waitForReadyRead(5000))
        return {};
    return helper.readLine().trimmed();
}

// Closing stdin ends the helper's read loop. The wait also reaps the process, so that its PID no
// longer counts as alive when a test needs a dead holder.
void Finish(QProcess& helper) {
    helper.closeWriteChannel();
    helper.waitForFinished(5000);
}

// Answers from a fresh descriptor, since the flag belongs to the terminal and not to the one who
// set it. A path that fails to open for another reason than EBUSY counts as not exclusive.
bool ExclusiveFlagSet(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    // Only root opens a terminal that is set exclusive; anyone else is refused with EBUSY, which a
    // terminal gives for nothing else.
    if (fd < 0)
        return errno == EBUSY;
    // Stays 0 if the ioctl fails, which then reads as not exclusive.
    int on = 0;
    ::ioctl(fd, TIOCGEXCL, &on);
    ::close(fd);
    return on != 0;
}

// Whether /proc/locks lists an flock on the file: for when we may not open it to try.
bool FlockListed(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0)
        return false;
    // The file's identity as /proc/locks prints it: major and minor in hex, inode in decimal.
    // Major 8, minor 0x1a3 and inode 4711 give "08:1a3:4711".
    const QByteArray id = QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                            static_cast<unsigned long long>(st.st_ino))
                              .toLatin1();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        // Runs of blanks are squeezed first, so the fields have fixed places: f[1] is the kind of
        // lock and f[5] the file. A waiter's line has "->" in f[1] and is passed over, since it
        // does not hold the lock.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == id)
            return true;
    }
    return false;
}

// A lock file as the programs that write it lay it out.
QByteArray LockText(const QString& format, qint64 pid) {
    const QByteArray number = QByteArray::number(pid);
    // Ten characters, right-aligned: 2617 becomes six blanks, the four digits and a newline.
    if (format == "hdb")
        return number.rightJustified(10, ' ') + '\n';
    if (format == "bare")
        return "  " + number + "  ";
    if (format == "qt")
        return number + "\nminicom\n" + QSysInfo::machineHostName().toLatin1() + '\n';
    if (format == "binary") {
        // Four raw bytes in the machine's own order; 2617 is 0x0a39, so a little-endian machine
        // writes 39 0a 00 00.
        const auto binary = static_cast<qint32>(pid);
        return QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary);
    }
    if (format == "garbage")
        return "\x01lock\xff";
    // Formats without a text of their own, such as "empty", end up here and give an empty file.
    return {};
}

// A failed check in here returns from this function alone: the test is marked as failed, but its
// caller runs on. The file is closed on return, so the data is written out before the caller opens
// the port.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The helpers run this same binary, so the program named as holder must be our own.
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
    void lockFileNamesItsHolder_data();
    void lockFileNamesItsHolder();
    void flockHolderFromProcLocks_data();
    void flockHolderFromProcLocks();
    void lockFileJudged_data();
    void lockFileJudged();
    void linkedNameLocksTheDevice();
    void lockTakenMeanwhileIsKept();
    void abruptEndReleasesThePort_data();
    void abruptEndReleasesThePort();
    void lowLatencyAskedAndRestored_data();
    void lowLatencyAskedAndRestored();
    void outOfDescriptors_data();
    void outOfDescriptors();

private:
    // One simulator for the whole class, started and stopped around every row by init() and
    // cleanup().
    CModuleSim m_sim;
};

// Qt Test calls this before each data row, and skips the row if the check fails.
void TstPortSafety::init() {
    QVERIFY(m_sim.Start(false));
}

void TstPortSafety::cleanup() {
    // Removes what a failed row may have left, as pseudo-terminal numbers are reused and a later
    // row could meet the old lock. The path is asked for while the simulator is still running.
    QFile::remove(SerialLockFilePath(m_sim.DevicePath()));
    m_sim.Stop();
}

// A terminal set exclusive does not record who set it, so that row expects a busy port without a
// holder.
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

    // For the lock file rows the helper merely lends its PID; the file itself is written below by
    // the test. The other two modes open the port and hold it.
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
        // The block closes the file, and so writes out its buffer, before the port is opened.
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lockText);
    }

    CSerialCom com;
    QCOMPARE(OpenPort(com, path), !busy);
    // Called after a refused open as well: it must neither fail nor wipe the error that is read
    // next.
    com.Close();
    if (!busy) {
        QCOMPARE(com.LastOpenError().error, OpenError::None);
        return;
    }
    const OpenFailure why = com.LastOpenError();
    QCOMPARE(why.error, OpenError::Busy);
    QVERIFY(!com.IsOpen());
    // Zero stands for a holder that is not known.
    QCOMPARE(why.holderPid, namesHolder ? pid : 0);
    if (namesHolder) {
        QCOMPARE(why.holderProgram, OwnProgram());
        const QString cause = OpenFailureCause(why);
        QVERIFY2(cause.contains(QStringLiteral("%1（PID %2）").arg(OwnProgram()).arg(pid)), qPrintable(cause));
    }
    QVERIFY(MessageFor(Operation::Write, Outcome{Cause::OpenFailed, why})
                ->informative.startsWith(QStringLiteral("串口正被其他程序占用")));

    // The other program's hold is left as it was.
    if (lockRow) {
        // A refused open must not delete or rewrite a lock that belongs to a living process.
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), lockText);
    }
    if (mode == "--hold-excl")
        QVERIFY(ExclusiveFlagSet(path));

    // Released, the port opens again.
    Finish(*holder);
    // The helper did not write this file, so its end does not remove it; the test has to, or the
    // port would not be shown as released.
    QFile::remove(lockFile);
    QVERIFY(!ExclusiveFlagSet(path));
    QVERIFY(OpenPort(com, path));
}

// Looks at our hold from outside. One open must leave three marks together: the flock, the
// exclusive flag and a lock file with our PID.
void TstPortSafety::ourHoldIsSeenByOthers() {
    const QString path = m_sim.DevicePath();
    CSerialCom com;
    QVERIFY(OpenPort(com, path));
    auto probe = StartHelper(QStringLiteral("--probe"), path);
    QCOMPARE(Answer(*probe),
             QByteArray("flock=busy excl=1 lock=") + QByteArray::number(QCoreApplication::applicationPid()));
    Finish(*probe);

    // A second CSerialCom in this process is another user as well.
    CSerialCom second;
    // Refused although the lock file names our own PID: being the same process is no reason to
    // share the port.
    QVERIFY(!OpenPort(second, path));
    QCOMPARE(second.LastOpenError().error, OpenError::Busy);

    com.Close();
    probe = StartHelper(QStringLiteral("--probe"), path);
    // Each of the three marks is gone; lock=0 is what the probe prints when there is no lock file
    // to read.
    QCOMPARE(Answer(*probe), QByteArray("flock=free excl=0 lock=0"));
    Finish(*probe);
}

// The simulator's path differs from run to run, so a star stands for it here and is replaced in
// the test.
void TstPortSafety::reasonsThePortDidNotOpen_data() {
    QTest::addColumn<QString>("port"); // "*" the simulator's port
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("detailHas");
    QTest::newRow("placeholder") << "" << false << int(OpenError::NoPort) << "";
    QTest::newRow("unplugged") << "/dev/ttyUSB-tolvar-gone" << false << int(OpenError::NoDevice)
                               << QStringLiteral("设备不存在（已拔出？）");
    QTest::newRow("no permission") << "*" << true << int(OpenError::NoPermission)
                                   << QStringLiteral("没有打开串口的权限");
    // Opens (or would), but is no terminal: neither a busy port nor a missing group.
    for (const bool nobody : {false, true}) {
        // An unprivileged user may not open /etc/passwd for writing, yet the expected reason is
        // still that it is no serial port, not a lack of permission.
        for (const char* path : {"/dev/null", "/etc/passwd"}) {
            QTest::addRow("%s%s", path, nobody ? " as nobody" : "")
                << path << nobody << int(OpenError::NotSerialPort) << QStringLiteral("不是串口");
        }
    }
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
        // Only root may change its user and groups, so without it the row is skipped rather than
        // failed.
        if (::geteuid() != 0)
            QSKIP("needs root to become another user");
        auto other = StartHelper(QStringLiteral("--open-as-nobody"), port);
        // The helper prints the error number, a blank and the system's text with its blanks turned
        // into underscores, so the split gives exactly two parts.
        const QList<QByteArray> answer = Answer(*other).split(' ');
        Finish(*other);
        QCOMPARE(answer.size(), 2);
        why.error = OpenError(answer[0].toInt());
        // The underscores stay in. That does no harm, as this text is later compared only with the
        // message made from it.
        why.systemText = QString::fromLocal8Bit(answer[1]);
    } else {
        CSerialCom com;
        QVERIFY(!OpenPort(com, port));
        why = com.LastOpenError();
    }
    QCOMPARE(int(why.error), error);
    const Message m = *MessageFor(Operation::Read, Outcome{Cause::OpenFailed, why});
    QCOMPARE(m.text, QStringLiteral("获取设备数据错误，请检查设备是否正确连接"));
    // With no port chosen there is nothing to explain: the headline stands alone.
    if (detailHas.isEmpty()) {
        QVERIFY(m.informative.isEmpty() && m.detail.isEmpty());
    } else {
        QVERIFY2(m.informative.startsWith(detailHas), qPrintable(m.informative));
        QCOMPARE(m.detail, why.systemText);
        QVERIFY(!m.detail.isEmpty());
    }
}

namespace {
// Filled by a message handler, which is a plain function and cannot carry state of its own.
QStringList g_logged;
void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    // Keeps to the link's category, so that messages from Qt or the simulator cannot satisfy the
    // checks.
    if (qstrcmp(context.category, "tolvar.link") == 0)
        g_logged << text;
}
} // namespace

void TstPortSafety::linkLogsWhenAsked() {
    QVERIFY(!lcLink().isDebugEnabled()); // quiet unless asked
    // The rules hold for the whole process, so they are set back to none below; otherwise later
    // tests would log as well.
    QLoggingCategory::setFilterRules(QStringLiteral("tolvar.link.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    CSerialCom missing;
    // This open is meant to fail and leaves the system's text for ENOENT in the log. The read
    // after it succeeds and leaves the frames.
    OpenPort(missing, QStringLiteral("/dev/ttyUSB-tolvar-gone"));
    QCOMPARE(ReadPages(m_sim.DevicePath(), {}).cause, Cause::Ok);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // Joined into one text, so the checks depend neither on the order of the lines nor on their
    // number.
    const QString all = g_logged.join('\n');
    QVERIFY2(all.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("-> 54 4f 53 4b 45 56 11 01 10")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("<- 43 bytes: 54 4f 53 4b 45 56")), qPrintable(all));
    // A pty has no low-latency mode; that is said, not shown.
    QVERIFY2(all.contains(QStringLiteral("no low-latency mode on ") + m_sim.DevicePath()), qPrintable(all));
}

// The expected PID is 0 wherever the content names no process that could exist.
void TstPortSafety::lockFileNamesItsHolder_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid");
    // Four bytes are binary even where they read as a digit and a newline, unless no process
    // could have the number they make: four bytes of text always make one too large.
    QTest::newRow("binary 2617, bytes '9\\n'") << QByteArray("\x39\x0a\x00\x00", 4) << qint64(2617);
    // Little-endian: the bytes ff 7c make 0x7cff, which is 31999.
    QTest::newRow("binary 31999") << QByteArray("\xff\x7c\x00\x00", 4) << qint64(31999);
    // 0x400000 is 4194304, the highest number still accepted; one more is refused in a row below.
    QTest::newRow("binary, the largest PID") << QByteArray("\x00\x00\x40\x00", 4) << qint64(4194304);
    QTest::newRow("binary, negative") << QByteArray("\xff\xff\xff\xff", 4) << qint64(0);
    // Read as a binary number these bytes would be 0x0a333231, or 171127345, far above the largest
    // PID, so they are taken as the text 123.
    QTest::newRow("four ASCII bytes are text") << QByteArray("123\n") << qint64(123);
    QTest::newRow("four digits") << QByteArray("4242") << qint64(4242);
    // Also four bytes long, and also too large as a number; as text, both line end characters are
    // dropped.
    QTest::newRow("CRLF") << QByteArray("12\r\n") << qint64(12);
    // A number no process has: as a pid_t it would wrap, to -1 (every process) or a process group.
    QTest::newRow("beyond any PID") << QByteArray("   4194305\n") << qint64(0);
    QTest::newRow("wraps to -1") << QByteArray("4294967295\n") << qint64(0);
    QTest::newRow("overflows") << QByteArray("99999999999999999999\n") << qint64(0);
    // Digits only: a sign in front spoils the number, though 2617 alone would be accepted.
    QTest::newRow("signed") << QByteArray("+2617\n") << qint64(0);
    QTest::newRow("HDB") << QByteArray("      2617\n") << qint64(2617);
    // Only the first line is the PID; the program and host names after it must not spoil it.
    QTest::newRow("Qt") << QByteArray("2617\ntolvar\nhost\n") << qint64(2617);
    QTest::newRow("number in whitespace") << QByteArray(" \t2617  ") << qint64(2617);
    QTest::newRow("empty") << QByteArray() << qint64(0);
    QTest::newRow("garbage") << QByteArray("pid=2617\n") << qint64(0);
}

void TstPortSafety::lockFileNamesItsHolder() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, pid);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LCK..ttyUSB0"));
    WriteFile(path, content);
    QCOMPARE(SerialLockFilePid(path), pid);
}

// Lines as the kernel prints them, parsed from text, so no real lock has to be held. A holder of 0
// means that nobody can be named.
void TstPortSafety::flockHolderFromProcLocks_data() {
    QTest::addColumn<QByteArray>("locks");
    QTest::addColumn<qint64>("holder");
    // The file asked about is 08:1a3:4711 (minor 0x1a3 on major 8).
    QTest::newRow("held") << QByteArray("1: FLOCK  ADVISORY  WRITE 2617 08:1a3:4711 0 EOF\n") << qint64(2617);
    // Two near misses come before the match: another kind of lock on the same file, and an flock
    // on inode 471, which is just the beginning of 4711. The whole identity must be equal.
    QTest::newRow("shared, among others")
        << QByteArray(
               "1: POSIX  ADVISORY  WRITE 11 08:1a3:4711 0 EOF\n2: FLOCK  ADVISORY  WRITE 12 08:1a3:471 0 "
               "EOF\n3: FLOCK  ADVISORY  READ  2617 08:1a3:4711 0 EOF\n")
        << qint64(2617);
    QTest::newRow("only a waiter") << QByteArray("1: -> FLOCK  ADVISORY  WRITE 2617 08:1a3:4711 0 EOF\n")
                                   << qint64(0);
    // The waiter's line names the same file, but the PID wanted is that of the holder.
    QTest::newRow("indented waiter under its holder")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 2617 08:1a3:4711 0 EOF\n 1: -> FLOCK  ADVISORY  WRITE 99 "
                      "08:1a3:4711 0 EOF\n")
        << qint64(2617);
    // Inode numbers repeat between devices, so the same 4711 on minor 01 is another file.
    QTest::newRow("another device's inode")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 2617 08:01:4711 0 EOF\n") << qint64(0);
    QTest::newRow("open file description lock")
        << QByteArray("1: OFDLCK ADVISORY  WRITE -1 08:1a3:4711 0 EOF\n") << qint64(0);
    QTest::newRow("no PID to name") << QByteArray("1: FLOCK  ADVISORY  WRITE -1 08:1a3:4711 0 EOF\n")
                                    << qint64(0);
    QTest::newRow("PID no process has")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 4294967295 08:1a3:4711 0 EOF\n") << qint64(0);
    // The line ends before the field that names the file, so it cannot match and must not be read
    // beyond its end.
    QTest::newRow("cut short") << QByteArray("1: FLOCK  ADVISORY  WRITE 2617") << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(0);
}

void TstPortSafety::flockHolderFromProcLocks() {
    QFETCH(QByteArray, locks);
    QFETCH(qint64, holder);
    // A minor number above 255 checks that the whole number is compared, and as hex.
    QCOMPARE(FlockHolderIn(locks, makedev(8, 0x1a3), 4711), holder);
}

// Every layout is tried with a living and a dead holder; the remaining rows have no PID to go by
// when the open begins.
void TstPortSafety::lockFileJudged_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("holder"); // "live", "dead", or "writing": fills the file while we wait
    QTest::addColumn<bool>("old");       // written ten seconds ago
    QTest::addColumn<bool>("busy");
    for (const char* format : {"hdb", "bare", "qt", "binary"}) {
        QTest::addRow("%s, live", format) << format << "live" << false << true;
        QTest::addRow("%s, dead", format) << format << "dead" << false << false;
    }
    QTest::newRow("empty, abandoned") << "empty" << "" << true << false;
    QTest::newRow("empty, just made") << "empty" << "" << false << false;
    QTest::newRow("garbage, just made") << "garbage" << "" << false << false;
    // The file is empty when the open first sees it, and gets a living PID while the open waits.
    // It must then count as held.
    QTest::newRow("empty, being written") << "empty" << "writing" << false << true;
    // Laid by another user to hang or mislead us: never opened to wait, never followed, left alone.
    QTest::newRow("a FIFO") << "fifo" << "" << false << true;
    // If the link were followed, the target would look like a stale lock and be taken over.
    QTest::newRow("a link to a dead holder's lock") << "link" << "" << false << true;
}

// A live holder keeps the port, whatever form its lock file takes; a dead or abandoned lock is
// taken over at once, or after a second's grace for a writer still at work.
void TstPortSafety::lockFileJudged() {
    QFETCH(QString, format);
    QFETCH(QString, holder);
    QFETCH(bool, old);
    QFETCH(bool, busy);
    const QString path = m_sim.DevicePath();
    const QString lockFile = SerialLockFilePath(path);
    std::unique_ptr<QProcess> helper;
    qint64 pid = 0;
    if (!holder.isEmpty()) {
        helper = StartHelper(holder == "writing" ? QStringLiteral("--write-lock-on-claim") : QStringLiteral("--idle"),
                             lockFile);
        // From the helper that writes the lock, this line means that its watch on the folder is
        // set, so it cannot miss the claim made by the open below.
        QCOMPARE(Answer(*helper), QByteArray("held"));
        pid = helper->processId();
        if (holder == "dead") {
            Finish(*helper);
            QCOMPARE(helper->exitCode(), 0);
        }
    }
    const QByteArray text = LockText(format, pid);
    QTemporaryDir elsewhere;
    if (format == u"fifo") {
        // Opening a FIFO for reading blocks until a writer comes, so an open that simply read the
        // lock file would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(lockFile).constData(), 0644), 0);
    } else if (format == u"link") {
        const QString target = elsewhere.filePath(QStringLiteral("LCK..dead"));
        // Far above 4194304, the largest PID, so no running process can have it by chance.
        WriteFile(target, LockText(QStringLiteral("hdb"), 999999999));
        QVERIFY(QFile::link(target, lockFile));
    } else {
        WriteFile(lockFile, text);
    }
    if (old) {
        // Sets both the access and the modification time ten seconds back, well past the one
        // second allowed to a writer still at work.
        const timespec times[2] = {{::time(nullptr) - 10, 0}, {::time(nullptr) - 10, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), times, 0), 0);
    }

    CSerialCom com;
    QCOMPARE(OpenPort(com, path), !busy);
    if (busy) {
        QCOMPARE(com.LastOpenError().error, OpenError::Busy);
        // For the FIFO and the link pid is still 0: the port is busy, but nobody is named.
        QCOMPARE(com.LastOpenError().holderPid, pid);
        if (holder == "live")
            QCOMPARE(ReadFile(lockFile), text);
        if (helper)
            Finish(*helper);
        if (format == u"fifo" || format == u"link") {
            QVERIFY2(com.LastOpenError().systemText.contains(QStringLiteral("not a lock file")),
                     qPrintable(com.LastOpenError().systemText));
            struct stat st {};
            // lstat looks at the link itself; stat would report on the file behind it and hide
            // that the link had been replaced.
            QCOMPARE(::lstat(QFile::encodeName(lockFile).constData(), &st), 0);
            QVERIFY(format == u"fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        }
        return;
    }
    // Taking over means more than opening: the file must now carry our PID, and go away on Close.
    QCOMPARE(SerialLockFilePid(lockFile), QCoreApplication::applicationPid());
    com.Close();
    QVERIFY(!QFile::exists(lockFile));
}

// Named through a link, the port is locked, and found locked, under the device's own name.
void TstPortSafety::linkedNameLocksTheDevice() {
    const QString path = m_sim.DevicePath();
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Maker_Adapter_1234-if00-port0"));
    QVERIFY(QFile::link(path, link));
    QCOMPARE(SerialDeviceRealPath(link), path);
    QCOMPARE(SerialDeviceRealPath(path), path);
    // A name that leads nowhere comes back as it was given, so a port that is unplugged can still
    // be named.
    QCOMPARE(SerialDeviceRealPath(QStringLiteral("/dev/ttyUSB-tolvar-gone")), QStringLiteral("/dev/ttyUSB-tolvar-gone"));

    auto holder = StartHelper(QStringLiteral("--idle"));
    QCOMPARE(Answer(*holder), QByteArray("held"));
    // The lock lies under the device's own name while the port is opened through the link, so it
    // is found only if the link is resolved first.
    WriteFile(SerialLockFilePath(path), LockText(QStringLiteral("hdb"), holder->processId()));
    CSerialCom com;
    QVERIFY(!OpenPort(com, link));
    QCOMPARE(com.LastOpenError().error, OpenError::Busy);
    QCOMPARE(com.LastOpenError().holderPid, holder->processId());
    Finish(*holder);
    // Clears the way for the second half, in which the hold is ours.
    QFile::remove(SerialLockFilePath(path));

    QVERIFY(OpenPort(com, link));
    auto probe = StartHelper(QStringLiteral("--probe"), path);
    QCOMPARE(Answer(*probe),
             QByteArray("flock=busy excl=1 lock=") + QByteArray::number(QCoreApplication::applicationPid()));
    Finish(*probe);
    // A lock under the link's name would go unseen by programs that use the device's own name.
    QVERIFY(!QFile::exists(SerialLockFilePath(link)));
    com.Close();
    QVERIFY(!QFile::exists(SerialLockFilePath(path)));
}

namespace {
// The hook takes no arguments, so the test passes the path and the PID in through these and reads
// the result from the last one.
QByteArray g_racerLock;
qint64 g_racerPid = 0;
bool g_racerGotIt = false;

// Another program taking the lock file the usual way, just before the serial library takes its own.
void RacingProgram() {
    // O_EXCL makes creating the file and finding it absent one step, so of two programs only one
    // can succeed. If our lock is already there, this fails and g_racerGotIt stays false.
    const int fd = ::open(g_racerLock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return;
    const QByteArray text = LockText(QStringLiteral("hdb"), g_racerPid);
    g_racerGotIt = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
}
} // namespace

// A lock another program takes after our checks is not mistaken for a stale one: it finds ours.
void TstPortSafety::lockTakenMeanwhileIsKept() {
    const QString path = m_sim.DevicePath();
    auto holder = StartHelper(QStringLiteral("--idle"));
    QCOMPARE(Answer(*holder), QByteArray("held"));
    g_racerLock = QFile::encodeName(SerialLockFilePath(path));
    // The PID of a living process, so the racer's lock would be a valid one if it got in.
    g_racerPid = holder->processId();
    g_racerGotIt = false;
    SetSerialOpenHookForTest(RacingProgram);
    CSerialCom com;
    const bool opened = OpenPort(com, path);
    // Taken out before the checks, because a failed one returns at once and would leave the hook
    // in place for later tests.
    SetSerialOpenHookForTest(nullptr);
    QVERIFY(opened);
    QVERIFY2(!g_racerGotIt, "both hold the port");
    QCOMPARE(SerialLockFilePid(SerialLockFilePath(path)), QCoreApplication::applicationPid());
    com.Close();
    Finish(*holder);
}

// SIGKILL is not among them, as no handler can run for it.
void TstPortSafety::abruptEndReleasesThePort_data() {
    QTest::addColumn<int>("signal"); // 0: exit() with the port still open
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGUSR1") << int(SIGUSR1);
    QTest::newRow("exit() without Close") << 0;
}

// A program that ends without closing leaves no lock file, flock or TIOCEXCL behind, when its
// signal handler releases the ports (or exit() does).
void TstPortSafety::abruptEndReleasesThePort() {
    QFETCH(int, signal);
    const QString path = m_sim.DevicePath();
    auto helper = StartHelper(QStringLiteral("--hold-then-end"), path);
    QCOMPARE(Answer(*helper), QByteArray("held"));
    auto probe = StartHelper(QStringLiteral("--probe"), path);
    // The hold is confirmed first; otherwise "free" afterwards would prove nothing.
    QCOMPARE(Answer(*probe), QByteArray("flock=busy excl=1 lock=") + QByteArray::number(helper->processId()));
    Finish(*probe);
    if (signal != 0)
        QCOMPARE(::kill(static_cast<pid_t>(helper->processId()), signal), 0);
    else
        helper->closeWriteChannel();
    QVERIFY(helper->waitForFinished(10000));
    // The handler ends by raising the same signal with its default action, and QProcess reports a
    // death by signal as a crash.
    QCOMPARE(helper->exitStatus(), signal != 0 ? QProcess::CrashExit : QProcess::NormalExit);

    probe = StartHelper(QStringLiteral("--probe"), path);
    QCOMPARE(Answer(*probe), QByteArray("flock=free excl=0 lock=0"));
    Finish(*probe);
    // The probe also prints lock=0 for a file without a readable number, so the file itself is
    // looked for as well.
    QVERIFY(!QFile::exists(SerialLockFilePath(path)));
    CSerialCom com;
    QVERIFY(OpenPort(com, path));
}

void TstPortSafety::outOfDescriptors_data() {
    QTest::addColumn<int>("spare");
    // Each further descriptor lets the open get a little further before it fails, so that the
    // clean-up is tried at different stages.
    for (int spare = 0; spare <= 6; ++spare)
        QTest::addRow("%d spare", spare) << spare;
}

// Wherever the descriptors run out, the open says so as itself, blames no holder, and leaves no
// lock file of ours behind.
void TstPortSafety::outOfDescriptors() {
    QFETCH(int, spare);
    const QString path = m_sim.DevicePath();
    struct rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit low = before;
    // A small limit keeps the filling below short; a limit that is already lower stays as it is.
    low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 256);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    // Opens until the system refuses, so that no descriptor is free whatever the process had open
    // before.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // Gives back exactly as many as the row asks for.
    for (int i = 0; i < spare && !taken.empty(); ++i) {
        ::close(taken.back());
        taken.pop_back();
    }
    CSerialCom com;
    const bool opened = OpenPort(com, path);
    // Results are only kept here. The checks wait until the descriptors and the limit are
    // restored, since a failed one would return at once and leave the process without them.
    const OpenFailure why = com.LastOpenError();
    com.Close();
    for (const int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);

    // With enough to spare the open succeeds, and then there is no error to judge.
    if (!opened) {
        QCOMPARE(why.error, OpenError::Other);
        QCOMPARE(why.systemText, QString::fromLocal8Bit(std::strerror(EMFILE)));
        QCOMPARE(why.holderPid, 0);
    }
    QVERIFY(!QFile::exists(SerialLockFilePath(path)));
    // The shortage leaves no lasting trace: the same port opens normally afterwards.
    CSerialCom again;
    QVERIFY(OpenPort(again, path));
}

namespace {
// An adapter's serial flags, as its driver would keep them.
class FakeAdapter : public ISerialFlags {
public:
    bool getOk = true;
    bool setOk = true;
    int flags = 0;
    QList<int> sets; // every value asked for, in order
    // The value is filled in even when the call reports failure, so an Open that ignored the
    // result would show by asking for a flag.
    bool Get(int, int& out) noexcept override {
        errno = ENOTTY;
        out = flags;
        return getOk;
    }
    bool Set(int, int value) noexcept override {
        // Noted before the refusal, so that a value the driver turns down still counts as asked
        // for.
        sets << value;
        errno = EPERM;
        if (setOk)
            flags = value;
        return setOk;
    }
};
} // namespace

void TstPortSafety::lowLatencyAskedAndRestored_data() {
    QTest::addColumn<bool>("getOk");
    QTest::addColumn<bool>("setOk");
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int>>("whileOpen"); // values set by Open
    // The full list from Open on, not just what Close added: {low, 0} is one value from each.
    QTest::addColumn<QList<int>>("afterClose");
    const int low = ASYNC_LOW_LATENCY;
    const int other = ASYNC_SKIP_TEST | ASYNC_SPD_HI;
    QTest::newRow("latency timer on") << true << true << 0 << QList<int>{low} << QList<int>{low, 0};
    // The new flag is added to the old ones and these are written back whole; writing low alone
    // would drop the adapter's other settings.
    QTest::newRow("other flags kept") << true << true << other << QList<int>{other | low}
                                      << QList<int>{other | low, other};
    // Nothing was changed, so nothing is given back: clearing the flag on Close would lose a
    // setting that was there before.
    QTest::newRow("low latency already") << true << true << (other | low) << QList<int>{} << QList<int>{};
    QTest::newRow("no serial flags (pty, UART)") << false << true << 0 << QList<int>{} << QList<int>{};
    // The request failed, so there is nothing to undo and no second call.
    QTest::newRow("driver refuses") << true << false << 0 << QList<int>{low} << QList<int>{low};
}

// Open asks the adapter for low latency and Close gives back what it had; a driver without the
// flag, or one that refuses, still opens.
void TstPortSafety::lowLatencyAskedAndRestored() {
    QFETCH(bool, getOk);
    QFETCH(bool, setOk);
    QFETCH(int, before);
    QFETCH(QList<int>, whileOpen);
    QFETCH(QList<int>, afterClose);
    FakeAdapter adapter;
    adapter.getOk = getOk;
    adapter.setOk = setOk;
    adapter.flags = before;
    ISerialFlags* previous = SetSerialFlags(&adapter);
    CSerialCom com;
    const bool opened = OpenPort(com, m_sim.DevicePath());
    // A copy, taken before Close adds its own value to the list.
    const QList<int> setByOpen = adapter.sets;
    com.Close();
    // Put back before the checks, since the adapter is a local variable and must not stay
    // installed after a failed one returns. Close comes first because it still needs the adapter.
    SetSerialFlags(previous);
    QVERIFY(opened);
    QCOMPARE(setByOpen, whileOpen);
    QCOMPARE(adapter.sets, afterClose);
    QCOMPARE(adapter.flags, before);
}

namespace {
// Runs as a signal handler. The ports are released first; then the default action is restored and
// the signal raised again, so that the parent sees which signal ended the process.
void ReleaseAndDie(int signal) {
    ReleaseHeldSerialPorts();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Fills the (empty) lock file `path` with our PID once our parent starts to claim it.
int WriteLockOnClaim(const char* path) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const QByteArray lock(path);
    // The watch is on the folder, as the claim appears there as a new file: everything before the
    // last slash of the lock's path.
    if (watch < 0 || ::inotify_add_watch(watch, lock.left(lock.lastIndexOf('/')).constData(), IN_CREATE) < 0)
        return 2;
    // Printed once the watch is set. endl also flushes, without which the line would sit in the
    // buffer while the parent waits.
    std::cout << "held" << std::endl;
    // The claim's name must hold our parent's PID. The dot at the end keeps PID 12 from matching a
    // file of PID 123.
    const QByteArray claim = "LTMP." + QByteArray::number(::getppid()) + '.';
    // Waits on stdin too: when the parent closes it, the poll reports it and the loop ends.
    pollfd fds[2] = {{watch, POLLIN, 0}, {0, POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && fds[1].revents == 0) {
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        // One read can bring several events, each followed by a name of its own length. If the
        // read fails, n is -1 and the loop does not start.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && QByteArray(event->name).startsWith(claim)) {
                const QByteArray text = LockText(QStringLiteral("hdb"), ::getpid());
                // Opened without O_CREAT, so it fills the empty file that is there and does not
                // lay a new one if it is gone.
                const int fd = ::open(path, O_WRONLY);
                if (fd < 0 || ::write(fd, text.constData(), static_cast<size_t>(text.size())) != text.size())
                    return 3;
                ::close(fd);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    std::string line;
    // Stays alive after writing, because the PID in the lock must be that of a living process
    // until the parent has made its checks.
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

// Helper modes: hold the port in one way until stdin closes, or report what we see.
int Helper(const std::string& mode, const char* path) {
    if (mode == "--write-lock-on-claim")
        return WriteLockOnClaim(path);
    if (mode == "--hold-then-end") {
        // Opened and never closed: the signal handler or exit() gives the port back.
        for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
            ::signal(s, ReleaseAndDie);
        auto* com = new CSerialCom;
        if (!OpenPort(*com, QString::fromLocal8Bit(path)))
            return 2;
        std::cout << "held" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        // std::exit runs the exit handlers but does not unwind this function, so no local object
        // closes the port on the way.
        std::exit(0);
    }
    if (mode == "--probe") {
        const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
        int excl = 0;
        bool busy = false;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &excl);
            // Tries the lock without waiting. If it was free we now hold it ourselves, until the
            // process ends right after the report.
            busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        } else if (errno == EBUSY) {
            // Not root: the exclusive terminal refuses us, so the flock is looked up instead.
            excl = 1;
            busy = FlockListed(path);
        } else {
            return 2;
        }
        QFile lock(SerialLockFilePath(QString::fromLocal8Bit(path)));
        // A file that is absent, or whose first line is no number, gives 0.
        const qint64 pid = lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
        std::cout << "flock=" << (busy ? "busy" : "free") << " excl=" << excl << " lock=" << pid << std::endl;
        return 0;
    }
    if (mode == "--open-as-nobody") {
        // The order matters: once the user is changed, the process no longer has the right to
        // change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        CSerialCom com;
        OpenPort(com, QString::fromLocal8Bit(path));
        std::cout << int(com.LastOpenError().error) << ' '
                  << QString(com.LastOpenError().systemText).replace(' ', '_').toStdString() << std::endl;
        return 0;
    }
    // Stays -1 for --idle, which opens nothing and is there for its PID.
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
        // The flag belongs to the terminal and can outlast this descriptor while the simulator
        // keeps the other end open, so it is cleared before the close.
        if (mode == "--hold-excl")
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    return 0;
}
} // namespace

// Written out instead of a Qt Test macro, because the helper modes must be recognised before Qt
// Test reads the arguments and rejects them as unknown options.
int main(int argc, char** argv) {
    const std::string first = argc >= 2 ? argv[1] : "";
    if (first == "--idle" || first == "--hold-flock" || first == "--hold-excl" || first == "--probe" ||
        first == "--open-as-nobody" || first == "--write-lock-on-claim" || first == "--hold-then-end") {
        QCoreApplication app(argc, argv);
        return Helper(first, argc >= 3 ? argv[2] : "");
    }
    QCoreApplication app(argc, argv);
    TstPortSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_port_safety.moc"
