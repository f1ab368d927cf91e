#include "Batch.h"

#include <QElapsedTimer>

#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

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

QString CauseWord(Cause cause) {
    switch (cause) {
    case Cause::Ok:
        return QStringLiteral("ok");
    case Cause::OpenFailed:
        return QStringLiteral("open_failed");
    case Cause::SendFailed:
        return QStringLiteral("send_failed");
    case Cause::NoReply:
        return QStringLiteral("no_reply");
    case Cause::ShortReply:
        return QStringLiteral("short_reply");
    case Cause::BadMagic:
        return QStringLiteral("bad_magic");
    case Cause::BadCrc:
        return QStringLiteral("bad_crc");
    case Cause::Mismatch:
        return QStringLiteral("mismatch");
    case Cause::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

namespace {

void Fill(CSerialCom& com, const QString& port, const std::atomic<bool>* cancel) {
    com.m_strPort = port;
    com.m_line = kLine9600_8N1;
    com.SetCancelFlag(cancel);
}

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

PortOutcome ReadOne(const QString& port, const std::atomic<bool>* cancel) {
    QElapsedTimer timer;
    timer.start();
    // The port object lives and dies on this worker thread.
    CSerialCom com;
    Fill(com, port, cancel);
    const Outcome out = ReadModule(com);
    return From(port, out, timer.elapsed());
}

PortOutcome WriteOne(const QString& port, const ModuleConfig& config, const std::atomic<bool>* cancel) {
    QElapsedTimer timer;
    timer.start();
    CSerialCom com;
    Fill(com, port, cancel);
    const Outcome out = WriteModule(com, config.EncodeWriteFrame());
    PortOutcome o = From(port, out, timer.elapsed());
    if (o.module && o.module->ToPayload() != config.ToPayload())
        o.cause = Cause::Mismatch;
    return o;
}

QList<PortOutcome> RunAll(const QStringList& ports, const std::function<PortOutcome(const QString&)>& one,
                          const std::function<void(const PortOutcome&)>& done) {
    QList<PortOutcome> outcomes(ports.size());
    std::mutex lock;
    // QThreads without an event loop: the serial port waits through waitFor*, and its socket
    // notifiers need a QThread to belong to.
    std::vector<std::unique_ptr<QThread>> workers;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        workers.emplace_back(QThread::create([&, i] {
            PortOutcome o = one(ports[i]);
            std::lock_guard guard(lock);
            if (done)
                done(o);
            outcomes[i] = std::move(o);
        }));
        workers.back()->start();
    }
    for (const auto& t : workers)
        t->wait();
    return outcomes;
}

} // namespace

QList<PortOutcome> ReadPorts(const QStringList& ports, const std::atomic<bool>* cancel,
                             const std::function<void(const PortOutcome&)>& done) {
    return RunAll(
        ports, [cancel](const QString& port) { return ReadOne(port, cancel); }, done);
}

QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config,
                              const std::atomic<bool>* cancel,
                              const std::function<void(const PortOutcome&)>& done) {
    return RunAll(
        ports, [&config, cancel](const QString& port) { return WriteOne(port, config, cancel); }, done);
}
