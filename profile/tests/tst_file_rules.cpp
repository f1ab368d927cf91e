// Saving and opening profile files where another user may have laid something first: links and
// files of others in a shared folder, FIFOs, devices and sockets; and names that are not UTF-8.
#include "FolderNames.h"
#include "SafeOutput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Passed as both uid and gid to chown and lchown, which is why the ":other" rows need root. Save
// must then print "uid 65534" in its refusal.
constexpr uid_t kOtherUser = 65534; // nobody: a user who is neither us nor the folder's owner

// Returns by value, so the pointer in Bytes(x).constData() lasts only to the end of that
// statement. targets() keeps a named copy for the socket address, which it uses over several
// statements.
QByteArray Bytes(const QString& path) {
    return QFile::encodeName(path);
}

// Opening follows links, so a link reads as its target's content. A file that cannot be opened
// reads as "<missing>", which keeps it apart from an empty one.
QByteArray Content(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool Put(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// lchown changes the link itself, where chown would follow it and change the target. With our own
// uid the call is skipped, so those rows run without root. `target` need not exist, which the
// dangling row relies on.
bool OwnLink(const QString& target, const QString& link, uid_t owner) {
    return ::symlink(Bytes(target).constData(), Bytes(link).constData()) == 0 &&
           (owner == ::geteuid() || ::lchown(Bytes(link).constData(), owner, owner) == 0);
}


} // namespace

// QtTest calls init() before each test function and each data row, so nothing laid by one row is
// seen by the next.
class TstFileRules : public QObject {
    Q_OBJECT
private slots:
    void init();
    void targets_data();
    void targets();
    void fifoForReading();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_shared;  // world-writable and sticky, as /tmp
    QString m_private; // ours alone
};

void TstFileRules::init() {
    // Assigning destroys the previous row's QTemporaryDir, which removes that row's whole tree.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The test folder must be reachable by the other user's entries being judged, not by them.
    m_shared = m_dir->filePath(QStringLiteral("shared"));
    m_private = m_dir->filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkdir(m_shared) && QDir().mkdir(m_private));
    // The mode given to mkdir is cut by the umask; chmod's is not. 01777 is 0777 plus the sticky
    // bit 01000, and the shared-folder rules need both.
    QVERIFY(::chmod(Bytes(m_shared).constData(), 01777) == 0);
}

// What the other user (or the system) put at the name, what a save must then do, and whether the
// check before any port is touched already knows.
void TstFileRules::targets_data() {
    // The part before the colon picks the kind of entry targets() lays; ":self" or ":other" picks
    // the owner of a link or file.
    QTest::addColumn<QString>("laid");
    QTest::addColumn<QString>("refusal"); // empty: saved
    // False leaves CheckTarget's answer unexamined, so only Save has to refuse. Rows that expect a
    // save do not use this column: there both calls must return an empty string.
    QTest::addColumn<bool>("checkedFirst");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("another user's link in a shared folder") << "link:other"
                                                            << "is a link of" << true << true;
    QTest::newRow("another user's dangling link in a shared folder") << "dangling:other"
                                                                     << "is a link of" << true << true;
    QTest::newRow("another user's link to a folder on the way") << "dirlink:other"
                                                                << "is a link of" << true << true;
    QTest::newRow("another user's file in a shared folder") << "file:other"
                                                            << "belongs to" << true << true;
    QTest::newRow("our own link in a shared folder is followed") << "link:self"
                                                                 << "" << true << false;
    QTest::newRow("our own file in a shared folder is replaced") << "file:self"
                                                                 << "" << true << false;
    QTest::newRow("a FIFO in a shared folder") << "fifo:shared"
                                               << "anyone may plant one there" << true << false;
    QTest::newRow("a FIFO without a reader") << "fifo:private"
                                             << "no program reads from the FIFO" << false << false;
    QTest::newRow("a socket") << "socket"
                              << "is a socket" << true << false;
    QTest::newRow("a block device") << "block"
                                    << "is a block device" << true << true;
    QTest::newRow("a folder") << "folder"
                              << "is a folder" << true << false;
}

void TstFileRules::targets() {
    QFETCH(QString, laid);
    QFETCH(QString, refusal);
    QFETCH(bool, checkedFirst);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("laying another user's link or file, or a device, needs root");
    const uid_t other = laid.endsWith(u":self") ? ::geteuid() : kOtherUser;
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    const QByteArray victimText = "root's own file\n";
    QVERIFY(Put(victim, victimText));
    QString target = m_shared + QStringLiteral("/p.json");
    QString followed; // where a followed link leads
    socklen_t unused = 0;
    int sock = -1;
    if (laid.startsWith(u"link:")) {
        followed = victim;
        QVERIFY(OwnLink(victim, target, other));
    } else if (laid.startsWith(u"dangling:")) {
        // The test never makes "created" itself, so finding it at the end would mean that Save
        // went through the link.
        QVERIFY(OwnLink(m_dir->filePath(QStringLiteral("created")), target, other));
    } else if (laid.startsWith(u"dirlink:")) {
        QVERIFY(OwnLink(m_private, m_shared + QStringLiteral("/d"), other));
        target = m_shared + QStringLiteral("/d/p.json");
    } else if (laid.startsWith(u"file:")) {
        QVERIFY(Put(target, "theirs\n"));
        QVERIFY(::chown(Bytes(target).constData(), other, other) == 0);
        followed = target;
    } else if (laid == u"fifo:shared") {
        QVERIFY(::mkfifo(Bytes(target).constData(), 0666) == 0);
    } else if (laid == u"fifo:private") {
        target = m_private + QStringLiteral("/p.json");
        // Nothing opens this FIFO to read. A blocking open for writing would wait here without
        // end, so the row also shows that Save returns.
        QVERIFY(::mkfifo(Bytes(target).constData(), 0666) == 0);
    } else if (laid == u"socket") {
        target = m_private + QStringLiteral("/s");
        sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = Bytes(target);
        // Strictly less leaves a zero byte after the name, since `address` starts zeroed and
        // memcpy copies no terminator. With Linux's 108-byte sun_path the longest name is 107
        // bytes; a longer temporary path fails the row here instead of overrunning the array.
        QVERIFY(static_cast<std::size_t>(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        unused = sizeof address;
        QVERIFY(::bind(sock, reinterpret_cast<sockaddr*>(&address), unused) == 0);
    } else if (laid == u"block") {
        target = m_private + QStringLiteral("/b");
        // A loop device's numbers; the node is never opened.
        if (::mknod(Bytes(target).constData(), S_IFBLK | 0600, makedev(7, 0)) != 0)
            QSKIP("this system allows no device nodes (CAP_MKNOD)");
    } else if (laid == u"folder") {
        target = m_private;
    }

    const QByteArray data = "{\"profile\": 1}\n";
    // CheckTarget has to see the entry as it was laid, so it runs before Save can replace it. Save
    // runs even when CheckTarget refused, so each must refuse by itself.
    const QString checked = safe::CheckTarget(target);
    const QString saved = safe::Save(target, data);
    // Closed before the checks, because a failing QVERIFY2 returns from the function at once.
    if (sock >= 0)
        ::close(sock);
    if (refusal.isEmpty()) {
        QVERIFY2(checked.isEmpty(), qPrintable(checked));
        QVERIFY2(saved.isEmpty(), qPrintable(saved));
        QCOMPARE(Content(followed), data);
        if (laid.startsWith(u"link:"))
            QVERIFY(QFileInfo(target).isSymLink()); // the link stays, its target is replaced
        return;
    }
    QVERIFY2(saved.contains(refusal), qPrintable(saved));
    if (checkedFirst)
        QVERIFY2(checked.contains(refusal), qPrintable(checked));
    if (laid.contains(u":other"))
        QVERIFY2(saved.contains(QStringLiteral("uid %1").arg(kOtherUser)),
                 qPrintable(saved)); // names the owner
    // Nothing written anywhere, and nothing left behind.
    QCOMPARE(Content(victim), victimText);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("created"))));
    if (laid == u"file:other")
        QCOMPARE(Content(target), QByteArray("theirs\n"));
    QVERIFY(!FolderNames(m_shared).contains(QByteArray(".p.json")));
    // A name that starts with ".p.json." counts as a temporary file left behind by a refused save,
    // in either folder.
    for (const QByteArray& name : FolderNames(m_shared) + FolderNames(m_private))
        QVERIFY2(!name.startsWith(".p.json."), name.constData());
}

// Opening to read never waits for a FIFO's writer, and refuses one anyone may have planted.
void TstFileRules::fifoForReading() {
    const QString planted = m_shared + QStringLiteral("/in.json");
    QVERIFY(::mkfifo(Bytes(planted).constData(), 0666) == 0);
    QString error;
    QCOMPARE(safe::OpenForReading(planted, error), -1);
    QVERIFY2(error.contains(QStringLiteral("anyone may plant one there")), qPrintable(error));

    const QString own = m_private + QStringLiteral("/in.json");
    QVERIFY(::mkfifo(Bytes(own).constData(), 0600) == 0);
    // Cleared so that a message printed below belongs to this call and not to the refusal above.
    error.clear();
    const int fd = safe::OpenForReading(own, error); // returns at once, with no writer
    QVERIFY2(fd >= 0, qPrintable(error));
    QVERIFY(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    ::close(fd);

    QCOMPARE(safe::OpenForReading(m_private, error), -1);
}

void TstFileRules::namesKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("ASCII") << QByteArray("p.json");
    QTest::newRow("UTF-8") << QByteArray("配置.json");
    QTest::newRow("Latin-1 byte") << QByteArray("\xff.json");
    QTest::newRow("two stray bytes") << QByteArray("\xff\xfe.json");
    // E9 opens a three-byte sequence and 85 continues it, but the third byte is missing: both must
    // survive as stray bytes.
    QTest::newRow("cut UTF-8 sequence") << QByteArray("\xe9\x85.json");
    // C0 AF is "/" spelled in two bytes. A lenient decoder would turn it into a real slash and so
    // change the path.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.json");
    // ED B3 BF spells U+DCFF, the very surrogate that stands for a stray byte FF. Decoded as such,
    // it would come back as one byte instead of three.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xbf.json");
}

void TstFileRules::namesKeepTheirBytes() {
    QFETCH(QByteArray, name);
    const QString text = safe::FromNativeName(name);
    QCOMPARE(safe::NativeName(text), name);
    const QString path = safe::FromNativeName(Bytes(m_private) + '/' + name);
    QVERIFY(safe::CheckTarget(path).isEmpty());
    QVERIFY(safe::Save(path, "x\n").isEmpty());
    // One comparison shows two things: the name on disk is byte for byte the given one, and no
    // temporary file stayed beside it.
    QCOMPARE(FolderNames(m_private), QList<QByteArray>{name});
    QString error;
    const int fd = safe::OpenForReading(path, error);
    QVERIFY2(fd >= 0, qPrintable(error));
    ::close(fd);
    // Messages show the stray bytes rather than a replacement character.
    if (name.startsWith('\xff'))
        QVERIFY2(safe::Printable(text).startsWith(QStringLiteral("\\xFF")),
                 qPrintable(safe::Printable(text)));
}

QTEST_GUILESS_MAIN(TstFileRules)
#include "tst_file_rules.moc"
