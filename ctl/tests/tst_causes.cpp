// Every way an exchange with a simulated module ends reaches the window's designed message box and
// the command line's English line through the same cause; and open failures read in English.
#include "Batch.h"
#include "ConfigExchange.h"
#include "ModuleSim.h"
#include "OpenAdvice.h"
#include "Payload.h"

#include <QtTest>

#include <cstring>
#include <functional>
#include <iostream>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test stores table cells by meta type, so a type used in addColumn and QFETCH has to be known
// to Qt's type system. The macro must stand at global scope, before the first use.
Q_DECLARE_METATYPE(OpenFailure)
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Cause)
Q_DECLARE_METATYPE(SimFaults)

class TstCauses : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: it calls simulatorFaults_data() once to fill a table, then
    // simulatorFaults() once per row. Renaming one of a pair without the other breaks the link.
    void simulatorFaults_data();
    void simulatorFaults();
    void portsThatDoNotOpen_data();
    void portsThatDoNotOpen();
    void fixForTheDevice_data();
    void fixForTheDevice();
    void mismatchIsTheCommandLines();
    void openFailureInEnglish_data();
    void openFailureInEnglish();
};

namespace {

const QString kNotice = QStringLiteral("友情提示");
const QString kSuccess = QStringLiteral("成功提示");
// Expected for three different ends of a read: silence, a short reply and a port that does not
// open. The text alone cannot tell them apart, so the tests compare the cause as well.
const QString kReadFailed = QStringLiteral("获取设备数据错误，请检查设备是否正确连接");
// Expected for a short reply, a wrong start and a wrong checksum after a write. The checksum row
// differs from the other two only in its icon.
const QString kWriteBad = QStringLiteral("数据写入后返回的数据不正确，请检查设备是否正确连接");

// The window's exchange; with no pages a write sends the default configuration. Its windows are
// shortened, a read's still shorter than a write's: what is checked here is the words.
Outcome Exchange(Operation op, const QString& port) {
    // Exchange is taken by value, so the shorter window changes only this copy. mustSend tells a
    // write from a read: 600 ms of silence ends the first, 300 ms the second.
    const ExchangeRun shortened = [](PortExchange x) {
        x.silenceMs = x.mustSend ? 600 : 300;
        // One exchange goes in, so the first result is the only one wanted; its `first` is the
        // Outcome.
        return RunExchanges({x}).value(0).first;
    };
    // Both forms get the same runner. The write's Outcome comes wrapped, and value() counts on
    // there being one.
    return op == Operation::Read ? ReadPages(port, {}, shortened) : WritePages(port, {}, shortened).value();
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
    // No fault is set here. The four below set one member each, so a row's outcome can be traced
    // to a single fault.
    SimFaults none;
    SimFaults silent;
    silent.silent = true;
    SimFaults cut;
    // The reply stops after 20 bytes, which is where the "20 of 43 bytes" in the expected lines
    // comes from.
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
    // Not one byte arrives, so this is NoReply and not a short reply of 0 bytes. The box is the
    // same as in the next row; only cause and line differ.
    QTest::newRow("read silent") << silent << R << Cause::NoReply
                                 << Message{kReadFailed, kNotice, MsgIcon::Error}
                                 << QStringLiteral("no reply (is a module connected and powered?)");
    QTest::newRow("read cut") << cut << R << Cause::ShortReply
                              << Message{kReadFailed, kNotice, MsgIcon::Error}
                              << QStringLiteral("short reply: 20 of 43 bytes");
    // A reply of full length that is not from the right kind of device gets its own read text and
    // a milder icon than silence does.
    QTest::newRow("read magic") << magic << R << Cause::BadMagic
                                << Message{QStringLiteral("错误的命令，请检查设备是否正确连接"), kNotice,
                                           MsgIcon::Exclamation}
                                << magicLine;
    QTest::newRow("read crc") << crc << R << Cause::BadCrc
                              << Message{QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接"),
                                         kNotice, MsgIcon::Exclamation}
                              << crcLine;
    QTest::newRow("write ok") << none << W << Cause::Ok
                              << Message{QStringLiteral("写入配置到设备成功完成"), kSuccess, MsgIcon::None}
                              << QStringLiteral("ok");
    // The same fault as "read cut" gives the same line but another box: a write has its own text,
    // with Exclamation where a read has Error.
    QTest::newRow("write cut") << cut << W << Cause::ShortReply
                               << Message{kWriteBad, kNotice, MsgIcon::Exclamation}
                               << QStringLiteral("short reply: 20 of 43 bytes");
    QTest::newRow("write magic") << magic << W << Cause::BadMagic
                                 << Message{kWriteBad, kNotice, MsgIcon::Exclamation} << magicLine;
    // Same text as the two rows above, but with the Error icon, so comparing the whole Message
    // matters here.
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
    // Faults are set before Start, so they are in place for the first request.
    sim.SetFaults(faults);
    QVERIFY(sim.Start(false));
    const Outcome o = Exchange(op, sim.DevicePath());
    QCOMPARE(o.cause, cause);
    // MessageFor returns an optional. Wrapping the expected value lets "no box at all" fail the
    // comparison instead of being dereferenced.
    QCOMPARE(MessageFor(op, o), std::optional<Message>(window));
    // The same Outcome is converted to the command line's form, so one exchange checks both
    // wordings.
    QCOMPARE(CauseText(ToPortOutcome(sim.DevicePath(), o)), line);
}

namespace {
// Serves as group id and as user id in BecomeNobody.
constexpr uid_t kNobody = 65534;

// Becomes another user, with no groups beyond its own: a user outside dialout.
bool BecomeNobody() {
    // The order matters: setgroups and setgid need root's rights, which setuid gives up for good,
    // so setuid comes last. The empty group list drops memberships inherited from root. There is
    // no way back, so call this only in a process that has nothing else to do as root.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// What the window and tolvarctl say about `port`: the read box's informative text and detail (the
// window's write box says the same), and tolvarctl's line.
struct Told {
    QString informative;
    QString detail;
    // Left empty by OpenAsTheWindowDoes; Tell fills it from tolvarctl's output.
    QString line;
};

// Opens the port twice, once for a read and once for a write, and insists that both boxes give the
// same informative text. Only then is the read box's wording enough to speak for both.
Told OpenAsTheWindowDoes(const QString& port) {
    const Outcome o = Exchange(Operation::Read, port);
    const Message read = *MessageFor(Operation::Read, o);
    const Message write = *MessageFor(Operation::Write, Exchange(Operation::Write, port));
    // On any deviation a marker text is returned instead of a test failure. It also travels
    // through the child's standard output, and the caller's comparison then fails and shows it.
    if (o.cause != Cause::OpenFailed || read.text != kReadFailed || write.informative != read.informative ||
        write.text != QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"))
        return {QStringLiteral("(not the designed open failure)"), {}, {}};
    return {read.informative, read.detail, {}};
}

// As root, the checks that need a normal user run in a child that becomes one.
Told Tell(const QString& port, bool asUser) {
    Told told;
    // Only root can change user. Without root the test already runs as a normal user and asks
    // directly in its own process.
    if (asUser && ::geteuid() == 0) {
        QProcess child;
        // The child is this same binary; main recognises the flag and prints two lines instead of
        // running tests.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--tell-as-nobody"), port});
        if (!child.waitForFinished(60000))
            return {};
        // value() gives an empty string for a line that is not there, so a child that failed early
        // makes the caller's comparisons fail and does not crash it.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        told.informative = lines.value(0);
        told.detail = lines.value(1);
    } else {
        told = OpenAsTheWindowDoes(port);
    }
    QProcess ctl;
    QString program = QStringLiteral(TOLVARCTL_BIN);
    // nobody may not pass a private folder above the build (a checkout in /root): it runs a copy.
    QTemporaryDir reachable;
    if (asUser && ::geteuid() == 0) {
        const QString copy = reachable.filePath(QStringLiteral("tolvarctl"));
        // QTemporaryDir makes its folder for the owner alone. Mode 0755 lets the other user enter
        // it and run the copy. The folder is removed when Tell returns, after the wait below.
        if (!QFile::copy(program, copy) || ::chmod(QFile::encodeName(reachable.path()).constData(), 0755) != 0)
            return {};
        program = copy;
        // The modifier runs in the forked child before the program starts, so this process stays
        // root. _exit skips the exit handlers and buffers copied from the parent.
        ctl.setChildProcessModifier([] {
            if (!BecomeNobody())
                ::_exit(99);
        });
    }
    ctl.start(program, {QStringLiteral("read"), port});
    // After its "reading PORT" line.
    if (ctl.waitForFinished(60000))
        told.line = QString::fromUtf8(ctl.readAllStandardError()).trimmed().section(u'\n', -1);
    // If tolvarctl does not finish in time, the line stays empty and the caller's startsWith check
    // fails.
    return told;
}

// A character device of the tty class with exactly this owner, group and mode, or empty.
QString ExistingDevice(const QStringList& candidates, uid_t owner, const char* group, mode_t mode) {
    // Null when the system has no such group; the loop then accepts no candidate and the result is
    // empty.
    const struct group* g = ::getgrnam(group);
    for (const QString& path : candidates) {
        struct stat st {};
        // Masking with 07777 compares the permission bits together with setuid, setgid and sticky,
        // without the file type. The access() test in the same condition demands that this user
        // really is refused: a member of dialout would open a 0660 device, and the row would prove
        // nothing.
        if (g != nullptr && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_uid == owner && st.st_gid == g->gr_gid && (st.st_mode & 07777) == mode &&
            ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0)
            return path;
    }
    return {};
}
} // namespace

void TstCauses::portsThatDoNotOpen_data() {
    QTest::addColumn<QString>("port"); // "held", "0600" and "dialout" are made below
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<QString>("line");
    QTest::newRow("missing device") << "/dev/tolvar-no-such-port" << false << "设备不存在（已拔出？）"
                                    << "cannot open: no such device (unplugged?); system: ";
    // %1 and %2 are filled in by the test, since the holder is the test process and its PID is
    // known only at run time.
    QTest::newRow("held by another program")
        << "held" << false << "串口正被其他程序占用：%1（PID %2）"
        << "cannot open: busy: another program holds it (%1, PID %2); system: ";
    // The expected line ends at "system: " because the words after it are the system's. The test
    // checks only that some follow.
    QTest::newRow("mode 0600, as a user") << "0600" << true << "没有打开串口的权限。只有 root 可以打开它。"
                                          << "cannot open: no permission: only root may open it; system: ";
    QTest::newRow("group dialout, as a user outside it")
        << "dialout" << true
        << "没有打开串口的权限。请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），然后重新登录。"
        << "cannot open: no permission: join the dialout group (sudo usermod -aG dialout $USER) and log in "
           "again; "
           "system: ";
    // It is a character device that opens without trouble but is no terminal, so the refusal comes
    // from the check after opening.
    QTest::newRow("/dev/null") << "/dev/null" << false << "不是串口"
                               << "cannot open: not a serial port; system: ";
}

// A port that does not open says why and what to do, in the box's visible text and in
// tolvarctl's line; the box's details keep the system's own words.
void TstCauses::portsThatDoNotOpen() {
    QFETCH(QString, port);
    QFETCH(bool, asUser);
    QFETCH(QString, informative);
    QFETCH(QString, line);
    // Started for every row, also those that name another device, so the last check can ask it for
    // its request count.
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    // Declared at function level so that the port is still held while Tell runs.
    CSerialCom holder;
    const bool root = ::geteuid() == 0;
    if (port == "held") {
        port = sim.DevicePath();
        holder.m_strPort = port;
        holder.m_line = kLine9600_8N1;
        QVERIFY(holder.Open());
        const QString program = ProgramOfPid(QCoreApplication::applicationPid());
        // The first arg() fills %1 with the program, the second fills %2 with the PID.
        informative = informative.arg(program).arg(QCoreApplication::applicationPid());
        line = line.arg(program).arg(QCoreApplication::applicationPid());
    } else if (port == "0600" || port == "dialout") {
        const bool dialout = port == "dialout";
        if (root) {
            // The simulator's pty, as the system could have made the device.
            port = sim.DevicePath();
            const struct group* g = dialout ? ::getgrnam("dialout") : nullptr;
            if (dialout && g == nullptr)
                QSKIP("this system has no dialout group");
            // Needs root. Owner 0 with group dialout and 0660, or group 0 and 0600, gives the two
            // refusals that the rows expect.
            QCOMPARE(::chown(QFile::encodeName(port).constData(), 0, dialout ? g->gr_gid : 0), 0);
            QCOMPARE(::chmod(QFile::encodeName(port).constData(), dialout ? 0660 : 0600), 0);
        } else {
            // A normal user cannot make such a device: take one the system has.
            QStringList candidates{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1"),
                                   QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0")};
            // Console devices are the likelier ones to be root's alone, so they are tried before
            // the serial ports. ExistingDevice still checks owner, group and mode of each.
            if (!dialout)
                candidates = QStringList{QStringLiteral("/dev/tty0"), QStringLiteral("/dev/tty1"),
                                         QStringLiteral("/dev/console")} +
                             candidates;
            port = ExistingDevice(candidates, 0, dialout ? "dialout" : "root", dialout ? 0660 : 0600);
            if (port.isEmpty())
                QSKIP(dialout ? "no dialout device this user may not open; as root the test makes one"
                              : "no root-only terminal device here; as root the test makes one");
        }
    }
    const Told told = Tell(port, asUser);
    QCOMPARE(told.informative, informative);
    // The details must add the system's words and not repeat the advice that is already visible in
    // the box.
    QVERIFY2(!told.detail.isEmpty() && !told.detail.contains(informative), qPrintable(told.detail));
    // The two-argument arg() replaces both places in one pass, so a percent sign in the port's
    // name is not taken for a placeholder.
    const QString expected = QStringLiteral("tolvarctl: %1: %2").arg(port, line);
    QVERIFY2(told.line.startsWith(expected) && told.line.size() > expected.size() &&
                 !told.line.contains(u'\n'),
             qPrintable(told.line + QStringLiteral("\n  expected to start with\n") + expected));
    // A request counted here would mean that a port expected to be refused was opened after all.
    QCOMPARE(sim.ReadRequests(), 0);
}

void TstCauses::fixForTheDevice_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("fix");
    QTest::addColumn<QString>("name");
    // The column is an int, and the type streamed into a row must match its column, hence the
    // casts.
    const int join = int(AccessFix::JoinGroup);
    const int root = int(AccessFix::OnlyRoot);
    // The group bits are 6, read and write, and the group is not root, so joining it helps.
    QTest::newRow("0660 root:dialout") << 0660 << 0 << 20 << join << "dialout";
    QTest::newRow("0600 root:root") << 0600 << 0 << 0 << root << "";
    // The group bits are 2: a member could write but not read, so joining tty would not be enough.
    QTest::newRow("0620 root:tty, the group only writes") << 0620 << 0 << 5 << root << "";
    // The group may read and write here too, but it is root's own, and joining that is not
    // advised.
    QTest::newRow("0660 root:root") << 0660 << 0 << 0 << root << "";
    // With OnlyRoot the name is the owner's, who may open the device as well as root.
    QTest::newRow("0600 of another user") << 0600 << 1001 << 1001 << root << "alice";
    // Everyone may read and write by these bits, so the refusal has another reason and no advice
    // is given.
    QTest::newRow("0666: the mode is not why") << 0666 << 0 << 0 << int(AccessFix::Unknown) << "";
    // The lookup found no name, so the number itself, as text, is what the user is told to join.
    QTest::newRow("a group without a name") << 0660 << 0 << 4321 << join << "4321";
}

// Which fix a refusal gets, by the device's mode bits and owners.
void TstCauses::fixForTheDevice() {
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, group);
    QFETCH(int, fix);
    QFETCH(QString, name);
    OpenFailure why{OpenError::NoPermission, 0, {}, QStringLiteral("Permission denied")};
    const QString ownerName = owner == 0 ? QStringLiteral("root") : QStringLiteral("alice");
    // Names are passed in, not looked up, so the rows do not depend on how this system numbers its
    // groups. Group 4321 gets an empty name.
    const QString groupName = group == 20     ? QStringLiteral("dialout")
                              : group == 5    ? QStringLiteral("tty")
                              : group == 0    ? QStringLiteral("root")
                              : group == 1001 ? QStringLiteral("alice")
                                              : QString();
    // The mode is passed as stat reports it, with the file type in it. The call fills in fix and
    // fixName of `why`.
    AdviseAccess(why, unsigned(S_IFCHR | mode), unsigned(owner), ownerName, unsigned(group), groupName);
    QCOMPARE(int(why.fix), fix);
    QCOMPARE(why.fixName, name);
}

// The window shows what the module replied; the command line holds it against what it sent.
void TstCauses::mismatchIsTheCommandLines() {
    CModuleSim sim;
    // The module changes one byte of what it was sent and replies with the result. The reply is
    // well formed; only its content differs.
    sim.SetAdjust([](SimPayload& p) { p[payload::Index(payload::kBaudIndex)] = 0; });
    QVERIFY(sim.Start(false));
    const QList<PortOutcome> outcomes = WritePorts({sim.DevicePath()}, ModuleConfig{}, nullptr);
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0].cause, Verdict::Mismatch);
    QCOMPARE(CauseText(outcomes[0]), QStringLiteral("the module replied with a different configuration"));
    // The same module and the same default configuration as above, yet Ok: for the window a
    // well-formed reply is enough.
    const Outcome window = Exchange(Operation::Write, sim.DevicePath());
    QCOMPARE(window.cause, Cause::Ok);
}

void TstCauses::openFailureInEnglish_data() {
    QTest::addColumn<OpenFailure>("why");
    QTest::addColumn<QString>("text");
    // A default OpenFailure means nothing went wrong, so the text is empty, without even the
    // "system:" part.
    QTest::newRow("none") << OpenFailure{} << QString();
    QTest::newRow("no device") << OpenFailure{OpenError::NoDevice, 0, {}, "No such file or directory"}
                               << "no such device (unplugged?); system: No such file or directory";
    // Members in order: the error, the holder's PID, its program, the system's words, then the
    // advice and its name.
    QTest::newRow("busy, holder known")
        << OpenFailure{OpenError::Busy, 4711, "minicom", "lock file /var/lock/LCK..ttyUSB0"}
        << "busy: another program holds it (minicom, PID 4711); system: lock file "
           "/var/lock/LCK..ttyUSB0";
    QTest::newRow("not a serial port")
        << OpenFailure{OpenError::NotSerialPort, 0, {}, "Inappropriate ioctl for device"}
        << "not a serial port; system: Inappropriate ioctl for device";
    // A group other than dialout shows that the name is taken from the failure, in the sentence
    // and in the command alike.
    QTest::newRow("no permission, group may")
        << OpenFailure{OpenError::NoPermission, 0, {}, "Permission denied", AccessFix::JoinGroup, "uucp"}
        << "no permission: join the uucp group (sudo usermod -aG uucp $USER) and log in again; system: "
           "Permission denied";
    QTest::newRow("no permission, root only")
        << OpenFailure{OpenError::NoPermission, 0, {}, "Permission denied", AccessFix::OnlyRoot, {}}
        << "no permission: only root may open it; system: Permission denied";
    QTest::newRow("no permission, root and its owner")
        << OpenFailure{OpenError::NoPermission, 0, {}, "Permission denied", AccessFix::OnlyRoot, "alice"}
        << "no permission: only root and user alice may open it; system: Permission denied";
    // Without advice, the text goes straight from "no permission" to the system's words.
    QTest::newRow("no permission, not for its mode")
        << OpenFailure{OpenError::NoPermission, 0, {}, "Operation not permitted"}
        << "no permission; system: Operation not permitted";
}

void TstCauses::openFailureInEnglish() {
    QFETCH(OpenFailure, why);
    QFETCH(QString, text);
    QCOMPARE(OpenFailureText(why), text);
}

// `--tell-as-nobody PORT`: this binary, as a user outside dialout, prints the window's informative
// text and detail for PORT on two lines.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Looked at before qExec, which would reject the option as unknown. The application object
    // already exists, as both paths use Qt.
    if (argc == 3 && std::strcmp(argv[1], "--tell-as-nobody") == 0) {
        // The parent does not read this code; it notices the failure by the empty output.
        if (!BecomeNobody())
            return 3;
        const Told told = OpenAsTheWindowDoes(QString::fromLocal8Bit(argv[2]));
        // toStdString gives UTF-8, which the parent decodes as such. The order of the two lines is
        // what Tell relies on.
        std::cout << told.informative.toStdString() << '\n' << told.detail.toStdString() << std::endl;
        return 0;
    }
    TstCauses test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_causes.moc"
