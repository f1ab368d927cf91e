// Saving a file so that "saved" is true when it is said: the data goes to a temporary file in the
// target's folder, every write is checked, then fsync, close and rename. A failure leaves the
// previous file as it was and says why.
#pragma once

#include <QByteArray>
#include <QString>

namespace safe {

// Why `path` cannot take a saved file, checked before any port is touched; empty when it can.
// A missing folder, a folder we may not write, a directory as the target, or a device or FIFO
// we may not open for writing.
QString CheckTarget(const QString& path);

// Writes `data` to `path`. A regular file (or a new name) is replaced in one rename, so readers
// see the old content or the new, never a part. A device or FIFO (/dev/stdout, /dev/full, a
// pipe) cannot be renamed over: it is written directly, each write checked. Returns the reason
// of a failure, empty on success.
QString Save(const QString& path, const QByteArray& data);

} // namespace safe
