// A path's links followed one by one, under the rules of a shared folder (/tmp), and the checks
// the saving and the reading of files share. For the profile library's own file jobs.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace safe {

QString SystemText(int error);
// Where anyone may create names and only their owner (or the folder's) may remove them: /tmp.
bool SharedFolder(const struct stat& dir);
// The kernel's own test for a name in a shared folder: ours, or the folder owner's.
bool TrustedIn(const struct stat& entry, const struct stat& dir);
QString UserName(uid_t uid);
// A path for messages.
QString Shown(const QByteArray& path);
bool SameFile(const struct stat& a, const struct stat& b);
// Our own standard input or output: a FIFO the caller was given, not one planted for us.
bool OurStdio(const struct stat& st);

// A path with its links resolved one by one, so that the shared-folder rule applies to each.
struct Resolved {
    QByteArray path;
    // A /proc link (/dev/stdout reaches /proc/self/fd/1): it names a pipe or a terminal rather
    // than a path, so it is opened as given and the kernel follows it.
    bool direct = false;
    QString refusal;
};

Resolved Resolve(const QByteArray& given);

} // namespace safe
