#include "Batch.h"

#include "ExchangeLoop.h"
#include "OpenAdvice.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

QString OpenFailureText(const OpenFailure& why) {
    if (why.error == OpenError::NoPort)
        return QStringLiteral("no port named");
    OpenWords words;
    words.noDevice = QStringLiteral("no such device (unplugged?)");
    words.busy = QStringLiteral("busy: another program holds it");
    words.heldBy = QStringLiteral(" (%1, PID %2)");
    words.notSerialPort = QStringLiteral("not a serial port");
    words.other = QStringLiteral("cannot open");
    words.noPermission = QStringLiteral("no permission");
    words.beforeFix = QStringLiteral(": ");
    words.joinGroup = QStringLiteral("join the %1 group (sudo usermod -aG %1 $USER) and log in again");
    words.onlyRoot = QStringLiteral("only root may open it");
    words.onlyRootAndOwner = QStringLiteral("only root and user %1 may open it");
    QString text = ExplainOpenFailure(why, words);
    if (!text.isEmpty() && !why.systemText.isEmpty())
        text += QStringLiteral("; system: ") + why.systemText;
    return text;
}

QString CauseText(const PortOutcome& o) {
    switch (o.cause) {
    case Verdict::Ok:
        return QStringLiteral("ok");
    case Verdict::OpenFailed:
        return QStringLiteral("cannot open: ") + OpenFailureText(o.why);
    case Verdict::SendFailed:
        return QStringLiteral("the frame did not go out in full");
    case Verdict::NoReply:
        return QStringLiteral("no reply (is a module connected and powered?)");
    case Verdict::ShortReply:
        return QStringLiteral("short reply: %1 of %2 bytes").arg(o.received).arg(frame::kReplySize);
    case Verdict::BadMagic:
        return QStringLiteral("reply does not start with TOSKEV (wrong device?)");
    case Verdict::BadCrc:
        return QStringLiteral("the reply's checksum is wrong (noise on the line?)");
    case Verdict::Mismatch:
        return QStringLiteral("the module replied with a different configuration");
    case Verdict::Cancelled:
        return o.sent ? QStringLiteral("interrupted after sending, before the reply")
                      : QStringLiteral("interrupted before sending");
    case Verdict::TooSlow:
        return QStringLiteral("module too slow: %1 of %2 bytes by the %3 deadline")
            .arg(o.received)
            .arg(frame::kReplySize)
            .arg(QString::number(static_cast<double>(o.deadlineMs) / 1000.0, 'g', 6) + QStringLiteral(" s"));
    }
    return {};
}

QString CauseWord(Verdict cause) {
    switch (cause) {
    case Verdict::Ok:
        return QStringLiteral("ok");
    case Verdict::OpenFailed:
        return QStringLiteral("open_failed");
    case Verdict::SendFailed:
        return QStringLiteral("send_failed");
    case Verdict::NoReply:
        return QStringLiteral("no_reply");
    case Verdict::TooSlow:
        return QStringLiteral("too_slow");
    case Verdict::ShortReply:
        return QStringLiteral("short_reply");
    case Verdict::BadMagic:
        return QStringLiteral("bad_magic");
    case Verdict::BadCrc:
        return QStringLiteral("bad_crc");
    case Verdict::Mismatch:
        return QStringLiteral("mismatch");
    case Verdict::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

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
    }
    return Verdict::NoReply;
}

PortOutcome ToPortOutcome(const QString& port, const Outcome& out, qint64 us) {
    PortOutcome o;
    o.port = port;
    o.cause = VerdictOf(out.cause);
    o.why = out.why;
    o.sent = out.sent;
    o.received = out.received;
    if (out.cause == Cause::Ok)
        o.module = ModuleConfig::FromFrame(out.reply.data());
    o.us = us;
    return o;
}

namespace {

qint64 MonotonicUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

PortOutcome From(const QString& port, const PortResult& result, qint64 us) {
    return ToPortOutcome(port, result.first, us);
}

// Every port at once in a few event loops on worker threads (the port objects live and die
// there). Each port has its own cancel flag, raised by the batch's cancel or by the port's own
// deadline; this thread watches both meanwhile, asleep in poll. Each flag comes with an eventfd
// written as it is raised, so that the port's wait wakes at once and sleeps undisturbed until then.
QList<PortOutcome> RunAll(const QStringList& ports, const BatchStop& stop,
                          const std::function<PortExchange(const QString&)>& exchange,
                          const std::function<PortOutcome(const QString&, const PortResult&, qint64)>& finish,
                          const std::function<void(const PortOutcome&)>& done) {
    QList<PortOutcome> outcomes(ports.size());
    if (ports.isEmpty())
        return outcomes;
    struct Slot {
        Slot() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
        ~Slot() {
            if (wake >= 0)
                ::close(wake);
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        void Cancel() {
            if (cancel.exchange(true) || wake < 0)
                return;
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
        }
        int wake; // readable once `cancel` is raised; never drained
        std::atomic<bool> cancel{false};
        std::atomic<bool> overdue{false};
        std::atomic<bool> finished{false};
        std::atomic<qint64> thenStartedUs{0}; // a follow-up's own deadline runs from here
    };
    const auto stopped = [&stop] { return stop.cancel != nullptr && stop.cancel->load(); };
    std::vector<std::unique_ptr<Slot>> perPort;
    QList<PortExchange> jobs;
    jobs.reserve(ports.size());
    for (const QString& port : ports) {
        perPort.push_back(std::make_unique<Slot>());
        if (stopped())
            perPort.back()->Cancel();
        jobs.push_back(exchange(port));
        jobs.back().cancel = &perPort.back()->cancel;
        jobs.back().cancelFd = perPort.back()->wake;
        jobs.back().thenStartedUs = &perPort.back()->thenStartedUs;
    }
    const int finishedFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex lock;
    qsizetype finished = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 startUs = MonotonicUs();
    // The engine's loops need QThreads; one more runs them so that this one can watch.
    const std::unique_ptr<QThread> runner(QThread::create([&] {
        RunExchangesOnWorkers(jobs, nullptr, [&](qsizetype i, const PortResult& out) {
            // Rounded up: whatever ran took some time, however fast the machine.
            const qint64 us = (clock.nsecsElapsed() + 999) / 1000;
            const bool overdue = perPort[static_cast<std::size_t>(i)]->overdue.load();
            // A cancel that only the port's deadline raised is the module being too slow.
            const auto underDeadline = [&](PortOutcome o) {
                if (o.cause == Verdict::Cancelled && overdue)
                    o.cause = Verdict::TooSlow;
                o.deadlineMs = stop.deadlineMs;
                return o;
            };
            PortOutcome o = underDeadline(finish(ports[i], out, us));
            if (out.then)
                o.readBack = std::make_shared<const PortOutcome>(
                    underDeadline(ToPortOutcome(ports[i], *out.then, us)));
            perPort[static_cast<std::size_t>(i)]->finished.store(true);
            std::lock_guard guard(lock);
            if (done)
                done(o);
            outcomes[i] = std::move(o);
            ++finished;
            const std::uint64_t tick = 1;
            [[maybe_unused]] const ssize_t n = ::write(finishedFd, &tick, sizeof tick);
        });
    }));
    runner->start();

    bool cancelled = false;
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (finished == ports.size())
                break;
        }
        if (!cancelled && stopped()) {
            cancelled = true;
            for (const auto& slot : perPort)
                slot->Cancel();
        }
        // Each exchange has the whole deadline: a write read back gets a second one from the moment
        // its read begins, and a slow write cannot borrow from it.
        const qint64 nowUs = MonotonicUs();
        qint64 timeout = -1;
        for (const auto& slot : perPort) {
            if (slot->cancel.load() || slot->finished.load())
                continue;
            const qint64 then = slot->thenStartedUs.load();
            const qint64 leftMs = ((then > 0 ? then : startUs) + stop.deadlineMs * 1000 - nowUs + 999) / 1000;
            if (leftMs <= 0) {
                slot->overdue.store(true);
                slot->Cancel();
            } else {
                timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
            }
        }
        // Without a wake descriptor a raised cancel is seen within the link's own polling slice.
        if (!cancelled && stop.cancel != nullptr && stop.wakeFd < 0)
            timeout = timeout < 0 ? 50 : std::min<qint64>(timeout, 50);
        pollfd fds[2] = {{finishedFd, POLLIN, 0}, {stop.wakeFd, POLLIN, 0}};
        const nfds_t count = !cancelled && stop.wakeFd >= 0 ? 2 : 1;
        if (finishedFd < 0) // no eventfd: look again now and then rather than never
            timeout = timeout < 0 ? 50 : std::min<qint64>(timeout, 50);
        ::poll(fds, count, static_cast<int>(timeout));
        std::uint64_t drained = 0;
        if (finishedFd >= 0) [[maybe_unused]]
            const ssize_t n = ::read(finishedFd, &drained, sizeof drained);
    }
    runner->wait();
    if (finishedFd >= 0)
        ::close(finishedFd);
    return outcomes;
}

} // namespace

QList<PortOutcome> ReadPorts(const QStringList& ports, const BatchStop& stop,
                             const std::function<void(const PortOutcome&)>& done) {
    return RunAll(
        ports, stop, [](const QString& port) { return PortExchange::Read(port); }, From, done);
}

namespace {

QList<PortOutcome> Write(const QStringList& ports, const ModuleConfig& config, const BatchStop& stop,
                         const std::function<void(const PortOutcome&)>& done, bool readBack) {
    const WriteFrame frame = config.EncodeWriteFrame();
    const auto sent = config.ToPayload();
    const auto checked = [&sent](const QString& port, const PortResult& out, qint64 us) {
        PortOutcome o = From(port, out, us);
        if (o.module && o.module->ToPayload() != sent)
            o.cause = Verdict::Mismatch;
        return o;
    };
    const auto exchange = [&frame, readBack](const QString& port) {
        return readBack ? PortExchange::WriteThenRead(port, frame) : PortExchange::Write(port, frame);
    };
    return RunAll(ports, stop, exchange, checked, done);
}

} // namespace

QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config, const BatchStop& stop,
                              const std::function<void(const PortOutcome&)>& done) {
    return Write(ports, config, stop, done, false);
}

QList<PortOutcome> WriteAndReadBackPorts(const QStringList& ports, const ModuleConfig& config,
                                         const BatchStop& stop,
                                         const std::function<void(const PortOutcome&)>& done) {
    return Write(ports, config, stop, done, true);
}
