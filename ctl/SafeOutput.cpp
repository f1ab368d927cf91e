#include "SafeOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe {
namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Follows symbolic links, so that the rename replaces the file a link points to, not the link.
QString Resolved(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        return target.isEmpty() ? info.symLinkTarget() : target;
    }
    return path;
}

bool WriteAll(int fd, const QByteArray& data, int& error) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QString SaveToDevice(const QString& path, const QByteArray& data) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return SystemText(errno);
    int error = 0;
    const bool written = WriteAll(fd, data, error);
    // Devices and pipes need no fsync and may refuse it: EINVAL says nothing about the data.
    if (written && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error == 0 ? QString() : SystemText(error);
}

} // namespace

QString CheckTarget(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("no file name given");
    const QString target = Resolved(path);
    const QFileInfo info(target);
    const QByteArray name = QFile::encodeName(target);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is a folder").arg(path);
        if (!S_ISREG(st.st_mode)) {
            if (::access(name.constData(), W_OK) != 0)
                return QStringLiteral("cannot write %1: %2").arg(path, SystemText(errno));
            return {};
        }
    }
    const QString folder = info.absolutePath();
    const QByteArray dir = QFile::encodeName(folder);
    if (::stat(dir.constData(), &st) != 0)
        return QStringLiteral("no folder %1: %2").arg(folder, SystemText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    // The temporary file and the rename need the folder, whatever the file's own mode.
    if (::access(dir.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("cannot write in %1: %2").arg(folder, SystemText(errno));
    return {};
}

QString Save(const QString& path, const QByteArray& data) {
    const QString target = Resolved(path);
    const QByteArray name = QFile::encodeName(target);
    struct stat existing {};
    const bool exists = ::stat(name.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return QStringLiteral("is a folder");
    if (exists && !S_ISREG(existing.st_mode))
        return SaveToDevice(target, data);

    const QFileInfo info(target);
    QByteArray temp = QFile::encodeName(
        QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemText(errno);
    // A new file gets the mode any other new file would; a replaced one keeps its own.
    mode_t mode = 0666;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    int error = 0;
    if (::fchmod(fd, mode) != 0)
        error = errno;
    if (exists) // as root, the file stays its owner's; anyone else cannot give it away and need not
        [[maybe_unused]]
        const int owned = ::fchown(fd, existing.st_uid, existing.st_gid);
    if (error == 0)
        WriteAll(fd, data, error);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // close reports a deferred write error on some filesystems (NFS): it counts too.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        return SystemText(error);
    }
    // The rename itself lasts once the folder is on disk; a folder that refuses fsync still renamed.
    const int dirFd =
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

} // namespace safe
