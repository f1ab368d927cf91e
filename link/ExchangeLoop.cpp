#include "ExchangeLoop.h"

#include "SerialCom.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <vector>

#include <poll.h>
#include <time.h>

namespace {

// The longest a look at a partly arrived reply is put off: one sleep, not a period.
constexpr qint64 kLookAgainCapUs = 50000;
// Before a follow-up request, or a request on a kept port after a reply, the line must fall quiet,
// so that bytes trailing a reply are not taken for the start of the next: quiet for three
// characters' time, and at least 20 ms, longer than a USB adapter holds bytes back (an FTDI's
// latency timer: 16 ms); never more than 100 ms in all, however long a module babbles.
constexpr qint64 kSettleMaxUs = 100000;
constexpr qint64 kQuietMinUs = 20000;

qint64 NowUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct Port {
    enum Stage { Closed, Settling, Sending, Receiving, Ended };
    const PortExchange* job = nullptr;
    std::unique_ptr<ITransport> owned; // made for this run, closed as the port ends
    ITransport* com = nullptr;         // owned, or the caller's open one
    Outcome out;                       // the exchange under way
    std::optional<Outcome> first;      // once the follow-up is under way: the first exchange's
    Stage stage = Closed;
    int written = 0;
    qint64 sendBy = 0;     // the write budget's end
    qint64 lastByte = 0;   // the silence window runs from here
    qint64 lookAt = 0;     // > 0: part of the reply is in; the rest could be in by then
    qint64 deadline = 0;   // > 0: the exchange under way ends as TooSlow from then
    qint64 settleBy = 0;   // Settling: the follow-up goes out by then, quiet or not
    bool overdue = false;  // the deadline cut it short
};

class Loop {
public:
    Loop(const QList<PortExchange>& jobs, const EngineOptions& options, const ExchangeDone& done)
        : m_cancel(options.cancel), m_done(done) {
        const qint64 start = NowUs();
        m_ports.reserve(static_cast<std::size_t>(jobs.size()));
        for (const PortExchange& job : jobs) {
            auto port = std::make_unique<Port>();
            port->job = &job;
            if (job.transport != nullptr) {
                port->com = job.transport;
            } else {
                port->owned = options.transports ? options.transports(job.port, job.line, m_cancel)
                                                 : MakeSerialTransport(job.port, job.line, m_cancel);
                port->com = port->owned.get();
            }
            port->deadline = job.deadlineMs > 0 ? start + job.deadlineMs * 1000 : 0;
            m_ports.push_back(std::move(port));
        }
        m_open = m_ports.size();
        m_reported.assign(m_ports.size(), false);
    }

    QList<PortResult> Run() {
        std::size_t next = 0;
        std::vector<pollfd> fds;
        std::vector<Port*> polled;
        while (m_open > 0) {
            const qint64 before = NowUs();
            for (std::size_t i = 0; i < m_ports.size(); ++i)
                CutIfDue(i, before);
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
                if (p->stage == Port::Ended)
                    continue;
                if (p->deadline > 0)
                    wake = std::min(wake, p->deadline);
                if (p->stage == Port::Sending) {
                    fds.push_back({p->com->Descriptor(), POLLOUT, 0});
                    polled.push_back(p.get());
                    wake = std::min(wake, p->sendBy);
                } else if (p->stage == Port::Settling) {
                    fds.push_back({p->com->Descriptor(), POLLIN, 0});
                    polled.push_back(p.get());
                    wake = std::min(wake, std::min(p->settleBy, p->lastByte + QuietUs(*p)));
                } else if (p->stage == Port::Receiving) {
                    if (p->lookAt > 0) {
                        wake = std::min(wake, p->lookAt);
                    } else {
                        fds.push_back({p->com->Descriptor(), POLLIN, 0});
                        polled.push_back(p.get());
                    }
                    wake = std::min(wake, p->lastByte + SilenceUs(*p));
                }
            }
            // A cancel wakes the same wait through its descriptor.
            const std::size_t portFds = fds.size();
            if (m_cancel != nullptr && m_cancel->WakeFd() >= 0)
                fds.push_back({m_cancel->WakeFd(), POLLIN, 0});
            // To the microsecond: a look at a reply due now should not come a millisecond late.
            const qint64 timeoutUs = wake == LLONG_MAX ? -1 : std::max<qint64>(0, wake - now);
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
                else if (fds[k].revents != 0 && polled[k]->stage == Port::Settling)
                    Trailing(*polled[k], now);
            }
            for (std::size_t i = 0; i < m_ports.size(); ++i) {
                Port& p = *m_ports[i];
                if (p.stage == Port::Settling && (now >= p.settleBy || now - p.lastByte >= QuietUs(p)))
                    Settled(p, now);
                if (p.stage == Port::Sending && now >= p.sendBy)
                    SendExpired(p, now);
                if (p.stage == Port::Receiving && p.lookAt > 0 && now >= p.lookAt)
                    Receive(p, now, true);
                if (p.stage == Port::Receiving && p.out.received < frame::kReplySize &&
                    now - p.lastByte >= SilenceUs(p))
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
    bool Cancelled() const { return IsRaised(m_cancel); }
    // What a wait cut short ends as.
    static Cause CutCause(const Port& p) { return p.overdue ? Cause::TooSlow : Cause::Cancelled; }

    static bool FollowingUp(const Port& p) { return p.first.has_value(); }
    static const QByteArray& Frame(const Port& p) { return FollowingUp(p) ? p.job->thenFrame : p.job->frame; }
    static qint64 SilenceUs(const Port& p) {
        return (FollowingUp(p) ? p.job->thenSilenceMs : p.job->silenceMs) * 1000;
    }
    static qint64 QuietUs(const Port& p) { return std::max(kQuietMinUs, ReplyRestUs(p.job->line, 3, kSettleMaxUs)); }
    // A follow-up request that did not go out in full is still waited for, as a read's is.
    static bool MustSend(const Port& p) { return !FollowingUp(p) && p.job->mustSend; }
    static bool Held(const Port& p) { return p.owned == nullptr; }
    static PortResult Result(const Port& p) {
        if (p.first)
            return {*p.first, p.out};
        return {p.out, std::nullopt};
    }

    // Ends port i if the run's cancel or its own deadline has come.
    void CutIfDue(std::size_t i, qint64 now) {
        Port& p = *m_ports[i];
        if (p.stage == Port::Ended)
            return;
        if (!Cancelled()) {
            if (p.deadline <= 0 || now < p.deadline)
                return;
            p.overdue = true;
        }
        Cut(i);
    }

    // A port kept open stays so; one made for the run is closed as it ends.
    void Release(Port& p) {
        if (!Held(p))
            p.com->Close();
    }

    void BeginSending(Port& p, qint64 now) {
        p.stage = Port::Sending;
        p.written = 0;
        p.sendBy = now + (kWriteBudgetBaseMs + kWriteBudgetPerByteMs * Frame(p).size()) * 1000;
        Send(p, now);
    }

    void Start(std::size_t i) {
        Port& p = *m_ports[i];
        if (Cancelled()) {
            Cut(i);
            return;
        }
        // The open waits out a half-written lock file at most; a cancel ends that wait too.
        const bool wasOpen = p.com->Descriptor() >= 0;
        if (!wasOpen && !p.com->Open()) {
            if (Cancelled()) {
                Cut(i);
                return;
            }
            p.out.cause = Cause::OpenFailed;
            p.out.why = p.com->LastOpenError();
            p.stage = Port::Ended;
            Report(i);
            return;
        }
        // A cancel or the deadline that came while the port opened still sends nothing.
        p.stage = Port::Sending;
        CutIfDue(i, NowUs());
        if (p.stage == Port::Ended)
            return;
        // An open discards what was queued; a port kept open may hold a stray byte, or more on its way.
        if (wasOpen)
            p.com->DiscardInput();
        if (wasOpen && p.job->settleFirst)
            BeginSettling(p, NowUs());
        else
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
        if (SilenceUs(p) <= 0)
            Collected(p, now);
    }

    // The frame did not go out in full within its budget.
    void SendExpired(Port& p, qint64 now) {
        if (MustSend(p)) {
            Release(p);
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
                look ? 0 : ReplyRestUs(p.job->line, frame::kReplySize - p.out.received, kLookAgainCapUs);
            rest > 0)
            p.lookAt = now + rest;
    }

    void Collected(Port& p, qint64 now) {
        const bool cut = p.overdue || Cancelled();
        p.out.cause = CheckReply(p.out.received, p.out.reply.data(), cut);
        if (p.out.cause == Cause::Cancelled)
            p.out.cause = CutCause(p);
        if (p.out.cause == Cause::Ok && !FollowingUp(p) && !p.job->thenFrame.isEmpty() &&
            p.com->Descriptor() >= 0) {
            p.first = p.out;
            p.out = Outcome{};
            if (!cut) {
                p.com->DiscardInput();
                p.deadline = p.job->deadlineMs > 0 ? now + p.job->deadlineMs * 1000 : 0;
                BeginSettling(p, now);
                return;
            }
            p.out.cause = CutCause(p);
        }
        Release(p);
        p.stage = Port::Ended;
    }

    // Bytes that may still trail a reply go before the next frame: it waits for the line to fall quiet.
    static void BeginSettling(Port& p, qint64 now) {
        p.stage = Port::Settling;
        p.lastByte = now;
        p.settleBy = now + kSettleMaxUs;
    }

    // Bytes after a reply: thrown away, and the quiet starts again.
    void Trailing(Port& p, qint64 now) {
        std::array<BYTE, 64> scratch{};
        const int got = p.com->ReadNow(scratch.data(), static_cast<int>(scratch.size()));
        if (got < 0 && !FollowingUp(p) && p.com->Descriptor() < 0) {
            OpenAgain(p, now); // a kept port that failed meanwhile: as if found closed
            return;
        }
        if (got < 0) {
            Settled(p, now); // the follow-up meets the fault
            return;
        }
        if (got > 0)
            p.lastByte = now;
    }

    // The port closed as its line was waited on: opened again, as Start opens a closed one.
    void OpenAgain(Port& p, qint64 now) {
        if (!Cancelled() && p.com->Open()) {
            BeginSending(p, now);
            return;
        }
        p.out.cause = Cancelled() ? CutCause(p) : Cause::OpenFailed;
        if (!Cancelled())
            p.out.why = p.com->LastOpenError();
        p.stage = Port::Ended;
    }

    void Settled(Port& p, qint64 now) {
        p.com->DiscardInput();
        BeginSending(p, now);
    }

    // Ends port i at once, by the run's cancel or its deadline (p.overdue).
    void Cut(std::size_t i) {
        Port& p = *m_ports[i];
        switch (p.stage) {
        case Port::Ended:
            break;
        case Port::Closed:
            p.out.cause = CutCause(p);
            p.stage = Port::Ended;
            break;
        case Port::Settling:
        case Port::Sending:
            Release(p);
            p.out.cause = CutCause(p);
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

    const Cancel* m_cancel;
    const ExchangeDone& m_done;
    std::vector<std::unique_ptr<Port>> m_ports;
    std::vector<bool> m_reported;
    std::size_t m_open = 0;
};

} // namespace

PortExchange PortExchange::Read(const QString& port, const LineSettings& line) {
    PortExchange x;
    x.port = port;
    x.line = line;
    x.frame = QByteArray(reinterpret_cast<const char*>(ReadRequest.data()), frame::kRequestSize);
    x.silenceMs = kReadWindowSeconds * 1000;
    return x;
}

PortExchange PortExchange::WriteThenRead(const QString& port, const WriteFrame& frame, const LineSettings& line) {
    PortExchange x = Write(port, frame, line);
    x.thenFrame = QByteArray(reinterpret_cast<const char*>(ReadRequest.data()), frame::kRequestSize);
    x.thenSilenceMs = kReadWindowSeconds * 1000;
    return x;
}

PortExchange PortExchange::Write(const QString& port, const WriteFrame& frame, const LineSettings& line) {
    PortExchange x;
    x.port = port;
    x.line = line;
    x.frame = QByteArray(reinterpret_cast<const char*>(frame.data()), frame::kWriteSize);
    x.silenceMs = kWriteWindowSeconds * 1000;
    x.mustSend = true;
    return x;
}

QList<PortResult> RunExchanges(const QList<PortExchange>& exchanges, const EngineOptions& options,
                               const ExchangeDone& done) {
    return Loop(exchanges, options, done).Run();
}
