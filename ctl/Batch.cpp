#include "Batch.h"

#include "Exchange.h"

#include <QElapsedTimer>

#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

QString StatusText(const PortOutcome& o) {
    switch (o.status) {
    case PortStatus::Ok:
        return QStringLiteral("ok");
    case PortStatus::OpenFailed:
        return QStringLiteral("cannot open: ") + OpenFailureText(o.why);
    case PortStatus::NoReply:
        return QStringLiteral("no complete reply (is a module connected and powered?)");
    case PortStatus::BadMagic:
        return QStringLiteral("the reply does not start with TOSKEV (wrong device?)");
    case PortStatus::BadCrc:
        return QStringLiteral("the reply's checksum is wrong (noise on the line?)");
    case PortStatus::SendFailed:
        return QStringLiteral("the write frame did not go out in full");
    case PortStatus::Mismatch:
        return QStringLiteral("the module replied with a different configuration");
    case PortStatus::Interrupted:
        return o.sent ? QStringLiteral("interrupted after sending, before the reply")
                      : QStringLiteral("interrupted before sending");
    }
    return {};
}

namespace {

void Fill(CSerialCom& com, const QString& port, const std::atomic<bool>* cancel) {
    com.m_strPort = port;
    com.m_line = kLine9600_8N1;
    com.SetCancelFlag(cancel);
}

PortStatus FromResult(ExchangeResult r) {
    switch (r) {
    case ExchangeResult::ReadOk:
    case ExchangeResult::WriteOk:
        return PortStatus::Ok;
    case ExchangeResult::ReadBadMagic:
        return PortStatus::BadMagic;
    case ExchangeResult::ReadBadCrc:
    case ExchangeResult::WriteBadCrc:
        return PortStatus::BadCrc;
    case ExchangeResult::WriteShort:
        return PortStatus::SendFailed;
    default:
        return PortStatus::NoReply;
    }
}

PortOutcome ReadOne(const QString& port, const std::atomic<bool>* cancel) {
    PortOutcome o;
    o.port = port;
    QElapsedTimer timer;
    timer.start();
    // The port object lives and dies on this worker thread.
    CSerialCom com;
    Fill(com, port, cancel);
    ConfigFrame reply{};
    const bool complete = TransferRead(com, reply.data());
    o.why = com.LastOpenError();
    o.sent = o.why.error == OpenError::None;
    if (!o.sent) {
        o.status = PortStatus::OpenFailed;
    } else {
        o.status = FromResult(CheckReadReply(complete, reply.data()));
        if (o.status == PortStatus::Ok)
            o.module = ModuleConfig::FromFrame(reply.data());
        else if (cancel != nullptr && cancel->load())
            o.status = PortStatus::Interrupted;
    }
    o.ms = timer.elapsed();
    return o;
}

PortOutcome WriteOne(const QString& port, const ModuleConfig& config, const std::atomic<bool>* cancel) {
    PortOutcome o;
    o.port = port;
    QElapsedTimer timer;
    timer.start();
    CSerialCom com;
    Fill(com, port, cancel);
    ConfigFrame buffer{};
    const WriteFrame frame = config.EncodeWriteFrame();
    std::copy(frame.begin(), frame.end(), buffer.begin());
    int received = 0;
    const ExchangeResult sent = TransferWrite(com, buffer.data(), received);
    o.why = com.LastOpenError();
    if (sent == ExchangeResult::WriteOpenFailed) {
        o.status = PortStatus::OpenFailed;
    } else if (sent != ExchangeResult::WriteOk) {
        o.status = FromResult(sent);
    } else {
        o.sent = true;
        o.status = FromResult(CheckWriteReply(received, buffer.data()));
        if (o.status == PortStatus::Ok) {
            o.module = ModuleConfig::FromFrame(buffer.data());
            if (o.module->ToPayload() != config.ToPayload())
                o.status = PortStatus::Mismatch;
        } else if (cancel != nullptr && cancel->load()) {
            o.status = PortStatus::Interrupted;
        }
    }
    o.ms = timer.elapsed();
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
