// Many exchanges at once on one thread: every port keeps its own state and outcome, and all of
// them wait together in one poll(), so a batch costs no thread per port and no wake-up per byte.
#pragma once

#include "Exchange.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

struct PortExchange {
    QString port;
    LineSettings line = kLine9600_8N1;
    QByteArray frame;      // the read request or the write frame
    int windowSeconds = 0; // how long a silence after the last byte (or the frame) ends the wait
    // A write frame that did not go out in full ends the exchange (SendFailed); a read request
    // that did not is still answered or not, as ReadModule has it.
    bool mustSend = false;
    // This port's own cancel flag, beside the batch's (e.g. its own deadline); nullptr: none.
    const std::atomic<bool>* cancel = nullptr;
};

// The read and write exchanges as ReadModule and WriteModule run them on one port.
PortExchange ReadExchange(const QString& port, const LineSettings& line = kLine9600_8N1);
PortExchange WriteExchange(const QString& port, const WriteFrame& frame,
                           const LineSettings& line = kLine9600_8N1);

// Runs every exchange to its end on the calling thread, which must be a QThread (the serial
// library's notifiers belong to it), with the outcomes ReadModule and WriteModule give one port.
// Ports open one after another while the others already wait. `done(i, outcome)` runs on this
// thread as exchange i ends. Soon after *cancel (nullptr: never) turns true every wait ends, and
// a port's wait soon after its own flag does.
QList<Outcome> RunExchanges(const QList<PortExchange>& exchanges, const std::atomic<bool>* cancel,
                            const std::function<void(qsizetype, const Outcome&)>& done = {});

// The same on a few worker threads, each such a loop over its share of the ports: an open waits
// on the disk (the serial library syncs its lock file), and those waits had better overlap.
// `done` runs on the workers, one call at a time. `portsPerWorker` < 1: the default.
QList<Outcome> RunExchangesOnWorkers(const QList<PortExchange>& exchanges, const std::atomic<bool>* cancel,
                                     const std::function<void(qsizetype, const Outcome&)>& done = {},
                                     int portsPerWorker = 0);
