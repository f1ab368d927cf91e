// Saving and opening profile files where other users may have been first. The window and
// tolvarctl save through here alone.
//
// Saving makes "saved" true when it is said: the data goes to a temporary file in the target's
// folder, every write is checked, then fsync, close and rename. A failure leaves the previous
// file as it was and says why.
//
// In a world-writable sticky folder (/tmp) no link is followed and no file replaced that another
// user owns, whatever fs.protected_symlinks and fs.protected_regular say: those are what an
// attacker plants for a program run as root. A FIFO there is refused unless it is our own
// standard input or output, since anyone may plant one.
//
// Paths are the bytes the user gave: a name that is not UTF-8 travels as NativeName() made it.
#pragma once

#include <QByteArray>
#include <QString>

namespace safe {

// The bytes of a file name from a QString made by FromNativeName (or any valid text).
QByteArray NativeName(const QString& name);
// A file name as text without losing a byte: invalid UTF-8 bytes become lone surrogates
// U+DC80..U+DCFF, which NativeName turns back into those bytes.
QString FromNativeName(const QByteArray& bytes);
// A name for messages: bytes that are not UTF-8 shown as \xFF.
QString Printable(const QString& name);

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

// Opens `path` to read, never waiting in open(): the descriptor is non-blocking, so a FIFO
// without a writer waits in the caller's poll, where a signal can end it. Refuses a directory,
// and a FIFO in a shared folder that is not our standard input. -1 with `error` set on failure.
int OpenForReading(const QString& path, QString& error);

} // namespace safe
