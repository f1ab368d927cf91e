#include "ModuleSim.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// 10 bit times per byte at 9600 bit/s.
constexpr std::int64_t kByteNs = 1'000'000'000LL * 10 / 9600;
// A frame that stalls this long is given up; the tool never pauses inside a frame.
constexpr std::int64_t kIdleDropNs = 200 * kNsPerMs;
std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

timespec ToTimespec(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
    return ts;
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

CModuleSim::CModuleSim() : m_payload(DefaultPayload()) {}

CModuleSim::~CModuleSim() {
    Stop();
}

SimPayload CModuleSim::DefaultPayload() {
    return SimDefaultPayload();
}

bool CModuleSim::Start(bool paced) {
    {
        std::lock_guard guard(m_lock);
        if (m_hungUp)
            return false;
    }
    if (m_thread.joinable())
        return false;
    m_paced = paced;

    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return false;
    char name[128] = {};
    termios tio{};
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0 || ptsname_r(m_master, name, sizeof name) != 0 ||
        tcgetattr(m_master, &tio) != 0) {
        CloseFds();
        return false;
    }
    // A fresh slave echoes and cooks its input; make it raw before anyone can open it.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(m_master, TCSANOW, &tio) != 0 || fcntl(m_master, F_SETFL, O_NONBLOCK) != 0) {
        CloseFds();
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (slave >= 0)
            ::close(slave);
        CloseFds();
        return false;
    }
    // Watch only after our own open, so the count is the tool's alone.
    m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notify >= 0 && inotify_add_watch(m_notify, name, IN_OPEN | IN_CLOSE) < 0)
        CloseFd(m_notify);
    m_toolOpens = m_notify >= 0 ? 0 : -1;
    m_in.clear();
    {
        std::lock_guard guard(m_lock);
        m_slave = slave;
        m_path = QString::fromLocal8Bit(name);
        if (m_faults.jamInput)
            JamLocked(true);
    }
    m_stopping = false;
    m_running = true;
    m_thread = std::thread(&CModuleSim::Run, this);
    return true;
}

void CModuleSim::Stop() {
    if (m_thread.joinable()) {
        m_stopping = true;
        {
            std::lock_guard guard(m_lock);
            if (m_wake[1] >= 0)
                (void)!::write(m_wake[1], "s", 1);
        }
        m_thread.join();
    }
    m_running = false;
    CloseFds();
}

void CModuleSim::CloseFds() {
    CloseFd(m_master);
    CloseFd(m_notify);
    std::lock_guard guard(m_lock);
    CloseFd(m_slave);
    CloseFd(m_wake[0]);
    CloseFd(m_wake[1]);
}

QString CModuleSim::DevicePath() const {
    std::lock_guard guard(m_lock);
    return m_path;
}

bool CModuleSim::IsRunning() const {
    return m_running;
}

void CModuleSim::SetFaults(const SimFaults& faults) {
    std::lock_guard guard(m_lock);
    const bool jamChanged = faults.jamInput != m_faults.jamInput;
    m_faults = faults;
    // Here rather than in the worker, so the jam is in place when this returns.
    if (jamChanged && m_slave >= 0)
        JamLocked(faults.jamInput);
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "f", 1);
}

SimFaults CModuleSim::Faults() const {
    std::lock_guard guard(m_lock);
    return m_faults;
}

SimPayload CModuleSim::Payload() const {
    std::lock_guard guard(m_lock);
    return m_payload;
}

void CModuleSim::SetPayload(const SimPayload& payload) {
    std::lock_guard guard(m_lock);
    m_payload = payload;
}

int CModuleSim::ReadRequests() const {
    std::lock_guard guard(m_lock);
    return m_reads;
}

int CModuleSim::Writes() const {
    std::lock_guard guard(m_lock);
    return m_writes;
}

int CModuleSim::RepliesSent() const {
    std::lock_guard guard(m_lock);
    return m_replies;
}

QByteArray CModuleSim::LastWriteFrame() const {
    std::lock_guard guard(m_lock);
    return m_lastWrite;
}

void CModuleSim::SetAdjust(std::function<void(SimPayload&)> adjust) {
    std::lock_guard guard(m_lock);
    m_adjust = std::move(adjust);
}

void CModuleSim::SetTrace(std::function<void(const QString&)> trace) {
    std::lock_guard guard(m_lock);
    m_trace = std::move(trace);
}

void CModuleSim::Trace(const QString& line) const {
    std::function<void(const QString&)> trace;
    {
        std::lock_guard guard(m_lock);
        trace = m_trace;
    }
    if (trace)
        trace(line);
}

void CModuleSim::Run() {
    for (;;) {
        bool jammed = false;
        {
            std::lock_guard guard(m_lock);
            jammed = m_faults.jamInput;
        }
        pollfd fds[3] = {};
        nfds_t n = 0;
        fds[n++] = {m_wake[0], POLLIN, 0};
        const nfds_t notifyAt = n;
        if (m_notify >= 0)
            fds[n++] = {m_notify, POLLIN, 0};
        // A jammed module reads nothing, so the tool's bytes stay stuck on its side.
        const nfds_t masterAt = n;
        if (!jammed)
            fds[n++] = {m_master, POLLIN, 0};
        int timeoutMs = -1;
        if (!m_in.empty()) {
            const std::int64_t left = m_lastByteNs + kIdleDropNs - NowNs();
            timeoutMs = left <= 0 ? 0 : static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
        }
        if (::poll(fds, n, timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            Trace(QStringLiteral("poll failed, module stops"));
            break;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
            if (m_stopping)
                break;
        }
        if (m_notify >= 0 && fds[notifyAt].revents != 0)
            ServiceOpens();
        if (!jammed && fds[masterAt].revents != 0) {
            bool gone = false;
            for (;;) {
                BYTE buf[4096];
                const ssize_t got = ::read(m_master, buf, sizeof buf);
                if (got > 0) {
                    m_lastByteNs = NowNs();
                    // A new frame starts on the wire now, or right after the bytes still queued.
                    if (m_in.empty())
                        m_lineNs = std::max(m_lineNs, m_lastByteNs);
                    m_in.insert(m_in.end(), buf, buf + got);
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                // Only EAGAIN is expected: our own slave fd keeps the pty from hanging up.
                gone = !(got < 0 && errno == EAGAIN);
                break;
            }
            if (gone) {
                Trace(QStringLiteral("pty read failed, module stops"));
                break;
            }
            if (!Parse())
                break;
        }
        if (!m_in.empty() && NowNs() - m_lastByteNs > kIdleDropNs) {
            Trace(QStringLiteral("dropped %1 bytes of a stalled frame: %2")
                      .arg(m_in.size())
                      .arg(SimHex(m_in.data(), m_in.size())));
            m_in.clear();
        }
    }
    m_running = false;
}

bool CModuleSim::Parse() {
    for (;;) {
        const SimScan scan = ScanInput(m_in);
        switch (scan.kind) {
        case SimScan::NeedMore:
            return true;
        case SimScan::Junk:
            Trace(QStringLiteral("dropped %1 bytes outside a frame").arg(scan.count));
            Consume(scan.count);
            continue;
        case SimScan::UnknownOp:
            Trace(QStringLiteral("unknown operation 0x%1, resyncing").arg(scan.op, 2, 16, QLatin1Char('0')));
            Consume(scan.count);
            continue;
        case SimScan::BadCrc: {
            const std::size_t whole = scan.op == frame::kOpRead ? frame::kRequestSize : frame::kWriteSize;
            Trace(QStringLiteral("bad CRC, no answer: %1").arg(SimHex(m_in.data(), whole)));
            Consume(scan.count);
            continue;
        }
        case SimScan::Request:
            break;
        }
        const std::vector<BYTE> request(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(scan.count));
        Consume(scan.count);
        // The pty hands over the whole frame at once; a module at 9600 bit/s has it only
        // when its last byte is in, and not before.
        if (m_paced && !PauseUntilNs(m_lineNs))
            return false;
        if (!Handle(request))
            return false;
    }
}

void CModuleSim::Consume(std::size_t count) {
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    m_lineNs += static_cast<std::int64_t>(count) * kByteNs;
}

bool CModuleSim::Handle(const std::vector<BYTE>& request) {
    const BYTE op = request[frame::kOpByte];
    SimFaults faults;
    SimPayload payload{};
    std::function<void(SimPayload&)> adjust;
    {
        std::lock_guard guard(m_lock);
        faults = m_faults;
        adjust = m_adjust;
        payload = m_payload;
        if (op == frame::kOpRead)
            ++m_reads;
    }
    if (op == frame::kOpWrite) {
        Trace(QStringLiteral("<- write frame: %1").arg(SimHex(request.data(), request.size())));
        payload = WrittenPayload(request);
        if (adjust)
            adjust(payload);
        std::lock_guard guard(m_lock);
        ++m_writes;
        m_lastWrite =
            QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size()));
        m_payload = payload;
    } else {
        Trace(QStringLiteral("<- read request: %1").arg(SimHex(request.data(), request.size())));
    }
    if (faults.silent) {
        Trace(QStringLiteral("   (silent, no answer)"));
        return true;
    }
    if (faults.replyDelayMs > 0 && !PauseMs(faults.replyDelayMs))
        return false;
    const std::vector<BYTE> reply = BuildSimReply(op, payload, faults);
    Trace(
        QStringLiteral("-> reply (%1 bytes): %2").arg(reply.size()).arg(SimHex(reply.data(), reply.size())));
    if (!Send(reply, faults))
        return false;
    std::lock_guard guard(m_lock);
    ++m_replies;
    return true;
}

bool CModuleSim::Send(const std::vector<BYTE>& bytes, const SimFaults& faults) {
    const std::size_t n = bytes.size();
    const bool hangs = faults.hangupAfter >= 0;
    const std::size_t hangAt = hangs ? std::min(static_cast<std::size_t>(faults.hangupAfter), n) : n;
    const std::size_t chunk =
        faults.chunkSize > 0 ? static_cast<std::size_t>(faults.chunkSize) : std::max<std::size_t>(n, 1);
    ServiceOpens();
    std::int64_t next = NowNs();
    std::size_t i = 0;
    while (i < hangAt) {
        if (i > 0 && i % chunk == 0) {
            if (!PauseMs(faults.chunkPauseMs))
                return false;
            next = NowNs();
        }
        const std::size_t end = std::min(hangAt, (i / chunk + 1) * chunk);
        if (m_paced) {
            // Absolute deadlines, so the time spent writing does not add up over the reply.
            for (; i < end; ++i) {
                next += kByteNs;
                if (!PauseUntil(ToTimespec(next)) || !WriteMaster(&bytes[i], 1))
                    return false;
                ServiceOpens();
            }
        } else {
            if (!WriteMaster(&bytes[i], end - i))
                return false;
            i = end;
            ServiceOpens();
        }
    }
    if (hangs) {
        HangUp(hangAt);
        return false;
    }
    return true;
}

bool CModuleSim::WriteMaster(const BYTE* data, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(m_master, data, count);
        if (put > 0) {
            data += put;
            count -= static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
            ::poll(fds, 2, 50);
            if (m_stopping)
                return false;
            continue;
        }
        Trace(QStringLiteral("pty write failed, module stops"));
        return false;
    }
    return true;
}

bool CModuleSim::PauseUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return !m_stopping;
}

bool CModuleSim::PauseMs(int ms) {
    return PauseUntilNs(NowNs() + static_cast<std::int64_t>(std::max(0, ms)) * kNsPerMs);
}

bool CModuleSim::PauseUntilNs(std::int64_t deadline) {
    // Waits on the wake pipe rather than sleeping, so Stop() ends a long pause at once.
    for (;;) {
        if (m_stopping)
            return false;
        const std::int64_t left = deadline - NowNs();
        if (left <= 0)
            return true;
        pollfd fd{m_wake[0], POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>((left + kNsPerMs - 1) / kNsPerMs)) > 0) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
    }
}

void CModuleSim::ServiceOpens() {
    if (m_notify < 0)
        return;
    for (;;) {
        alignas(inotify_event) char buf[4096];
        const ssize_t got = ::read(m_notify, buf, sizeof buf);
        if (got <= 0)
            break;
        for (std::size_t off = 0; off < static_cast<std::size_t>(got);) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            if ((ev->mask & IN_Q_OVERFLOW) != 0) {
                m_toolOpens = -1; // lost count: stop throwing bytes away
            } else if (m_toolOpens >= 0) {
                if ((ev->mask & IN_OPEN) != 0) {
                    ++m_toolOpens;
                    Trace(QStringLiteral("port opened"));
                }
                if ((ev->mask & IN_CLOSE) != 0 && m_toolOpens > 0) {
                    --m_toolOpens;
                    Trace(QStringLiteral("port closed"));
                }
            }
            off += sizeof(inotify_event) + ev->len;
        }
    }
    if (m_toolOpens != 0)
        return;
    std::lock_guard guard(m_lock);
    if (m_slave < 0 || m_faults.keepWhileClosed)
        return;
    // No one listens: what the module sent is lost on the line, as with a closed UART.
    tcflush(m_slave, TCIFLUSH);
}

void CModuleSim::JamLocked(bool on) {
    // The slave's output stopped as by a received XOFF: every write of the tool finds no room.
    // Filling the pty with junk instead would race: the kernel moves bytes on in a worker of its
    // own, and the tool's flush on close empties it again. A stopped line survives both.
    tcflow(m_slave, on ? TCOOFF : TCOON);
}

void CModuleSim::HangUp(std::size_t sent) {
    // The hang-up throws away whatever the tool has not read yet; let it take in what was sent
    // first. TIOCINQ is no measure of that: bytes written to the master wait in the pty's flip
    // buffer until a kernel worker moves them on, and TIOCINQ reads 0 meanwhile. poll() on the
    // slave pushes that buffer through first, so "no POLLIN" means the tool has read them all.
    const std::int64_t deadline = NowNs() + 500 * kNsPerMs;
    while (m_toolOpens != 0 && NowNs() < deadline && !m_stopping) {
        pollfd fd{m_slave, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fd.revents & POLLIN) == 0)
            break;
        if (!PauseMs(1))
            break;
    }
    // Dead before the line drops: the tool may ask the moment it sees the hang-up.
    m_running = false;
    {
        std::lock_guard guard(m_lock);
        m_hungUp = true;
        CloseFd(m_slave);
    }
    CloseFd(m_master);
    Trace(QStringLiteral("hung up after %1 bytes").arg(sent));
}
