// How tolvarctl's runs end, through the real binary against simulated modules: a save that fails
// says so and keeps the read, a signal before the frame sends nothing, every ending releases the
// ports, and a reply that trickles in meets a deadline.
#include "Batch.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Profile.h"
#include "RunCtl.h"
#include "SerialCom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = CtlResult;

Result Run(const QStringList& args) {
    return RunCtl(args);
}

// Faults are set before the module starts, so they hold from the first exchange. Returns null when
// it does not start, which each test has to check.
std::unique_ptr<CModuleSim> Sim(const SimFaults& faults = {}) {
    auto sim = std::make_unique<CModuleSim>();
    sim->SetFaults(faults);
    if (!sim->Start(/*paced=*/false))
        return nullptr;
    return sim;
}

// A module that takes a frame and never answers, which keeps the command waiting on that port for
// as long as a test needs.
SimFaults Silent() {
    SimFaults f;
    f.silent = true;
    return f;
}

// Waits until standard error shows `line`, collecting what came.
bool WaitForErr(QProcess& p, QByteArray& err, const QByteArray& line) {
    // Woken by standard error itself, not by the end of each second's wait.
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer deadline;
    deadline.start();
    while (!err.contains(line) && deadline.elapsed() < 30000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    err += p.readAllStandardError();
    return err.contains(line);
}

// A pipe for a child's standard output or error, read here with poll.
struct Pipe {
    // -1 stands for closed or never opened. It lets both close methods be called again, by a test
    // and then by the destructor, without closing a descriptor that has since been reused.
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these descriptors out of the program the child becomes. Only its
        // dup2 copies remain there, so closing the read end here really leaves the child without a
        // reader.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    // A copy would close the same descriptors a second time.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ok() const { return read >= 0; }
    void CloseRead() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    // Has to be called once the child is running. While this process holds a write end itself,
    // ReadUntil never sees the end of the output.
    void CloseWrite() {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    // Collects into `data` until it holds `line` (or, for an empty line, to the end); false when
    // 30 s pass or the writer closes first.
    bool ReadUntil(QByteArray& data, const QByteArray& line) {
        QElapsedTimer deadline;
        deadline.start();
        // An empty line is contained in any data, so it needs a test of its own to mean "read to
        // the end".
        while (line.isEmpty() || !data.contains(line)) {
            // The 30 s cover the whole call, not each piece: when data comes after 12 s, the next
            // wait gets at most 18 s.
            const qint64 left = 30000 - deadline.elapsed();
            pollfd fd{read, POLLIN, 0};
            // The remaining time is tested first because poll takes a negative timeout as waiting
            // without limit.
            if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::read(read, chunk, sizeof chunk);
            if (n <= 0)
                return line.isEmpty();
            data.append(chunk, n);
        }
        return true;
    }
};

// A small tmpfs of our own, for a full or a read-only filesystem; needs root.
class Mount {
public:
    Mount(const QString& dir, const QByteArray& options) : m_dir(QFile::encodeName(dir)) {
        // Without root no mount is tried and ok() stays false, which the tests take as a reason to
        // skip.
        m_ok = ::geteuid() == 0 &&
               ::mount("tolvar-test", m_dir.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~Mount() {
        // Only a mount made here is undone. The lazy form detaches it at once even if something
        // still has a file open on it.
        if (m_ok)
            ::umount2(m_dir.constData(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }

private:
    QByteArray m_dir;
    bool m_ok = false;
};

// Fills the filesystem of `dir` until it refuses another byte.
bool Fill(const QString& dir) {
    QFile filler(QDir(dir).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(512, 'x');
    // The flush is what finds the disk full: without it a write would only land in QFile's buffer
    // and seem to succeed.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // Bytes a page can still take would let a small save through.
    const QByteArray byte(1, 'x');
    // If not even this file can be created, no room is left and the goal is reached.
    QFile extra(QDir(dir).filePath(QStringLiteral("filler2")));
    if (!extra.open(QIODevice::WriteOnly))
        return true;
    while (extra.write(byte) == 1 && extra.flush()) {
    }
    return true;
}

} // namespace

// Each test starts modules of its own with the faults it needs, so counts of writes and reads
// begin at zero and no test sees another's traffic.
class TstEndings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void failedSaveKeepsTheRead_data();
    void failedSaveKeepsTheRead();
    void unsaveableTargetTouchesNoPort_data();
    void unsaveableTargetTouchesNoPort();
    void signalWhileProfileAwaitedSendsNothing_data();
    void signalWhileProfileAwaitedSendsNothing();
    void everyEndingReleasesThePorts_data();
    void everyEndingReleasesThePorts();
    void tricklingReplyMeetsTheDeadline_data();
    void tricklingReplyMeetsTheDeadline();
    void eachPortHasItsOwnDeadline();
    void eachExchangeHasItsOwnDeadline();
    void timeoutOption_data();
    void timeoutOption();

private:
    QString Profile();
    QTemporaryDir m_dir;
};

void TstEndings::initTestCase() {
    QVERIFY(m_dir.isValid());
}

// Writes the default profile to the same path on every call and returns that path, or an empty
// string when the file could not be written.
QString TstEndings::Profile() {
    const QString path = m_dir.filePath(QStringLiteral("p.json"));
    QFile file(path);
    const QByteArray text = profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return {};
    return path;
}

void TstEndings::failedSaveKeepsTheRead_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("json");
    // On Linux this device accepts an open and fails each write with "No space left on device", so
    // this row needs no root.
    QTest::newRow("/dev/full") << "/dev/full" << false;
    QTest::newRow("full filesystem, existing file") << "tmpfs" << false;
    QTest::newRow("full filesystem, --json") << "tmpfs" << true;
}

void TstEndings::failedSaveKeepsTheRead() {
    QFETCH(QString, where);
    QFETCH(bool, json);
    SimFaults faults;
    auto sim = Sim(faults);
    QVERIFY(sim);
    QTemporaryDir dir;
    // Declared after the directory and so destroyed before it: the tmpfs is detached first, and
    // then the directory under it can be removed.
    std::unique_ptr<Mount> mount;
    QString target = where;
    const QByteArray old = "the previous profile\n";
    if (where == u"tmpfs") {
        mount = std::make_unique<Mount>(dir.path(), "size=16k");
        if (!mount->ok())
            QSKIP("mounting a tmpfs needs root");
        target = dir.filePath(QStringLiteral("saved.json"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        // The old file is written first and the rest of the 16 KiB filled after it, so a save
        // finds no room, whether it writes in place or to a second file beside it.
        QVERIFY(Fill(dir.path()));
    }

    QStringList args{"read", "-o", target, sim->DevicePath()};
    if (json)
        args.insert(1, QStringLiteral("--json"));
    const Result r = Run(args);
    QVERIFY2(r.code == 1, qPrintable(Describe(r)));
    QVERIFY2(!r.err.contains(QStringLiteral("profile saved")), qPrintable(Describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("cannot save %1: No space left on device").arg(target)),
             qPrintable(Describe(r)));
    // The read is not lost: the profile is on standard output, whole and once.
    QJsonParseError error{};
    // Printed as JSON even in the rows without --json, in place of the table. A second copy or
    // text behind the document would be a parse error.
    const QJsonObject printed = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(printed.value(QStringLiteral("payload")).toString(),
             ModuleConfig::FromPayload(sim->Payload()).PayloadHex());
    // The failed save must leave the old file as it was. Listing hidden files too would reveal a
    // temporary file left beside it.
    if (mount) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, (QStringList{"filler", "filler2", "saved.json"}));
    }
}

// Targets are relative to a fresh directory. The prefixes "ro/" and "shared/" also tell the test
// which surroundings to build.
void TstEndings::unsaveableTargetTouchesNoPort_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("why");
    QTest::newRow("no such folder") << "missing/p.json"
                                    << "no folder";
    QTest::newRow("a folder") << "."
                              << "is a folder";
    QTest::newRow("read-only filesystem") << "ro/p.json"
                                          << "cannot write in";
    // Laid in a shared folder for a program run as root.
    QTest::newRow("another user's link in a shared folder")
        << "shared/link"
        << "is a link of nobody (uid 65534) in the shared folder";
    QTest::newRow("another user's file in a shared folder") << "shared/file"
                                                            << "belongs to nobody (uid 65534)";
    QTest::newRow("a FIFO in a shared folder") << "shared/fifo"
                                               << "anyone may plant one there";
}

void TstEndings::unsaveableTargetTouchesNoPort() {
    QFETCH(QString, target);
    QFETCH(QString, why);
    auto sim = Sim();
    QVERIFY(sim);
    QTemporaryDir dir;
    std::unique_ptr<Mount> mount;
    if (target.startsWith(u"ro/")) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ro")));
        mount = std::make_unique<Mount>(dir.filePath(QStringLiteral("ro")), "size=16k,ro");
        if (!mount->ok())
            QSKIP("mounting a tmpfs needs root");
    }
    const QString path = dir.filePath(target);
    // Where the planted link points. The file does not exist, and its absence at the end proves
    // that the link was not followed.
    const QString victim = dir.filePath(QStringLiteral("victim"));
    if (target.startsWith(u"shared/")) {
        const QByteArray shared = QFile::encodeName(dir.filePath(QStringLiteral("shared")));
        // The umask limits the mode given to mkdir but not the one given to chmod, so the second
        // call is what makes the folder writable for everyone with the sticky bit, as /tmp is.
        QVERIFY(::mkdir(shared.constData(), 0700) == 0 && ::chmod(shared.constData(), 01777) == 0);
        const QByteArray name = QFile::encodeName(path);
        if (target == u"shared/fifo") {
            QVERIFY(::mkfifo(name.constData(), 0666) == 0);
        } else {
            if (::geteuid() != 0)
                QSKIP("laying another user's link or file needs root");
            if (target == u"shared/link") {
                QVERIFY(QFile::link(victim, path));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
            // Changes the owner of the link itself. Following it would fail, because the victim
            // does not exist.
            QVERIFY(::lchown(name.constData(), 65534, 65534) == 0);
        }
    }
    const Result r = Run({"read", "-o", path, sim->DevicePath()});
    // Code 2 marks a refusal before any work, unlike the 1 of a save that fails after the read.
    // The module has therefore seen no read request and nothing is printed.
    QVERIFY2(r.code == 2, qPrintable(Describe(r)));
    QVERIFY2(r.err.contains(why), qPrintable(Describe(r)));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(sim->ReadRequests(), 0);
    QVERIFY(!QFile::exists(victim));
}

void TstEndings::signalWhileProfileAwaitedSendsNothing_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    // The codes follow the shell's custom of 128 plus the signal number: 2 for SIGINT gives 130,
    // 15 for SIGTERM 143 and 1 for SIGHUP 129.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

void TstEndings::signalWhileProfileAwaitedSendsNothing() {
    QFETCH(int, signal);
    QFETCH(int, code);
    auto sim = Sim();
    QVERIFY(sim);
    QProcess p;
    p.start(QStringLiteral(TOLVARCTL_BIN), {"write", "-", sim->DevicePath()});
    QVERIFY(p.waitForStarted());
    QByteArray err;
    // The signal must hit the command while it waits for its input, so the test waits for the
    // message that says so. A fixed pause could fire before that point.
    QVERIFY2(WaitForErr(p, err, "reading the profile from standard input"), err.constData());
    ::kill(static_cast<pid_t>(p.processId()), signal);
    // A profile that comes after the signal is not written.
    p.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    // The process has to end by itself with the code, not be killed by the signal, which QProcess
    // would report as a crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
    QCOMPARE(sim->Writes() + sim->ReadRequests(), 0);
}

void TstEndings::everyEndingReleasesThePorts_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("closed"); // 0 none, 1 standard output, 2 standard error
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("summary");
    // The markers are filled in by the test, which knows the device paths only after its modules
    // have started.
    const QString interrupted =
        QStringLiteral("interrupted: written %1; sent, not confirmed %2; not written none");
    QTest::newRow("SIGINT") << int(SIGINT) << 0 << 130 << interrupted;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 0 << 143 << interrupted;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 0 << 129 << interrupted;
    // Closed output ends nothing: the silent ports run on to their deadline, kept short here.
    QTest::newRow("standard error closed") << 0 << 2 << 1 << "1 of 4 written";
    // The summary would go to the closed pipe, so there is none to compare.
    QTest::newRow("standard output closed") << 0 << 1 << 1 << "";
}

void TstEndings::everyEndingReleasesThePorts() {
    QFETCH(int, signal);
    QFETCH(int, closed);
    QFETCH(int, code);
    QFETCH(QString, summary);
    auto good = Sim();
    std::vector<std::unique_ptr<CModuleSim>> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(Sim(Silent()));
    QVERIFY(good && silent[0] && silent[1] && silent[2]);
    QStringList ports{good->DevicePath()};
    QStringList silentPorts;
    for (const auto& s : silent)
        silentPorts << s->DevicePath();
    ports += silentPorts;
    const QString profilePath = Profile();

    // Pipes of our own: closing QProcess's read channel only stops it reading, the child
    // would never see a reader go away.
    Pipe out, err;
    QVERIFY(out.ok() && err.ok());
    QProcess p;
    p.setChildProcessModifier([&out, &err] {
        ::dup2(out.write, STDOUT_FILENO);
        ::dup2(err.write, STDERR_FILENO);
    });
    const QStringList deadline = signal == 0 ? QStringList{"--timeout", "0.5"} : QStringList{};
    p.start(QStringLiteral(TOLVARCTL_BIN), QStringList{"write"} + deadline + QStringList{profilePath} + ports);
    QVERIFY(p.waitForStarted());
    out.CloseWrite();
    err.CloseWrite();
    // The good port is done and every silent one holds the frame: each waits for its reply now.
    QByteArray progress;
    QVERIFY2(err.ReadUntil(progress, "] " + good->DevicePath().toUtf8() + " done"), progress.constData());
    for (const auto& s : silent)
        QTRY_COMPARE_WITH_TIMEOUT(s->Writes(), 1, 30000);
    QVERIFY(p.state() == QProcess::Running);
    for (const QString& port : silentPorts)
        QVERIFY2(QFile::exists(SerialLockFilePath(port)), qPrintable(port));

    if (signal != 0)
        ::kill(static_cast<pid_t>(p.processId()), signal);
    else
        (closed == 1 ? out : err).CloseRead();
    QByteArray printed;
    if (closed != 1)
        out.ReadUntil(printed, {}); // to the end: the process is gone once its output closes
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
    if (!summary.isEmpty()) {
        const QString expected =
            summary.contains(u'%') ? summary.arg(good->DevicePath(), silentPorts.join(u' ')) : summary;
        QVERIFY2(printed.contains(expected.toUtf8()), printed.constData());
    }

    for (const QString& port : ports) {
        QVERIFY2(!QFile::exists(SerialLockFilePath(port)), qPrintable(SerialLockFilePath(port)));
        const int fd =
            ::open(QFile::encodeName(port).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        QVERIFY2(fd >= 0, qPrintable(port));
        int exclusive = -1;
        const bool asked = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
        const bool flockFree = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        QVERIFY2(flockFree, qPrintable(port));
        QVERIFY(asked);
        QVERIFY2(exclusive == 0, qPrintable(port));
    }
}

void TstEndings::tricklingReplyMeetsTheDeadline_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    // 2.9 s a byte stays inside the 3-second window each time, and takes over two minutes in all.
    QTest::newRow("byte by byte, --timeout 2")
        << QStringList{"--timeout", "2"} << 1 << 2900 << 1 << "bytes by the 2 s deadline";
    // Pauses well inside the window and a reply inside the deadline: read as before.
    QTest::newRow("in pieces, in time") << QStringList{"--timeout", "30"} << 8 << 300 << 0 << "";
}

void TstEndings::tricklingReplyMeetsTheDeadline() {
    QFETCH(QStringList, options);
    QFETCH(int, chunk);
    QFETCH(int, pauseMs);
    QFETCH(int, code);
    QFETCH(QString, err);
    SimFaults faults;
    faults.chunkSize = chunk;
    faults.chunkPauseMs = pauseMs;
    auto sim = Sim(faults);
    QVERIFY(sim);
    const Result r = Run(QStringList{"read"} + options + QStringList{sim->DevicePath()});
    QVERIFY2(r.code == code, qPrintable(Describe(r)));
    QVERIFY2(r.err.contains(err), qPrintable(Describe(r)));
    // The number of bytes that made it depends on timing, so the rows check only the text around
    // it.
    if (code != 0)
        QVERIFY2(r.err.contains(QStringLiteral(": module too slow: ")), qPrintable(Describe(r)));
}

// One port's deadline fails that port alone; a signal-free batch runs on for the others.
void TstEndings::eachPortHasItsOwnDeadline() {
    SimFaults trickle;
    trickle.chunkSize = 1;
    trickle.chunkPauseMs = 250; // inside the silence window, 10 s for the reply
    auto slow = Sim(trickle);
    auto good = Sim();
    QVERIFY(slow && good);
    const QList<PortOutcome> outcomes =
        WritePorts({slow->DevicePath(), good->DevicePath()}, ModuleConfig{}, BatchStop{nullptr, 500});
    QCOMPARE(outcomes.size(), 2);
    QCOMPARE(outcomes[0].cause, Verdict::TooSlow);
    QVERIFY(outcomes[0].sent);
    QCOMPARE(
        CauseText(outcomes[0]),
        QStringLiteral("module too slow: %1 of 43 bytes by the 0.5 s deadline").arg(outcomes[0].received));
    QCOMPARE(outcomes[1].cause, Verdict::Ok);
}

// A write read back is two exchanges, each with the whole deadline: a write that overruns it is
// too slow, not written, even though the pair would have fitted in twice the time.
void TstEndings::eachExchangeHasItsOwnDeadline() {
    SimFaults trickle;
    trickle.chunkSize = 8;
    trickle.chunkPauseMs = 200; // six pieces: each reply takes 1 s
    auto slow = Sim(trickle);
    QVERIFY(slow);
    const QList<PortOutcome> outcomes =
        WriteAndReadBackPorts({slow->DevicePath()}, ModuleConfig{}, BatchStop{nullptr, 700});
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].cause, Verdict::TooSlow);
    QVERIFY(outcomes[0].sent);
    QVERIFY(!outcomes[0].readBack);
    QCOMPARE(CauseText(outcomes[0]),
             QStringLiteral("module too slow: %1 of 43 bytes by the 0.7 s deadline").arg(outcomes[0].received));
}

void TstEndings::timeoutOption_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // Zero is refused like a word that is not a number, not taken to mean no deadline.
    QTest::newRow("zero") << QStringList{"read", "--timeout", "0", "/dev/null"} << "--timeout needs SECONDS";
    QTest::newRow("not a number") << QStringList{"write", "--timeout", "ten", "p", "q"}
                                  << "--timeout needs SECONDS";
    QTest::newRow("missing") << QStringList{"find", "--timeout"} << "missing value after '--timeout'";
    // show talks to no port, so it does not know the option at all. The names "p" and "q" in these
    // rows belong to no file: the options are checked before anything is opened.
    QTest::newRow("no port to time") << QStringList{"show", "--timeout", "3", "p"}
                                     << "unknown option '--timeout'";
}

void TstEndings::timeoutOption() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Result r = Run(args);
    QVERIFY2(r.code == 2, qPrintable(Describe(r)));
    QVERIFY2(r.err.contains(err), qPrintable(Describe(r)));
}

QTEST_GUILESS_MAIN(TstEndings)
#include "tst_endings.moc"
