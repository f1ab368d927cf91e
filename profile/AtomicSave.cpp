#include "AtomicSave.h"
#include "FileNames.h"
#include "ResolvePath.h"

#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe {

namespace {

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

} // namespace safe
