// The one engine of every exchange, for the window's one port and tolvarctl's many alike: every
// port keeps its own state and outcome, and all of them wait together in one ppoll(), beside the
// cancel's descriptor and the nearest of their windows and deadlines, so a batch costs no thread
// per port and no wake-up per byte. What differs between the callers (a deadline, a read back, a
// port kept open) is a setting of the exchange. Putting it on threads is ExchangeRunner.h.
#pragma once

#include "Cancel.h"
#include "Exchange.h"
#include "Transport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct PortExchange {
    QString port;
    LineSettings line = kLine9600_8N1;
    QByteArray frame; // the read request or the write frame
    // How long a silence after the last byte (or the frame) ends the wait: 3 s for a read, 5 s for
    // a write. 0: nothing is read.
    qint64 silenceMs = 0;
    // A write frame that did not go out in full ends the exchange (SendFailed); a read request
    // that did not shows up as a missing reply.
    bool mustSend = false;
    // The most each exchange may take: the first from the start of the run, its follow-up from
    // its own start. One still under way then ends as TooSlow. 0: none, the silence alone ends it.
    qint64 deadlineMs = 0;
    // When the reply passes its checks, this request goes out next on the port still open and
    // its reply is collected the same way (a write read back at once); empty: none.
    QByteArray thenFrame;
    qint64 thenSilenceMs = 0;
    // A port that is already open (a station keeps its ports): the engine runs on it instead of
    // making one, throws away what was queued before its frame and leaves it open. Opened first if
    // it is closed. It must outlive the run; nullptr: the run's factory makes and closes one.
    ITransport* transport = nullptr;
    // On such a port, after a reply: let the line fall quiet before the frame goes out, throwing
    // away what comes, as before a follow-up. A port that was silent needs no wait.
    bool settleFirst = false;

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

// What a run shares among its ports.
struct EngineOptions {
    // Once raised, every wait ends: a port under way as Cancelled (a reply already in full is still
    // judged), one not yet opened as Cancelled. nullptr: never.
    const Cancel* cancel = nullptr;
    // Makes each port's transport; empty: CSerialCom (MakeSerialTransport).
    TransportFactory transports;
    // ExchangeRunner only: how many ports share one worker; < 1: the default.
    int portsPerWorker = 0;
};

// `done(i, result)` as port i ends.
using ExchangeDone = std::function<void(qsizetype, const PortResult&)>;

// Runs every exchange to its end on the calling thread, which must be a QThread (the serial
// library's notifiers belong to it): open, send, collect the reply, close, and check the reply in
// the order count, magic, CRC. Ports open one after another while the others already wait.
// `done` runs on this thread.
QList<PortResult> RunExchanges(const QList<PortExchange>& exchanges, const EngineOptions& options = {},
                               const ExchangeDone& done = {});
