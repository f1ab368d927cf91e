/*
 * Runs one exchange per port through an ExchangeRunner and turns each result into a PortOutcome.
 * StartAll builds the jobs and the reporting callback; RunAll wraps it for callers that wait,
 * while the Start functions hand the runner back. A batch is made of two parts: a factory for the
 * exchange (Reading or Writing) and a finish step that judges the result (From or Checked). The
 * batch functions do not call SameDeviceTwice, so looking for duplicate ports is up to the caller.
 */
#include "Batch.h"

#include "ExchangeRunner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <memory>

// Mismatch has no Cause of its own: it comes from Checked, which compares contents after the
// exchange itself went well.
Verdict VerdictOf(Cause cause) {
    switch (cause) {
    case Cause::Ok:
        return Verdict::Ok;
    case Cause::OpenFailed:
        return Verdict::OpenFailed;
    case Cause::SendFailed:
        return Verdict::SendFailed;
    case Cause::NoReply:
        return Verdict::NoReply;
    case Cause::ShortReply:
        return Verdict::ShortReply;
    case Cause::BadMagic:
        return Verdict::BadMagic;
    case Cause::BadCrc:
        return Verdict::BadCrc;
    case Cause::Cancelled:
        return Verdict::Cancelled;
    case Cause::TooSlow:
        return Verdict::TooSlow;
    }
    // Reached only by a value outside the cases above; the switch has no default, so a compiler
    // can warn when a new Cause is left out.
    return Verdict::NoReply;
}

// Leaves deadlineMs and readBack alone; the callback in StartAll fills them in afterwards.
PortOutcome ToPortOutcome(const QString& port, const Outcome& out, qint64 us) {
    PortOutcome o;
    o.port = port;
    o.cause = VerdictOf(out.cause);
    o.why = out.why;
    o.sent = out.sent;
    o.received = out.received;
    // After any other cause the reply may be partial or damaged, so it is not decoded. Checked
    // relies on this when it tests whether there is a module at all.
    if (out.cause == Cause::Ok)
        o.module = ModuleConfig::FromFrame(out.reply.data());
    o.us = us;
    return o;
}

namespace {

PortOutcome From(const QString& port, const PortResult& result, qint64 us) {
    return ToPortOutcome(port, result.first, us);
}

using Finish = std::function<PortOutcome(const QString&, const PortResult&, qint64)>;
using IndexedDone = std::function<void(qsizetype, const PortOutcome&)>;

// Every port at once on the engine's workers, each exchange under the stop's deadline, which the
// engine keeps in the same wait as the replies.
std::unique_ptr<ExchangeRunner> StartAll(const QStringList& ports, const BatchStop& stop,
                                         const std::function<PortExchange(const QString&)>& exchange,
                                         Finish finish, IndexedDone done, std::function<void()> finished) {
    // Jobs keep the order of the ports, since the index reported later is used to look up the
    // port's name. The tune hook runs last, so what it changes stands.
    QList<PortExchange> jobs;
    jobs.reserve(ports.size());
    for (const QString& port : ports) {
        jobs.push_back(exchange(port));
        jobs.back().deadlineMs = stop.deadlineMs;
        if (stop.tune)
            stop.tune(jobs.back());
    }
    // One clock serves the whole batch, so a port's time runs from the start of the batch to its
    // report, not over its own exchange alone. Nanoseconds round up to microseconds: 1 gives 1,
    // 1000 gives 1 and 1001 gives 2.
    QElapsedTimer clock;
    clock.start();
    EngineOptions options;
    // Only the pointer is handed on, so the Cancel object must outlive the runner.
    options.cancel = stop.cancel;
    const qint64 deadlineMs = stop.deadlineMs;
    // Everything is captured by value because StartAll returns while exchanges are still running,
    // when the caller's list and stop may be gone.
    auto report = [ports, clock, deadlineMs, finish = std::move(finish),
                   done = std::move(done)](qsizetype i, const PortResult& out) {
        // Rounded up: whatever ran took some time, however fast the machine.
        const qint64 us = (clock.nsecsElapsed() + 999) / 1000;
        PortOutcome o = finish(ports[i], out, us);
        o.deadlineMs = deadlineMs;
        // Set when a second exchange followed the first. Its result skips the finish step, so the
        // read back is not compared with the written configuration here; it carries the same time
        // as the write.
        if (out.then) {
            PortOutcome back = ToPortOutcome(ports[i], *out.then, us);
            back.deadlineMs = deadlineMs;
            o.readBack = std::make_shared<const PortOutcome>(std::move(back));
        }
        // Called without a test for an empty function: RunAll and Unindexed both pass a wrapper
        // that does that test itself.
        done(i, o);
    };
    return std::make_unique<ExchangeRunner>(std::move(jobs), options, std::move(report), std::move(finished));
}

// The same, waited for: the outcomes in the order of the ports.
QList<PortOutcome> RunAll(const QStringList& ports, const BatchStop& stop,
                          const std::function<PortExchange(const QString&)>& exchange, Finish finish,
                          const PortDone& done) {
    // Sized before the start, so each outcome goes into its port's slot whatever order the ports
    // end in.
    QList<PortOutcome> outcomes(ports.size());
    if (ports.isEmpty())
        return outcomes;
    // The callback refers to locals of this function, which holds only because Wait keeps them
    // alive until the batch has ended.
    StartAll(ports, stop, exchange, std::move(finish),
             [&](qsizetype i, const PortOutcome& o) {
                 if (done)
                     done(o);
                 outcomes[i] = o;
             },
             {})
        ->Wait();
    return outcomes;
}

// The payload is worked out once and compared with the one decoded from each reply. A port without
// a decoded module keeps its earlier cause, so NoReply never turns into Mismatch; a mismatched
// module stays in the outcome for the caller to see.
Finish Checked(const ModuleConfig& config) {
    return [sent = config.ToPayload()](const QString& port, const PortResult& out, qint64 us) {
        PortOutcome o = From(port, out, us);
        if (o.module && o.module->ToPayload() != sent)
            o.cause = Verdict::Mismatch;
        return o;
    };
}

// The frame is encoded once and shared by all ports; only the port name differs between jobs.
std::function<PortExchange(const QString&)> Writing(const ModuleConfig& config, bool readBack) {
    return [frame = config.EncodeWriteFrame(), readBack](const QString& port) {
        return readBack ? PortExchange::WriteThenRead(port, frame) : PortExchange::Write(port, frame);
    };
}

// Drops the index, which callers of the Start functions do not need because the outcome names its
// port.
IndexedDone Unindexed(PortDone done) {
    return [done = std::move(done)](qsizetype, const PortOutcome& o) {
        if (done)
            done(o);
    };
}

PortExchange Reading(const QString& port) {
    return PortExchange::Read(port);
}

} // namespace

QList<PortOutcome> ReadPorts(const QStringList& ports, const BatchStop& stop, const PortDone& done) {
    return RunAll(ports, stop, Reading, From, done);
}

QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config, const BatchStop& stop,
                              const PortDone& done) {
    return RunAll(ports, stop, Writing(config, false), Checked(config), done);
}

QList<PortOutcome> WriteAndReadBackPorts(const QStringList& ports, const ModuleConfig& config,
                                         const BatchStop& stop, const PortDone& done) {
    return RunAll(ports, stop, Writing(config, true), Checked(config), done);
}

std::unique_ptr<ExchangeRunner> StartReadPorts(const QStringList& ports, const BatchStop& stop, PortDone done,
                                               std::function<void()> finished) {
    return StartAll(ports, stop, Reading, From, Unindexed(std::move(done)), std::move(finished));
}

// The configuration becomes a frame and a payload before this returns, so the caller may change or
// drop it while the batch runs.
std::unique_ptr<ExchangeRunner> StartWriteAndReadBackPorts(const QStringList& ports, const ModuleConfig& config,
                                                           const BatchStop& stop, PortDone done,
                                                           std::function<void()> finished) {
    return StartAll(ports, stop, Writing(config, true), Checked(config), Unindexed(std::move(done)),
                    std::move(finished));
}

// Stops at the first repeat in list order. With a link and the device it points to, both resolve
// to one canonical path, and the message gives both names as typed plus that path.
QString SameDeviceTwice(const QStringList& ports) {
    // Each name resolved once: a batch of many ports would otherwise resolve them pairwise.
    QHash<QString, qsizetype> firstOf;
    firstOf.reserve(ports.size());
    for (qsizetype j = 0; j < ports.size(); ++j) {
        const QString device = QFileInfo(ports[j]).canonicalFilePath();
        if (device.isEmpty())
            continue; // missing: that port fails on its own
        // The map holds the index of the first port for each device, so that the message can quote
        // the name the user gave.
        const auto seen = firstOf.constFind(device);
        if (seen == firstOf.cend()) {
            firstOf.insert(device, j);
            continue;
        }
        const QString& first = ports[*seen];
        if (first == ports[j])
            return QStringLiteral("%1 is named twice").arg(first);
        return QStringLiteral("%1 and %2 are the same device (%3)").arg(first, ports[j], device);
    }
    return {};
}
