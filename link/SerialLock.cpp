#include "SerialLock.h"

#include "Cancel.h"
#include "LinkLog.h"
#include "SerialCom.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace {
bool ProcessAlive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// What a lock file says about its holder.
struct LockContent {
    // NotFile: a FIFO, link, device or folder under the lock's name, which no serial program
    // makes: someone laid it to hang or mislead us, so the port counts as busy and it stays.
    // Failed: we could not look (out of descriptors); `error` says why.
    enum Kind { Missing, Empty, Garbage, Pid, NotFile, Failed } kind = Missing;
    qint64 pid = 0;
    int error = 0;
    struct stat st {};
};

// Four bytes are a binary int as old programs write it; anything else is text: HDB's ten
// characters and a newline, Qt's PID line followed by more lines, or a bare number.
LockContent ReadLockFile(const QByteArray& path) {
    LockContent lock;
    // Non-blocking and not through a link: a FIFO would hang the open, and a link lead elsewhere.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        lock.kind = e == ENOENT                  ? LockContent::Missing
                    : e == ELOOP                 ? LockContent::NotFile
                    : e == EMFILE || e == ENFILE ? LockContent::Failed
                                                 : LockContent::Garbage;
        lock.error = e;
        return lock;
    }
    if (::fstat(fd, &lock.st) == 0 && !S_ISREG(lock.st.st_mode)) {
        ::close(fd);
        lock.kind = LockContent::NotFile;
        return lock;
    }
    char data[128];
    const ssize_t n = ::read(fd, data, sizeof data);
    ::close(fd);
    if (n <= 0) {
        lock.kind = n == 0 ? LockContent::Empty : LockContent::Garbage;
        return lock;
    }
    lock.pid = LockTextPid(QByteArray(data, static_cast<qsizetype>(n)));
    lock.kind = lock.pid > 0 ? LockContent::Pid : LockContent::Garbage;
    return lock;
}

// How long an empty or unreadable lock file is taken for one another program is still writing.
constexpr qint64 kLockGraceMs = 1000;

qint64 AgeMs(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - st.st_mtim.tv_sec) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
}

// Sleeps until the file changes or goes, or the deadline passes, or `cancel` is raised.
void WaitForChange(const QByteArray& path, const QDeadlineTimer& deadline, const Cancel* cancel) {
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0)
        return;
    if (::inotify_add_watch(fd, path.constData(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) >= 0) {
        const int cancelFd = cancel != nullptr ? cancel->WakeFd() : -1;
        pollfd p[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const nfds_t count = cancelFd >= 0 ? 2 : 1;
        while (!deadline.hasExpired() && !IsRaised(cancel)) {
            const qint64 left = std::max<qint64>(0, deadline.remainingTime());
            CountLinkWait();
            if (::poll(p, count, static_cast<int>(left)) != 0)
                break;
        }
    }
    ::close(fd);
}

// Removes a lock judged stale, unless it was replaced since it was read.
void RemoveStale(const QByteArray& path, const LockContent& judged) {
    struct stat now {};
    if (::stat(path.constData(), &now) == 0 && now.st_ino == judged.st.st_ino &&
        now.st_size == judged.st.st_size && now.st_mtim.tv_sec == judged.st.st_mtim.tv_sec &&
        now.st_mtim.tv_nsec == judged.st.st_mtim.tv_nsec)
        ::unlink(path.constData());
}

QByteArray OwnLockText() {
    return QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
}

// Publishes our PID under `path` in one step, as UUCP does: written to a private file first and
// linked into place, so no one sees it half written. EEXIST: someone holds it.
bool CreateLock(const QByteArray& path, int& error, struct stat& created) {
    static std::atomic<unsigned> serial{0};
    const QByteArray text = OwnLockText();
    const QByteArray dir = path.left(path.lastIndexOf('/') + 1);
    const QByteArray temp =
        dir + "LTMP." + QByteArray::number(::getpid()) + '.' + QByteArray::number(serial++);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size() &&
                         ::fstat(fd, &created) == 0;
    ::close(fd);
    const int linked = written ? ::link(temp.constData(), path.constData()) : -1;
    error = written ? errno : EIO;
    ::unlink(temp.constData());
    return linked == 0;
}
} // namespace

void RemoveOwnLock(const QByteArray& path, const LockClaim& claim) {
    struct stat now {};
    if (claim.claimed && ::lstat(path.constData(), &now) == 0 && now.st_dev == claim.own.st_dev &&
        now.st_ino == claim.own.st_ino)
        ::unlink(path.constData());
}

LockClaim ClaimLockFile(const QByteArray& path, const Cancel* cancel) {
    LockClaim claim;
    QDeadlineTimer grace;
    bool graceStarted = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int error = 0;
        const bool created = CreateLock(path, error, claim.own);
        if (created) {
            claim.claimed = true;
            return claim;
        }
        if (error == EMFILE || error == ENFILE) {
            claim.error = error;
            return claim;
        }
        const LockContent lock = ReadLockFile(path);
        switch (lock.kind) {
        case LockContent::NotFile:
            claim.notFile = true;
            return claim;
        case LockContent::Failed:
            claim.error = lock.error;
            return claim;
        case LockContent::Missing:
            if (error != EEXIST)
                return claim; // no say over the lock directory: the library decides
            continue;
        case LockContent::Pid:
            if (ProcessAlive(lock.pid)) {
                claim.holder = lock.pid;
                return claim;
            }
            qCDebug(lcLink).noquote() << "removing stale lock file" << path << "of PID" << lock.pid;
            RemoveStale(path, lock);
            continue;
        case LockContent::Empty:
        case LockContent::Garbage:
            if (!graceStarted) {
                graceStarted = true;
                grace.setRemainingTime(std::clamp<qint64>(kLockGraceMs - AgeMs(lock.st), 0, kLockGraceMs));
            }
            if (IsRaised(cancel))
                return claim;
            if (!grace.hasExpired()) {
                WaitForChange(path, grace, cancel);
                --attempt; // waiting out the grace is not a failed attempt
                continue;
            }
            qCDebug(lcLink).noquote() << "removing abandoned lock file" << path;
            RemoveStale(path, lock);
            continue;
        }
    }
    return claim;
}

namespace {
// Linux's PID_MAX_LIMIT: no process has a larger number. A larger one taken as a pid_t would wrap,
// and kill(-1) asks about every process.
constexpr qint64 kMaxPid = 4194304;

qint64 ValidPid(qint64 pid) {
    return pid > 0 && pid <= kMaxPid ? pid : 0;
}
} // namespace

qint64 LockTextPid(const QByteArray& text) {
    if (text.size() == 4) {
        qint32 binary = 0;
        std::memcpy(&binary, text.constData(), sizeof binary);
        // Four bytes of text make a number beyond any PID: those are read as text.
        if (ValidPid(binary) != 0)
            return binary;
    }
    const qsizetype newline = text.indexOf('\n');
    const QByteArray first = (newline < 0 ? text : text.left(newline)).trimmed();
    const bool digits = !first.isEmpty() &&
                        std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? ValidPid(first.toLongLong()) : 0;
}

qint64 FlockHolderIn(const QByteArray& locks, dev_t dev, ino_t ino) {
    const QByteArray id =
        QString::asprintf("%02x:%02x:%llu", major(dev), minor(dev), static_cast<unsigned long long>(ino))
            .toLatin1();
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:3 0 EOF"; waiters carry "->" and hold nothing.
    for (const QByteArray& line : locks.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == id) {
            if (const qint64 pid = ValidPid(f[4].toLongLong()))
                return pid;
        }
    }
    return 0;
}

qint64 FlockHolder(const QByteArray& device) {
    struct stat st {};
    if (::stat(device.constData(), &st) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    return FlockHolderIn(locks.readAll(), st.st_dev, st.st_ino);
}

QString SerialLockFilePath(const QString& device) {
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

qint64 SerialLockFilePid(const QString& lockFile) {
    const LockContent lock = ReadLockFile(QFile::encodeName(lockFile));
    return lock.kind == LockContent::Pid ? lock.pid : 0;
}

QString SerialDeviceRealPath(const QString& device) {
    char resolved[PATH_MAX];
    if (device.isEmpty() || ::realpath(QFile::encodeName(device).constData(), resolved) == nullptr)
        return device;
    return QFile::decodeName(resolved);
}

QString ProgramOfPid(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}
