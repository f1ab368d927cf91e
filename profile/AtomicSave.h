// Saving a file where other users may have been first: checked before anything is touched, then
// written in full or not at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace safe {

// Why `path` cannot take a saved file, checked before any port is touched; empty when it can.
// A missing folder, a folder we may not write, a directory, block device or socket as the target,
// a link or file of another user in a shared folder, a FIFO without a reader.
QString CheckTarget(const QString& path);

// Writes `data` to `path`. A regular file (or a new name) is replaced in one rename, so readers
// see the old content or the new, never a part. A character device or FIFO (/dev/stdout,
// /dev/full, a pipe) cannot be renamed over: it is written directly, each write checked. Returns
// the reason of a failure, empty on success.
QString Save(const QString& path, const QByteArray& data);
// As Save, for a file that is only ever a regular one (the window's settings): a device, FIFO,
// socket or /proc link at the path, or at the end of its links, is refused and left as it is.
QString SaveRegular(const QString& path, const QByteArray& data);

} // namespace safe
