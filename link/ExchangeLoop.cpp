#include "ExchangeLoop.h"

#include <QThread>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>

#include <malloc.h>
#include <poll.h>
#include <time.h>

namespace {

qint64 NowUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Port {
    enum Stage { Closed, Sending, Receiving, Ended };
    const PortExchange* job = nullptr;
    CSerialCom own;
    CSerialCom* com = &own; // `own`, or the caller's port kept open
    Outcome out;                  // the exchange under way
    std::optional<Outcome> first; // once the follow-up is under way: the first exchange's
    Stage stage = Closed;
    int written = 0;
    qint64 sendBy = 0;   // the write budget's end
    qint64 lastByte = 0; // the silence window runs from here
    qint64 lookAt = 0;   // > 0: part of the reply is in; the rest could be in by then
    qint64 deadline = 0; // > 0: the exchange ends here
    bool overdue = false;
    bool Kept() const { return com != &own; }
};

class Loop {
public:
    Loop(const QList<PortExchange>& jobs, const std::atomic<bool>* cancel, int cancelFd,
         const std::function<void(qsizetype, const PortResult&)>& done)
        : m_cancel(cancel), m_cancelFd(cancel != nullptr ? cancelFd : -1), m_done(done) {
        m_ports.reserve(static_cast<std::size_t>(jobs.size()));
        for (const PortExchange& job : jobs) {
            auto port = std::make_unique<Port>();
            port->job = &job;
            if (job.open != nullptr) {
                port->com = job.open;
            } else {
                port->own.m_strPort = job.port;
                port->own.m_line = job.line;
            }
            m_sliced = m_sliced || (job.cancel != nullptr && job.cancelFd < 0);
            m_ports.push_back(std::move(port));
        }
        m_sliced = m_sliced || (m_cancel != nullptr && m_cancelFd < 0);
        m_open = m_ports.size();
        m_reported.assign(m_ports.size(), false);
    }

    QList<PortResult> Run() {
        std::size_t next = 0;
        std::vector<pollfd> fds;
        std::vector<Port*> polled;
        while (m_open > 0) {
            const qint64 start = NowUs();
            for (std::size_t i = 0; i < m_ports.size(); ++i) {
                Port& p = *m_ports[i];
                if (p.stage != Port::Ended && p.deadline > 0 && start >= p.deadline)
                    p.overdue = true;
                if (m_ports[i]->stage != Port::Ended && Cancelled(*m_ports[i]))
                    EndOnCancel(i);
            }
            if (m_open == 0)
                break;
            // One open per round, so replies on ports opened earlier are taken in between.
            if (next < m_ports.size())
                Start(next++);
            if (m_open == 0)
                break; // the last port ended as it started: nothing left to wait for

            qint64 now = NowUs();
            qint64 wake = next < m_ports.size() ? now : LLONG_MAX;
            fds.clear();
            polled.clear();
            for (const auto& p : m_ports) {
                if (p->stage == Port::Sending) {
                    fds.push_back({p->com->Descriptor(), POLLOUT, 0});
                    polled.push_back(p.get());
                    wake = std::min(wake, p->sendBy);
                } else if (p->stage == Port::Receiving) {
                    if (p->lookAt > 0) {
                        wake = std::min(wake, p->lookAt);
                    } else {
                        fds.push_back({p->com->Descriptor(), POLLIN, 0});
                        polled.push_back(p.get());
                    }
                    wake = std::min(wake, p->lastByte + WindowUs(*p));
                }
                if (p->stage != Port::Ended && p->deadline > 0)
                    wake = std::min(wake, p->deadline);
            }
            // A cancel wakes the same wait through its descriptor; the ports' own come after theirs.
            const std::size_t portFds = fds.size();
            if (m_cancelFd >= 0)
                fds.push_back({m_cancelFd, POLLIN, 0});
            for (const auto& p : m_ports) {
                if (p->stage != Port::Ended && p->job->cancel != nullptr && p->job->cancelFd >= 0)
                    fds.push_back({p->job->cancelFd, POLLIN, 0});
            }
            // To the microsecond: a look at a reply due now should not come a millisecond late.
            qint64 timeoutUs = wake == LLONG_MAX ? -1 : std::max<qint64>(0, wake - now);
            if (m_sliced && (timeoutUs < 0 || timeoutUs > kCancelSliceMs * 1000))
                timeoutUs = kCancelSliceMs * 1000;
            if (fds.empty() && timeoutUs < 0)
                break; // nothing left to wait for; cannot happen while ports are open
            const timespec timeout{static_cast<time_t>(timeoutUs / 1000000),
                                   static_cast<long>(timeoutUs % 1000000) * 1000L};
            CountLinkWait();
            ::ppoll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutUs < 0 ? nullptr : &timeout, nullptr);

            now = NowUs();
            for (std::size_t k = 0; k < portFds; ++k) {
                if (fds[k].revents != 0 && polled[k]->stage == Port::Sending)
                    Send(*polled[k], now);
                else if (fds[k].revents != 0 && polled[k]->stage == Port::Receiving)
                    Receive(*polled[k], now, false);
            }
            for (std::size_t i = 0; i < m_ports.size(); ++i) {
                Port& p = *m_ports[i];
                if (p.stage == Port::Sending && now >= p.sendBy)
                    SendExpired(p, now);
                if (p.stage == Port::Receiving && p.lookAt > 0 && now >= p.lookAt)
                    Receive(p, now, true);
                if (p.stage == Port::Receiving && p.out.received < frame::kReplySize &&
                    now - p.lastByte >= WindowUs(p))
                    Collected(p, now);
                if (p.stage == Port::Ended && !m_reported[i])
                    Report(i);
            }
        }
        QList<PortResult> outcomes;
        outcomes.reserve(static_cast<qsizetype>(m_ports.size()));
        for (const auto& p : m_ports)
            outcomes.push_back(Result(*p));
        return outcomes;
    }

private:
    bool Cancelled(const Port& p) const {
        return p.overdue || (m_cancel != nullptr && m_cancel->load()) ||
               (p.job->cancel != nullptr && p.job->cancel->load());
    }

    static bool FollowingUp(const Port& p) { return p.first.has_value(); }
    static const QByteArray& Frame(const Port& p) { return FollowingUp(p) ? p.job->thenFrame : p.job->frame; }
    static qint64 WindowUs(const Port& p) {
        return static_cast<qint64>(FollowingUp(p) ? p.job->thenWindowSeconds : p.job->windowSeconds) *
               1000000;
    }
    // A follow-up request that did not go out in full is still waited for, as a read's is.
    static bool MustSend(const Port& p) { return !FollowingUp(p) && p.job->mustSend; }
    static PortResult Result(const Port& p) {
        if (p.first)
            return {*p.first, p.out};
        return {p.out, std::nullopt};
    }

    void BeginSending(Port& p, qint64 now) {
        p.stage = Port::Sending;
        p.written = 0;
        p.sendBy = now + (kWriteBudgetBaseMs + kWriteBudgetPerByteMs * Frame(p).size()) * 1000;
        Send(p, now);
    }

    void Start(std::size_t i) {
        Port& p = *m_ports[i];
        if (Cancelled(p)) {
            EndOnCancel(i);
            return;
        }
        p.deadline = p.job->deadlineMs > 0 ? NowUs() + p.job->deadlineMs * 1000 : 0;
        // The open waits out a half-written lock file at most; a cancel ends that wait too.
        if (!p.Kept())
            p.com->SetCancelFlag(p.job->cancel, p.job->cancelFd);
        if (p.Kept() ? !p.com->IsOpen() : !p.com->Open()) {
            if (Cancelled(p)) {
                EndOnCancel(i);
                return;
            }
            p.out.cause = Cause::OpenFailed;
            p.out.why = p.com->LastOpenError();
            p.stage = Port::Ended;
            Report(i);
            return;
        }
        // A cancel that came while the port opened still sends nothing.
        if (Cancelled(p)) {
            p.stage = Port::Sending;
            EndOnCancel(i);
            return;
        }
        if (p.Kept())
            p.com->DiscardInput();
        BeginSending(p, NowUs());
        if (p.stage == Port::Ended)
            Report(i);
    }

    void Send(Port& p, qint64 now) {
        const QByteArray& frame = Frame(p);
        const int put = p.com->WriteNow(reinterpret_cast<const BYTE*>(frame.constData()) + p.written,
                                       static_cast<int>(frame.size()) - p.written);
        if (put < 0) {
            SendExpired(p, now);
            return;
        }
        p.written += put;
        if (p.written == frame.size()) {
            p.out.sent = true;
            StartReceiving(p, now);
        }
    }

    // A window of no length reads nothing: the wait ends as the frame has gone.
    void StartReceiving(Port& p, qint64 now) {
        p.stage = Port::Receiving;
        p.lastByte = now;
        if (WindowUs(p) <= 0)
            Collected(p, now);
    }

    // The frame did not go out in full within its budget.
    void SendExpired(Port& p, qint64 now) {
        if (MustSend(p)) {
            p.com->Close();
            p.out.cause = Cause::SendFailed;
            p.stage = Port::Ended;
            return;
        }
        StartReceiving(p, now); // a lost request shows up as a missing reply
    }

    void Receive(Port& p, qint64 now, bool look) {
        p.lookAt = 0;
        const int got =
            p.com->ReadNow(p.out.reply.data() + p.out.received, frame::kReplySize - p.out.received);
        if (got < 0) {
            Collected(p, now);
            return;
        }
        if (got == 0)
            return;
        p.out.received += got;
        p.lastByte = now;
        if (p.out.received == frame::kReplySize) {
            Collected(p, now);
            return;
        }
        // The rest cannot come faster than the line runs: look again once it could be in. If a
        // look finds it still incomplete, the rest is late: wait for it to arrive.
        if (const qint64 rest =
                look ? 0
                     : ReplyRestUs(p.job->line, frame::kReplySize - p.out.received, kCancelSliceMs * 1000);
            rest > 0)
            p.lookAt = now + rest;
    }

    void Collected(Port& p, qint64 now) {
        p.out.cause = CheckReply(p.out.received, p.out.reply.data(), Cancelled(p));
        if (p.out.cause == Cause::Ok && !FollowingUp(p) && !p.job->thenFrame.isEmpty() && p.com->IsOpen()) {
            p.first = p.out;
            p.out = Outcome{};
            if (!Cancelled(p)) {
                p.com->DiscardInput();
                if (p.job->thenStartedUs != nullptr)
                    p.job->thenStartedUs->store(now);
                p.deadline = p.job->deadlineMs > 0 ? now + p.job->deadlineMs * 1000 : 0;
                BeginSending(p, now);
                return;
            }
            p.out.cause = Cause::Cancelled;
        }
        p.out.overdue = p.overdue;
        if (!p.Kept())
            p.com->Close();
        p.stage = Port::Ended;
    }

    void EndOnCancel(std::size_t i) {
        Port& p = *m_ports[i];
        switch (p.stage) {
        case Port::Ended:
            break;
        case Port::Closed:
            p.out.cause = Cause::Cancelled;
            p.out.overdue = p.overdue;
            p.stage = Port::Ended;
            break;
        case Port::Sending:
            if (!p.Kept())
                p.com->Close();
            p.out.cause = Cause::Cancelled;
            p.out.overdue = p.overdue;
            p.stage = Port::Ended;
            break;
        case Port::Receiving:
            Collected(p, NowUs());
            break;
        }
        if (!m_reported[i])
            Report(i);
    }

    void Report(std::size_t i) {
        m_reported[i] = true;
        --m_open;
        if (m_done)
            m_done(static_cast<qsizetype>(i), Result(*m_ports[i]));
    }

    const std::atomic<bool>* m_cancel;
    const int m_cancelFd;
    const std::function<void(qsizetype, const PortResult&)>& m_done;
    std::vector<std::unique_ptr<Port>> m_ports;
    std::vector<bool> m_reported;
    std::size_t m_open = 0;
    bool m_sliced = false; // some cancel flag came without a wake descriptor: look at it by the clock
};

} // namespace

PortExchange PortExchange::Read(const QString& port, const LineSettings& line) {
    PortExchange x;
    x.port = port;
    x.line = line;
    x.frame = QByteArray(reinterpret_cast<const char*>(ReadRequest.data()), frame::kRequestSize);
    x.windowSeconds = kReadWindowSeconds;
    return x;
}

PortExchange PortExchange::WriteThenRead(const QString& port, const WriteFrame& frame, const LineSettings& line) {
    PortExchange x = Write(port, frame, line);
    x.thenFrame = QByteArray(reinterpret_cast<const char*>(ReadRequest.data()), frame::kRequestSize);
    x.thenWindowSeconds = kReadWindowSeconds;
    return x;
}

PortExchange PortExchange::Write(const QString& port, const WriteFrame& frame, const LineSettings& line) {
    PortExchange x;
    x.port = port;
    x.line = line;
    x.frame = QByteArray(reinterpret_cast<const char*>(frame.data()), frame::kWriteSize);
    x.windowSeconds = kWriteWindowSeconds;
    x.mustSend = true;
    return x;
}

QList<PortResult> RunExchanges(const QList<PortExchange>& exchanges, const std::atomic<bool>* cancel,
                               const std::function<void(qsizetype, const PortResult&)>& done, int cancelFd) {
    return Loop(exchanges, cancel, cancelFd, done).Run();
}

QList<PortResult> RunExchangesOnWorkers(const QList<PortExchange>& exchanges, const std::atomic<bool>* cancel,
                                        const std::function<void(qsizetype, const PortResult&)>& done,
                                        int portsPerWorker, int cancelFd) {
    constexpr qsizetype kDefaultPortsPerWorker = 4;
    constexpr qsizetype kMaxWorkers = 16;
    const qsizetype per = portsPerWorker > 0 ? portsPerWorker : kDefaultPortsPerWorker;
    const qsizetype workers = std::clamp<qsizetype>((exchanges.size() + per - 1) / per, 1, kMaxWorkers);
    // Each new thread would get a malloc arena of its own, 64 MiB of address space apiece, for
    // the few small allocations of a port. The workers mostly wait, so they share.
    static const bool fewArenas = ::mallopt(M_ARENA_MAX, 2) == 1;
    (void)fewArenas;
    QList<PortResult> outcomes(exchanges.size());
    std::mutex lock;
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype w = 0; w < workers; ++w) {
        // Every workers-th port, so that each loop's first open comes early.
        QList<qsizetype> share;
        for (qsizetype i = w; i < exchanges.size(); i += workers)
            share.push_back(i);
        threads.emplace_back(QThread::create([&, share] {
            QList<PortExchange> jobs;
            for (const qsizetype i : share)
                jobs.push_back(exchanges[i]);
            RunExchanges(
                jobs, cancel,
                [&](qsizetype k, const PortResult& out) {
                    const std::lock_guard guard(lock);
                    outcomes[share[k]] = out;
                    if (done)
                        done(share[k], out);
                },
                cancelFd);
        }));
        // The loops need little stack; the default would reserve megabytes per thread.
        threads.back()->setStackSize(256 * 1024);
        threads.back()->start();
    }
    for (const auto& t : threads)
        t->wait();
    return outcomes;
}
