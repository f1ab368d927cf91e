#include "Batch.h"

#include "ExchangeLoop.h"

#include <QElapsedTimer>

QString OpenFailureText(const OpenFailure& why) {
    QString text;
    switch (why.error) {
    case OpenError::None:
        return {};
    case OpenError::NoPort:
        return QStringLiteral("no port named");
    case OpenError::NoDevice:
        text = QStringLiteral("no such device (unplugged?)");
        break;
    case OpenError::Busy:
        text = QStringLiteral("busy: another program holds it");
        if (why.holderPid > 0) {
            const QString program = why.holderProgram.isEmpty() ? QStringLiteral("?") : why.holderProgram;
            text += QStringLiteral(" (%1, PID %2)").arg(program).arg(why.holderPid);
        }
        break;
    case OpenError::NoPermission:
        text = QStringLiteral("no permission: join the dialout group (sudo usermod -aG dialout $USER) and log "
                              "in again");
        break;
    case OpenError::NotSerialPort:
        text = QStringLiteral("not a serial port");
        break;
    case OpenError::Other:
        text = QStringLiteral("cannot open");
        break;
    }
    if (!why.systemText.isEmpty())
        text += QStringLiteral("; system: ") + why.systemText;
    return text;
}

QString CauseText(const PortOutcome& o) {
    switch (o.cause) {
    case Cause::Ok:
        return QStringLiteral("ok");
    case Cause::OpenFailed:
        return QStringLiteral("cannot open: ") + OpenFailureText(o.why);
    case Cause::SendFailed:
        return QStringLiteral("the frame did not go out in full");
    case Cause::NoReply:
        return QStringLiteral("no reply (is a module connected and powered?)");
    case Cause::ShortReply:
        return QStringLiteral("short reply: %1 of %2 bytes").arg(o.received).arg(frame::kReplySize);
    case Cause::BadMagic:
        return QStringLiteral("reply does not start with TOSKEV (wrong device?)");
    case Cause::BadCrc:
        return QStringLiteral("the reply's checksum is wrong (noise on the line?)");
    case Cause::Mismatch:
        return QStringLiteral("the module replied with a different configuration");
    case Cause::Cancelled:
        return o.sent ? QStringLiteral("interrupted after sending, before the reply")
                      : QStringLiteral("interrupted before sending");
    }
    return {};
}

namespace {

PortOutcome From(const QString& port, const Outcome& out, qint64 ms) {
    PortOutcome o;
    o.port = port;
    o.cause = out.cause;
    o.why = out.why;
    o.sent = out.sent;
    o.received = out.received;
    if (out.cause == Cause::Ok)
        o.module = ModuleConfig::FromFrame(out.reply.data());
    o.ms = ms;
    return o;
}

// Every port at once in a few event loops on worker threads: the port objects live and die
// there, and `done` runs there as each port ends.
QList<PortOutcome> RunAll(const QStringList& ports, const std::atomic<bool>* cancel,
                          const std::function<PortExchange(const QString&)>& exchange,
                          const std::function<PortOutcome(const QString&, const Outcome&, qint64)>& finish,
                          const std::function<void(const PortOutcome&)>& done) {
    QList<PortExchange> jobs;
    jobs.reserve(ports.size());
    for (const QString& port : ports)
        jobs.push_back(exchange(port));
    QList<PortOutcome> outcomes(ports.size());
    QElapsedTimer timer;
    timer.start();
    RunExchangesOnWorkers(jobs, cancel, [&](qsizetype i, const Outcome& out) {
        PortOutcome o = finish(ports[i], out, timer.elapsed());
        if (done)
            done(o);
        outcomes[i] = std::move(o);
    });
    return outcomes;
}

} // namespace

QList<PortOutcome> ReadPorts(const QStringList& ports, const std::atomic<bool>* cancel,
                             const std::function<void(const PortOutcome&)>& done) {
    return RunAll(
        ports, cancel, [](const QString& port) { return ReadExchange(port); }, From, done);
}

QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config,
                              const std::atomic<bool>* cancel,
                              const std::function<void(const PortOutcome&)>& done) {
    const WriteFrame frame = config.EncodeWriteFrame();
    const auto checked = [&config](const QString& port, const Outcome& out, qint64 ms) {
        PortOutcome o = From(port, out, ms);
        if (o.module && o.module->ToPayload() != config.ToPayload())
            o.cause = Cause::Mismatch;
        return o;
    };
    return RunAll(
        ports, cancel, [&frame](const QString& port) { return WriteExchange(port, frame); }, checked, done);
}
