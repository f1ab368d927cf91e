// Opening a file to read where other users may have been first.
#pragma once

#include <QString>

namespace safe {

// Opens `path` to read, never waiting in open(): the descriptor is non-blocking, so a FIFO
// without a writer waits in the caller's poll, where a signal can end it. Refuses a directory,
// and a FIFO in a shared folder that is not our standard input. -1 with `error` set on failure.
int OpenForReading(const QString& path, QString& error);

} // namespace safe
