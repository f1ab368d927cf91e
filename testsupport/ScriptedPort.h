// A port in this process for the exchange engine: one end of a socketpair is the engine's, and a
// peer thread on the other end plays a module by script. Each round waits for a request of a given
// size, then sends bytes, hangs up or raises a cancel at given milliseconds after it came in full.
#pragma once

#include "Cancel.h"
#include "Transport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace scripted {

struct Step {
    int atMs = 0;            // after the round's request came in full
    QByteArray bytes;        // sent then
    bool hangUp = false;     // then the peer closes its end
    const Cancel* raise = nullptr; // then raised
};

struct Round {
    int expect = 0; // the request's size: the round's clock starts once this many bytes are in
    QList<Step> steps;
};

struct Script {
    OpenError refuse = OpenError::None; // not None: the open fails so
    QList<Round> rounds;                // in order; after the last the peer only listens
};

// `bytes` as `pieces` pieces, the first at `startMs`, one every `everyMs`.
inline QList<Step> Trickle(const QByteArray& bytes, int pieces, int startMs, int everyMs) {
    QList<Step> steps;
    const qsizetype per = (bytes.size() + pieces - 1) / pieces;
    for (int i = 0; i * per < bytes.size(); ++i)
        steps.push_back({startMs + i * everyMs, bytes.mid(i * per, per)});
    return steps;
}

inline qint64 NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Port : public ITransport {
public:
    explicit Port(Script script) : m_script(std::move(script)) {}
    ~Port() override { Close(); }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool Open() override {
        if (m_fd >= 0)
            return false;
        m_error = {};
        if (m_script.refuse != OpenError::None) {
            m_error.error = m_script.refuse;
            m_error.systemText = QStringLiteral("refused by script");
            return false;
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
            m_error.error = OpenError::Other;
            return false;
        }
        m_fd = fds[0];
        m_stop = std::make_unique<Cancel>();
        m_peer = std::thread([this, peer = fds[1]] { Play(peer); });
        ++m_opens;
        return true;
    }
    int Descriptor() const override { return m_fd; }
    int ReadNow(BYTE* buffer, int max) override {
        if (m_fd < 0)
            return -1;
        const ssize_t got = ::read(m_fd, buffer, static_cast<size_t>(max));
        if (got > 0)
            return static_cast<int>(got);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        Close(); // the peer hung up: close at the first sign, as the serial port does
        return -1;
    }
    int WriteNow(const BYTE* data, int count) override {
        if (m_fd < 0)
            return -1;
        const ssize_t put = ::send(m_fd, data, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (put >= 0)
            return static_cast<int>(put);
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    void DiscardInput() override {
        BYTE junk[256];
        while (m_fd >= 0 && ::read(m_fd, junk, sizeof junk) > 0) {
        }
    }
    bool Close() override {
        if (m_stop)
            m_stop->Raise();
        if (m_peer.joinable())
            m_peer.join();
        m_stop.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return true;
    }
    const OpenFailure& LastOpenError() const override { return m_error; }

    // What the peer took in, all rounds together; how many rounds' requests came in full.
    QByteArray Received() const {
        const std::lock_guard guard(m_lock);
        return m_received;
    }
    int Requests() const { return m_requests.load(); }
    int Opens() const { return m_opens; }

private:
    // Reads what is there; false once the engine's end is closed.
    bool Take(int peer) {
        char buf[256];
        for (;;) {
            const ssize_t got = ::read(peer, buf, sizeof buf);
            if (got > 0) {
                const std::lock_guard guard(m_lock);
                m_received.append(buf, got);
                continue;
            }
            return got < 0 && (errno == EAGAIN || errno == EINTR);
        }
    }
    // Sleeps until `untilMs` (LLONG_MAX: no end), taking what comes; false on stop or close.
    bool WaitUntil(int peer, qint64 untilMs, const std::function<bool()>& enough) {
        for (;;) {
            if (enough && enough())
                return true;
            const qint64 left = untilMs == LLONG_MAX ? -1 : std::max<qint64>(0, untilMs - NowMs());
            if (left == 0 && untilMs != LLONG_MAX)
                return true;
            pollfd fds[2] = {{peer, POLLIN, 0}, {m_stop->WakeFd(), POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left));
            if (m_stop->Raised())
                return false;
            if (fds[0].revents != 0 && !Take(peer))
                return false;
        }
    }
    void Play(int peer) {
        qsizetype heard = 0; // bytes of earlier rounds' requests
        for (const Round& round : m_script.rounds) {
            const qsizetype want = heard + round.expect;
            if (!WaitUntil(peer, LLONG_MAX, [&] { return Received().size() >= want; }))
                break;
            heard = want;
            ++m_requests;
            const qint64 start = NowMs();
            bool hungUp = false;
            for (const Step& step : round.steps) {
                if (!WaitUntil(peer, start + step.atMs, {}))
                    break;
                if (!step.bytes.isEmpty())
                    [[maybe_unused]] const ssize_t n =
                        ::send(peer, step.bytes.constData(), static_cast<size_t>(step.bytes.size()), MSG_NOSIGNAL);
                if (step.raise != nullptr)
                    step.raise->Raise();
                if (step.hangUp) {
                    hungUp = true;
                    break;
                }
            }
            if (hungUp) {
                ::close(peer);
                return;
            }
            if (m_stop->Raised())
                break;
        }
        if (!m_stop->Raised())
            WaitUntil(peer, LLONG_MAX, {});
        ::close(peer);
    }

    Script m_script;
    int m_fd = -1;
    std::unique_ptr<Cancel> m_stop;
    std::thread m_peer;
    OpenFailure m_error;
    mutable std::mutex m_lock;
    QByteArray m_received;
    std::atomic<int> m_requests{0};
    int m_opens = 0;
};

// A factory for the engine: each port name gets a Port playing its script; a name without one is
// refused as no device. The ports stay here after the run, for a look at what they took in.
class Ports {
public:
    void Set(const QString& name, Script script) { m_scripts.insert(name, std::move(script)); }
    Port* Of(const QString& name) const { return m_made.value(name, nullptr); }
    TransportFactory Factory() {
        return [this](const QString& name, const LineSettings&, const Cancel*) -> std::unique_ptr<ITransport> {
            Script script = m_scripts.value(name);
            if (!m_scripts.contains(name))
                script.refuse = OpenError::NoDevice;
            auto made = std::make_unique<Keeper>(this, name, std::move(script));
            return made;
        };
    }
    ~Ports() { qDeleteAll(m_kept); }

private:
    // The engine's handle on a Port that outlives the run.
    class Keeper : public ITransport {
    public:
        Keeper(Ports* owner, const QString& name, Script script) : m_port(new Port(std::move(script))) {
            const std::lock_guard guard(owner->m_lock);
            owner->m_kept.push_back(m_port);
            owner->m_made.insert(name, m_port);
        }
        bool Open() override { return m_port->Open(); }
        int Descriptor() const override { return m_port->Descriptor(); }
        int ReadNow(BYTE* b, int n) override { return m_port->ReadNow(b, n); }
        int WriteNow(const BYTE* d, int n) override { return m_port->WriteNow(d, n); }
        void DiscardInput() override { m_port->DiscardInput(); }
        bool Close() override {
            // The peer stays to be asked what it took in; the engine's end closes.
            return m_port->Close();
        }
        const OpenFailure& LastOpenError() const override { return m_port->LastOpenError(); }

    private:
        Port* m_port;
    };

    QHash<QString, Script> m_scripts;
    QHash<QString, Port*> m_made;
    QList<Port*> m_kept;
    std::mutex m_lock;
};

} // namespace scripted
