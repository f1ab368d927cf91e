#include "KeptPort.h"

#include "ExchangeLoop.h"

#include <QThread>

#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace station {

namespace {

qint64 NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Raise(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// The outcome as the batch gives it, a deadline that ended it being the module's slowness.
PortOutcome ToOutcome(const QString& port, const Outcome& out, qint64 ms, qint64 deadlineMs) {
    PortOutcome o = ToPortOutcome(port, out, ms);
    if (o.cause == Verdict::Cancelled && out.overdue)
        o.cause = Verdict::TooSlow;
    o.deadlineMs = deadlineMs;
    return o;
}

} // namespace

KeptPort::KeptPort(KeptPortSetup setup)
    : m_setup(std::move(setup)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_thread.reset(QThread::create([this] { Run(); }));
    // The loop needs little stack; the default would reserve megabytes per port.
    m_thread->setStackSize(256 * 1024);
    m_thread->start();
}

KeptPort::~KeptPort() {
    Stop();
    m_thread->wait();
    ::close(m_wakeFd);
    ::close(m_stopFd);
}

void KeptPort::Write(const ModuleConfig& config, qint64 deadlineMs) {
    {
        const std::lock_guard guard(m_lock);
        m_write = config;
        m_writeDeadlineMs = deadlineMs;
    }
    Wake();
}

void KeptPort::Stop(std::function<void()> ended) {
    {
        // The program's end may have closed the port already.
        std::unique_lock guard(m_lock);
        if (m_closed && ended) {
            guard.unlock();
            ended();
        } else if (ended) {
            m_ended = std::move(ended);
        }
    }
    if (!m_stop.exchange(true))
        Raise(m_stopFd);
    Wake();
}

void KeptPort::Wake() {
    Raise(m_wakeFd);
}

void KeptPort::Run() {
    // The port lives and dies on this thread, which never runs an event loop: the serial
    // library's notifiers never fire, and every byte is the engine's.
    CSerialCom com;
    com.m_strPort = m_setup.port;
    com.m_line = kLine9600_8N1;
    com.SetCancelFlag(&m_stop, m_stopFd);
    const auto cancelled = [this] {
        return m_stop.load() || (m_setup.cancel != nullptr && m_setup.cancel->load());
    };
    qint64 nextProbe = NowMs();
    int silences = 0;
    std::optional<OpenFailure> unopened;
    for (;;) {
        std::optional<ModuleConfig> write;
        qint64 writeDeadlineMs = 0;
        {
            const std::lock_guard guard(m_lock);
            write.swap(m_write);
            writeDeadlineMs = m_writeDeadlineMs;
        }
        if (write) {
            // A port that failed since the probe is opened again; one that will not open is the
            // write's outcome.
            PortExchange x = PortExchange::WriteThenRead(m_setup.port, write->EncodeWriteFrame());
            x.open = &com;
            x.deadlineMs = writeDeadlineMs;
            if (!com.IsOpen() && !cancelled())
                com.Open();
            const qint64 started = NowMs();
            const PortResult r = RunExchanges({x}, m_setup.cancel, {}, m_setup.cancelFd).constFirst();
            const qint64 ms = NowMs() - started;
            PortOutcome o = ToOutcome(m_setup.port, r.first, ms, writeDeadlineMs);
            if (r.first.cause == Cause::OpenFailed)
                o.why = com.LastOpenError();
            const auto sent = write->ToPayload();
            if (o.module && o.module->ToPayload() != sent)
                o.cause = Verdict::Mismatch;
            if (r.then)
                o.readBack = std::make_shared<const PortOutcome>(ToOutcome(m_setup.port, *r.then, ms, writeDeadlineMs));
            if (m_setup.written)
                m_setup.written(o);
            silences = 0; // whatever comes next is news again
            unopened.reset();
            continue;
        }
        if (cancelled())
            break;
        const qint64 now = NowMs();
        if (now >= nextProbe) {
            // Probes keep to the interval from the first: a late one does not shift the rest.
            nextProbe += m_setup.intervalMs * ((now - nextProbe) / m_setup.intervalMs + 1);
            Probe probe;
            if (!com.IsOpen() && !com.Open()) {
                probe.found = Probe::Found::Unopened;
                probe.why = com.LastOpenError();
            } else {
                PortExchange x = PortExchange::Read(m_setup.port);
                x.open = &com;
                x.deadlineMs = m_setup.probeDeadlineMs;
                x.cancel = &m_stop;
                x.cancelFd = m_stopFd;
                const Outcome out = RunExchanges({x}, m_setup.cancel, {}, m_setup.cancelFd).constFirst().first;
                if (out.cause == Cause::Cancelled && !out.overdue)
                    continue; // stopped: nothing was learnt
                probe.found = out.cause == Cause::Ok ? Probe::Found::Answer : Probe::Found::Silence;
                if (out.cause == Cause::Ok)
                    probe.module = ModuleConfig::FromFrame(out.reply.data());
            }
            silences = probe.found == Probe::Found::Silence ? silences + 1 : 0;
            const bool sameFailure = probe.found == Probe::Found::Unopened && unopened == probe.why;
            unopened = probe.found == Probe::Found::Unopened ? std::optional<OpenFailure>(probe.why) : std::nullopt;
            if (m_setup.probed && silences <= kSilencesToLeave && !sameFailure)
                m_setup.probed(probe);
            continue;
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_setup.cancelFd, POLLIN, 0}};
        CountLinkWait();
        ::poll(fds, m_setup.cancelFd >= 0 ? 2 : 1, static_cast<int>(nextProbe - now));
        std::uint64_t drained = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &drained, sizeof drained);
    }
    com.Close();
    std::function<void()> ended;
    {
        const std::lock_guard guard(m_lock);
        ended = std::move(m_ended);
        m_closed = true;
    }
    if (ended)
        ended();
}

} // namespace station
