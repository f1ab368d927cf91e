/*
 * Resolves the path, opens it, then judges the open descriptor by fstat, so the type checks hold
 * for the very file the caller will read.
 */
#include "OpenToRead.h"
#include "FileNames.h"
#include "ResolvePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe {

int OpenForReading(const QString& path, QString& error) {
    const Resolved r = Resolve(NativeName(path));
    if (!r.refusal.isEmpty()) {
        error = r.refusal;
        return -1;
    }
    // Unless r.direct is set, a symbolic link as the last component fails with ELOOP.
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
    // A read-only open() succeeds on a directory, so it is refused here.
    if (S_ISDIR(st.st_mode)) {
        error = SystemText(EISDIR);
        ::close(fd);
        return -1;
    }
    if (S_ISFIFO(st.st_mode) && !r.direct && !OurStdio(st)) {
        const qsizetype slash = r.path.lastIndexOf('/');
        // For "/pipe" the slash is at 0 and left(0) would be empty, hence the explicit root.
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
