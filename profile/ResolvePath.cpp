#include "ResolvePath.h"
#include "FileNames.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <linux/magic.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace safe {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool SharedFolder(const struct stat& dir) {
    return S_ISDIR(dir.st_mode) && (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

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

bool OurStdio(const struct stat& st) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat own {};
        if (::fstat(fd, &own) == 0 && SameFile(own, st))
            return true;
    }
    return false;
}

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
            // Links are already expanded in `done`, so cutting its last name gives the real
            // parent: "/a/b" becomes "/a" and "/a" becomes empty. At the root `lastIndexOf` gives
            // -1, which `max` lifts to 0, so ".." stays at the root.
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
        // `readlink` cuts a long target silently and adds no terminating zero, so a completely
        // filled buffer counts as too long and `n` is needed for the length.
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
        // A relative target goes on from `done`, the folder holding the link: with "/a/l" pointing
        // to "../b", ".." empties "/a" and "b" then gives "/b".
        todo = to.split('/') + todo;
    }
    r.path = done.isEmpty() ? QByteArray("/") : done;
    return r;
}

} // namespace safe
