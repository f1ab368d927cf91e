#include "SafeOutput.h"

#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace safe {

QByteArray NativeName(const QString& name) {
    QByteArray out;
    out.reserve(name.size());
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            out += QStringView(name).mid(start, end - start).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode());
        if (c >= 0xDC80 && c <= 0xDCFF && !pairedLow) {
            flush(i);
            out += static_cast<char>(c - 0xDC00);
            start = i + 1;
        }
    }
    flush(name.size());
    return out;
}

QString FromNativeName(const QByteArray& bytes) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    const auto byte = [&bytes](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char b = byte(i);
        int length = b < 0x80             ? 1
                     : (b & 0xE0) == 0xC0 ? 2
                     : (b & 0xF0) == 0xE0 ? 3
                     : (b & 0xF8) == 0xF0 ? 4
                                          : 0;
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k)
            valid = (byte(i + k) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms and surrogates are not UTF-8 either: the decoder would change them.
            const QString decoded = QString::fromUtf8(bytes.constData() + i, length);
            valid = decoded.toUtf8() == QByteArray(bytes.constData() + i, length);
            if (valid) {
                out += decoded;
                i += length;
                continue;
            }
        }
        if (valid) {
            out += QChar(b);
            ++i;
            continue;
        }
        out += QChar(static_cast<char16_t>(0xDC00 + b));
        ++i;
    }
    return out;
}

QString Printable(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode());
        if (c >= 0xDC80 && c <= 0xDCFF && !pairedLow)
            out += QStringLiteral("\\x") + QString::number(c - 0xDC00, 16).toUpper();
        else
            out += name.at(i);
    }
    return out;
}

namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where anyone may create names and only their owner (or the folder's) may remove them: /tmp.
bool SharedFolder(const struct stat& dir) {
    return S_ISDIR(dir.st_mode) && (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

// The kernel's own test for a name in a shared folder: ours, or the folder owner's.
bool TrustedIn(const struct stat& entry, const struct stat& dir) {
    return entry.st_uid == ::geteuid() || entry.st_uid == dir.st_uid;
}

QString UserName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

QString Shown(const QByteArray& path) {
    return Printable(FromNativeName(path));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Our own standard input or output: a FIFO the caller was given, not one planted for us.
bool OurStdio(const struct stat& st) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat own {};
        if (::fstat(fd, &own) == 0 && SameFile(own, st))
            return true;
    }
    return false;
}

// A path with its links resolved one by one, so that the shared-folder rule applies to each.
struct Resolved {
    QByteArray path;
    // A /proc link (/dev/stdout reaches /proc/self/fd/1): it names a pipe or a terminal rather
    // than a path, so it is opened as given and the kernel follows it.
    bool direct = false;
    QString refusal;
};

Resolved Resolve(const QByteArray& given) {
    Resolved r;
    QByteArray path = given;
    if (!path.startsWith('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            r.refusal = SystemText(errno);
            return r;
        }
        path = QByteArray(cwd) + '/' + path;
    }
    QList<QByteArray> todo = path.split('/');
    QByteArray done; // resolved so far; empty is the root
    int links = 0;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            done.truncate(std::max<qsizetype>(0, done.lastIndexOf('/')));
            continue;
        }
        const QByteArray next = done + '/' + part;
        struct stat st {};
        if (::lstat(next.constData(), &st) != 0) {
            // Missing: the rest stays as given, and opening it says why.
            todo.prepend(next);
            r.path = todo.join('/');
            return r;
        }
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        struct stat dir {};
        if (::stat(done.isEmpty() ? "/" : done.constData(), &dir) == 0 && SharedFolder(dir) &&
            !TrustedIn(st, dir)) {
            r.refusal = QStringLiteral("%1 is a link of %2 in the shared folder %3; not followed")
                            .arg(Shown(next), UserName(st.st_uid), Shown(done.isEmpty() ? "/" : done));
            return r;
        }
        if (++links > 40) {
            r.refusal = SystemText(ELOOP);
            return r;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(next.constData(), target, sizeof target);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
            r.refusal = SystemText(n < 0 ? errno : ENAMETOOLONG);
            return r;
        }
        const QByteArray to(target, n);
        struct statfs fs {};
        if (!to.startsWith('/') && ::statfs(done.isEmpty() ? "/" : done.constData(), &fs) == 0 &&
            fs.f_type == PROC_SUPER_MAGIC) {
            todo.prepend(next);
            r.path = todo.join('/');
            r.direct = true;
            return r;
        }
        if (to.startsWith('/'))
            done.clear();
        todo = to.split('/') + todo;
    }
    r.path = done.isEmpty() ? QByteArray("/") : done;
    return r;
}

// Writes everything, waiting in poll where a pipe or terminal is full. A signal ends the wait
// with EINTR: the caller decides what it means.
bool WriteAll(int fd, const QByteArray& data, int& error) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                if (::poll(&out, 1, -1) >= 0)
                    continue;
            }
            error = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString KindRefusal(const struct stat& st, const QByteArray& path) {
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is a folder").arg(Shown(path));
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("%1 is a block device; a profile is never written to one").arg(Shown(path));
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("%1 is a socket").arg(Shown(path));
    return {};
}

// Writes to an open character device or FIFO (or a regular file reached through /proc).
QString WriteToOpen(int fd, const QByteArray& data) {
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        error = errno;
    const bool written = error == 0 && WriteAll(fd, data, error);
    // Devices and pipes need no fsync and may refuse it: EINVAL says nothing about the data.
    if (written && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error == 0 ? QString() : SystemText(error);
}

QString OpenFailure(int error, const QByteArray& path, bool fifo) {
    if (fifo && error == ENXIO)
        return QStringLiteral("no program reads from the FIFO %1").arg(Shown(path));
    return SystemText(error);
}

// What a save would do with `path`, found before any byte is written.
struct Plan {
    QString refusal;
    QByteArray path; // resolved
    bool direct = false;
    int dirFd = -1;  // the folder the name lives in
    QByteArray name; // the name in it
    bool exists = false;
    struct stat st {};
    struct stat dir {};
    ~Plan() {
        if (dirFd >= 0)
            ::close(dirFd);
    }
};

void MakePlan(const QString& given, Plan& plan) {
    if (given.isEmpty()) {
        plan.refusal = QStringLiteral("no file name given");
        return;
    }
    const Resolved r = Resolve(NativeName(given));
    plan.path = r.path;
    plan.direct = r.direct;
    if (!r.refusal.isEmpty() || r.direct) {
        plan.refusal = r.refusal;
        return;
    }
    const qsizetype slash = r.path.lastIndexOf('/');
    const QByteArray folder = slash == 0 ? QByteArray("/") : r.path.left(slash);
    plan.name = r.path.mid(slash + 1);
    plan.dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (plan.dirFd < 0 || ::fstat(plan.dirFd, &plan.dir) != 0) {
        plan.refusal = QStringLiteral("no folder %1: %2").arg(Shown(folder), SystemText(errno));
        return;
    }
    if (plan.name.isEmpty()) {
        plan.refusal = QStringLiteral("%1 is a folder").arg(Shown(folder));
        return;
    }
    plan.exists = ::fstatat(plan.dirFd, plan.name.constData(), &plan.st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!plan.exists)
        return;
    if (S_ISLNK(plan.st.st_mode)) {
        plan.refusal = QStringLiteral("%1 was replaced by a link while it was looked at").arg(Shown(r.path));
        return;
    }
    if (const QString kind = KindRefusal(plan.st, r.path); !kind.isEmpty()) {
        plan.refusal = kind;
        return;
    }
    const bool shared = SharedFolder(plan.dir);
    if (S_ISFIFO(plan.st.st_mode) && shared && !OurStdio(plan.st)) {
        plan.refusal =
            QStringLiteral("%1 is a FIFO of %2 in the shared folder %3; anyone may plant one there")
                .arg(Shown(r.path), UserName(plan.st.st_uid), Shown(folder));
        return;
    }
    if (S_ISREG(plan.st.st_mode) && shared && !TrustedIn(plan.st, plan.dir)) {
        plan.refusal = QStringLiteral("%1 belongs to %2 in the shared folder %3; not replaced")
                           .arg(Shown(r.path), UserName(plan.st.st_uid), Shown(folder));
        return;
    }
}

} // namespace

QString CheckTarget(const QString& path) {
    Plan plan;
    MakePlan(path, plan);
    if (!plan.refusal.isEmpty())
        return plan.refusal;
    if (plan.direct) {
        // Checked by opening later; only whether we may.
        return ::access(plan.path.constData(), W_OK) == 0 ? QString() : SystemText(errno);
    }
    if (plan.exists && !S_ISREG(plan.st.st_mode)) {
        // A FIFO is not opened here: a reader would take our closing for the end of the data.
        if (::faccessat(plan.dirFd, plan.name.constData(), W_OK, AT_EACCESS) != 0)
            return QStringLiteral("cannot write %1: %2").arg(Shown(plan.path), SystemText(errno));
        return {};
    }
    // The temporary file and the rename need the folder, whatever the file's own mode.
    if (::faccessat(plan.dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const qsizetype slash = plan.path.lastIndexOf('/');
        return QStringLiteral("cannot write in %1: %2")
            .arg(Shown(slash == 0 ? QByteArray("/") : plan.path.left(slash)), SystemText(errno));
    }
    return {};
}

namespace {
QString SaveAs(const QString& path, const QByteArray& data, bool regularOnly) {
    Plan plan;
    MakePlan(path, plan);
    if (!plan.refusal.isEmpty())
        return plan.refusal;
    if (regularOnly && (plan.direct || (plan.exists && !S_ISREG(plan.st.st_mode))))
        return QStringLiteral("%1 is not a regular file; not written").arg(Shown(plan.path));
    const int openFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (plan.direct) {
        const int fd = ::open(plan.path.constData(), openFlags);
        if (fd < 0)
            return OpenFailure(errno, plan.path, true);
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            if (const QString kind = KindRefusal(st, plan.path); !kind.isEmpty()) {
                ::close(fd);
                return kind;
            }
        }
        return WriteToOpen(fd, data);
    }
    if (plan.exists && !S_ISREG(plan.st.st_mode)) {
        // O_NONBLOCK: a FIFO without a reader says so instead of waiting for one.
        const int fd = ::openat(plan.dirFd, plan.name.constData(), openFlags | O_NOFOLLOW);
        if (fd < 0)
            return OpenFailure(errno, plan.path, S_ISFIFO(plan.st.st_mode));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !SameFile(st, plan.st)) {
            ::close(fd);
            return QStringLiteral("%1 was replaced while it was looked at").arg(Shown(plan.path));
        }
        return WriteToOpen(fd, data);
    }

    // O_EXCL: the temporary name is ours alone, even where others may create names.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = '.' + plan.name.left(200) + '.' +
               QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(plan.dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
        if (fd < 0 && errno != EEXIST)
            return SystemText(errno);
    }
    if (fd < 0)
        return SystemText(EEXIST);
    // A new file gets the mode any other new file would; a replaced one keeps its own.
    mode_t mode = 0666;
    if (plan.exists) {
        mode = plan.st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    int error = 0;
    if (::fchmod(fd, mode) != 0)
        error = errno;
    if (plan.exists) // as root, the file stays its owner's; anyone else cannot give it away and need not
        [[maybe_unused]]
        const int owned = ::fchown(fd, plan.st.st_uid, plan.st.st_gid);
    if (error == 0)
        WriteAll(fd, data, error);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // close reports a deferred write error on some filesystems (NFS): it counts too.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::renameat(plan.dirFd, temp.constData(), plan.dirFd, plan.name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(plan.dirFd, temp.constData(), 0);
        return SystemText(error);
    }
    // The rename itself lasts once the folder is on disk; a folder that refuses fsync still renamed.
    ::fsync(plan.dirFd);
    return {};
}
} // namespace

QString Save(const QString& path, const QByteArray& data) {
    return SaveAs(path, data, false);
}

QString SaveRegular(const QString& path, const QByteArray& data) {
    return SaveAs(path, data, true);
}

int OpenForReading(const QString& path, QString& error) {
    const Resolved r = Resolve(NativeName(path));
    if (!r.refusal.isEmpty()) {
        error = r.refusal;
        return -1;
    }
    const int fd = ::open(r.path.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (r.direct ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        error = SystemText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = SystemText(errno);
        ::close(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        error = SystemText(EISDIR);
        ::close(fd);
        return -1;
    }
    if (S_ISFIFO(st.st_mode) && !r.direct && !OurStdio(st)) {
        const qsizetype slash = r.path.lastIndexOf('/');
        const QByteArray folder = slash == 0 ? QByteArray("/") : r.path.left(slash);
        struct stat dir {};
        if (::stat(folder.constData(), &dir) == 0 && SharedFolder(dir)) {
            error = QStringLiteral("%1 is a FIFO of %2 in the shared folder %3; anyone may plant one there")
                        .arg(Shown(r.path), UserName(st.st_uid), Shown(folder));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace safe
