// The one engine of every exchange, for the window's one port and tolvarctl's many alike: every
// port keeps its own state and outcome, and all of them wait together in one poll(), so a batch
// costs no thread per port and no wake-up per byte. What differs between the callers (a deadline,
// a read back) is a setting of the exchange.
#pragma once

#include "Exchange.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

struct PortExchange {
    QString port;
    LineSettings line = kLine9600_8N1;
    QByteArray frame;      // the read request or the write frame
    // How long a silence after the last byte (or the frame) ends the wait: 3 s for a read, 5 s for
    // a write. The wait has no overall deadline; a caller that wants one raises `cancel` by it.
    // 0: nothing is read.
    int windowSeconds = 0;
    // A write frame that did not go out in full ends the exchange (SendFailed); a read request
    // that did not shows up as a missing reply.
    bool mustSend = false;
    // This port's own cancel flag, beside the batch's (e.g. its own deadline); nullptr: none.
    const std::atomic<bool>* cancel = nullptr;
    // Turns readable when *cancel is raised and stays so: the loop sleeps on it rather than
    // looking at the flag by the clock. -1: none, and the flag is looked at every kCancelSliceMs.
    int cancelFd = -1;
    // When the reply passes its checks, this request goes out next on the port still open and
    // its reply is collected the same way (a write read back at once); empty: none.
    QByteArray thenFrame;
    int thenWindowSeconds = 0;
    // Set, when given, to the CLOCK_MONOTONIC time in microseconds at which the follow-up began, so
    // that a caller can give it a deadline of its own.
    std::atomic<qint64>* thenStartedUs = nullptr;
    // A port already open to run on (a station keeps its ports): not opened or closed here, and its
    // input is thrown away before each request, since a byte trailing an earlier reply would pass
    // for the start of this one. A frame that does not go out, a hang-up or a read error still
    // closes it. nullptr: the engine opens `port` and closes it at the end.
    CSerialCom* open = nullptr;
    // The most the exchange may take, and the follow-up from its own start, in milliseconds; past
    // it the wait ends as Cancelled with Outcome::overdue set. 0: none.
    qint64 deadlineMs = 0;

    // The read and write exchanges: the request or frame, its silence window and whether it must go out.
    static PortExchange Read(const QString& port, const LineSettings& line = kLine9600_8N1);
    static PortExchange Write(const QString& port, const WriteFrame& frame, const LineSettings& line = kLine9600_8N1);
    // The write followed, on the same open port, by the read request: what the module now holds.
    static PortExchange WriteThenRead(const QString& port, const WriteFrame& frame,
                                      const LineSettings& line = kLine9600_8N1);
};

// What one port came to: the first exchange, and the follow-up when one was asked and the first
// reply passed its checks.
struct PortResult {
    Outcome first;
    std::optional<Outcome> then;
};

// Runs every exchange to its end on the calling thread, which must be a QThread (the serial
// library's notifiers belong to it): open, send, collect the reply, close, and check the reply in
// the order count, magic, CRC. Ports open one after another while the others already wait.
// `done(i, result)` runs on this thread as port i ends. Once *cancel (nullptr: never) turns true every
// wait ends, and a port's wait once its own flag does: at once where the flag comes with a wake
// descriptor (`cancelFd`, readable once the flag is raised), else within kCancelSliceMs.
QList<PortResult> RunExchanges(const QList<PortExchange>& exchanges, const std::atomic<bool>* cancel,
                               const std::function<void(qsizetype, const PortResult&)>& done = {},
                               int cancelFd = -1);

// The same on a few worker threads, each such a loop over its share of the ports: an open waits
// on the disk (the serial library syncs its lock file), and those waits had better overlap.
// `done` runs on the workers, one call at a time. `portsPerWorker` < 1: the default.
QList<PortResult> RunExchangesOnWorkers(const QList<PortExchange>& exchanges, const std::atomic<bool>* cancel,
                                        const std::function<void(qsizetype, const PortResult&)>& done = {},
                                        int portsPerWorker = 0, int cancelFd = -1);
