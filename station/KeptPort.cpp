#include "KeptPort.h"

#include "ExchangeLoop.h"

#include <QThread>

#include <algorithm>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace station {

namespace {

qint64 NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 NowMs() {
    return NowNs() / 1000000;
}

void Raise(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

// The outcome as the batch gives it, with the deadline it ran under.
PortOutcome ToOutcome(const QString& port, const Outcome& out, qint64 us, qint64 deadlineMs) {
    PortOutcome o = ToPortOutcome(port, out, us);
    o.deadlineMs = deadlineMs;
    return o;
}

} // namespace

KeptPort::KeptPort(KeptPortSetup setup)
    : m_setup(std::move(setup)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_thread.reset(QThread::create([this] { Run(); }));
    // The loop needs little stack; the default would reserve megabytes per port.
    m_thread->setStackSize(256 * 1024);
    m_thread->start();
}

KeptPort::~KeptPort() {
    Stop();
    m_thread->wait();
    ::close(m_wakeFd);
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
    m_stop.Raise();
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
    com.SetCancel(&m_stop);
    const auto cancelled = [this] { return m_stop.Raised() || IsRaised(m_setup.cancel); };
    qint64 nextProbe = NowMs();
    int silences = 0;
    bool answered = false; // the last exchange got bytes back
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
            // A port that failed since the probe is opened again by the engine; one that will not
            // open is the write's outcome. Only the program's end cuts a write short. The read back
            // is an exchange of its own, after the line has fallen quiet: a module that sends
            // more than its reply would have the rest taken for the start of the next one.
            EngineOptions options;
            options.cancel = m_setup.cancel;
            const qint64 started = NowNs();
            PortExchange x = PortExchange::Write(m_setup.port, write->EncodeWriteFrame());
            x.transport = &com;
            x.settleFirst = true; // the probe just answered
            x.deadlineMs = writeDeadlineMs;
            const Outcome first = RunExchanges({x}, options).constFirst().first;
            std::optional<Outcome> then;
            if (first.cause == Cause::Ok) {
                PortExchange back = PortExchange::Read(m_setup.port);
                back.transport = &com;
                back.settleFirst = true;
                back.deadlineMs = writeDeadlineMs;
                then = RunExchanges({back}, options).constFirst().first;
            }
            // Rounded up to the microsecond: whatever ran took some time, however fast the machine.
            const qint64 us = (NowNs() - started + 999) / 1000;
            PortOutcome o = ToOutcome(m_setup.port, first, us, writeDeadlineMs);
            const auto sent = write->ToPayload();
            if (o.module && o.module->ToPayload() != sent)
                o.cause = Verdict::Mismatch;
            if (then)
                o.readBack = std::make_shared<const PortOutcome>(ToOutcome(m_setup.port, *then, us, writeDeadlineMs));
            if (m_setup.written)
                m_setup.written(o);
            answered = true;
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
            PortExchange x = PortExchange::Read(m_setup.port);
            x.transport = &com;
            x.settleFirst = answered; // only a reply may have left bytes behind; a silent port costs no wait
            x.deadlineMs = m_setup.probeDeadlineMs;
            EngineOptions options;
            options.cancel = &m_stop; // a probe is the station's own business: its Stop ends it
            const Outcome out = RunExchanges({x}, options).constFirst().first;
            if (out.cause == Cause::Cancelled)
                continue; // stopped: nothing was learnt
            answered = out.received > 0;
            Probe probe;
            probe.found = out.cause == Cause::Ok           ? Probe::Found::Answer
                          : out.cause == Cause::OpenFailed ? Probe::Found::Unopened
                                                           : Probe::Found::Silence;
            if (out.cause == Cause::Ok)
                probe.module = ModuleConfig::FromFrame(out.reply.data());
            if (out.cause == Cause::OpenFailed)
                probe.why = out.why;
            silences = probe.found == Probe::Found::Silence ? silences + 1 : 0;
            const bool sameFailure = probe.found == Probe::Found::Unopened && unopened == probe.why;
            unopened = probe.found == Probe::Found::Unopened ? std::optional<OpenFailure>(probe.why) : std::nullopt;
            if (m_setup.probed && silences <= kSilencesToLeave && !sameFailure)
                m_setup.probed(probe);
            continue;
        }
        const int cancelFd = m_setup.cancel != nullptr ? m_setup.cancel->WakeFd() : -1;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        CountLinkWait();
        ::poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(nextProbe - now));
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
