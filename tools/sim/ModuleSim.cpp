#include "ModuleSim.h"
#include "SimFd.h"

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
// A paced reply goes out a few bytes at a time, as a USB adapter hands them over: each byte
// is at most this many byte times late, the last byte of a piece never. One wake-up per byte
// would cost more CPU than the tool under test.
constexpr std::size_t kBurst = 4;
// How long a hang-up waits for the tool to take in what was sent before it.
constexpr std::int64_t kDrainNs = 500 * kNsPerMs;

} // namespace

using namespace sim;

// ---------------------------------------------------------------------------------------------
// CModuleSim: the caller's side

CModuleSim::CModuleSim() : m_payload(DefaultPayload()) {}

CModuleSim::CModuleSim(CSimLoop& loop) : m_payload(DefaultPayload()), m_loop(&loop) {}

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
    if (m_attached)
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
    if (slave < 0) {
        CloseFds();
        return false;
    }
    m_phase = Phase::Listen;
    m_in.clear();
    m_lastByteNs = 0;
    m_lineNs = 0;
    m_due = kNever;
    m_blocked = false;
    m_pausing = false;
    CSimLoop* loop = nullptr;
    {
        std::lock_guard guard(m_lock);
        m_slave = slave;
        m_path = QString::fromLocal8Bit(name);
        if (m_faults.jamInput)
            JamLocked(true);
        if (m_loop == nullptr) {
            m_ownLoop = std::make_unique<CSimLoop>();
            m_loop = m_ownLoop.get();
        }
        loop = m_loop;
    }
    m_running = true;
    if (!loop->Attach(this)) {
        m_running = false;
        Stop();
        return false;
    }
    m_attached = true;
    return true;
}

void CModuleSim::Stop() {
    CSimLoop* loop = nullptr;
    {
        std::lock_guard guard(m_lock);
        loop = m_loop;
    }
    if (m_attached) {
        loop->Detach(this);
        m_attached = false;
    }
    m_running = false;
    if (m_ownLoop) {
        {
            std::lock_guard guard(m_lock);
            m_loop = nullptr;
        }
        m_ownLoop.reset();
    }
    CloseFds();
}

void CModuleSim::CloseFds() {
    CloseFd(m_master);
    std::lock_guard guard(m_lock);
    CloseFd(m_slave);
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
    // Here rather than on the loop, so the jam is in place when this returns.
    if (jamChanged && m_slave >= 0)
        JamLocked(faults.jamInput);
    if (m_loop != nullptr)
        m_loop->Wake();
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

void CModuleSim::Unplug() {
    std::lock_guard guard(m_lock);
    m_unplugged = true;
    if (m_loop != nullptr)
        m_loop->Wake();
}

void CModuleSim::Plug(const SimPayload& startup) {
    std::lock_guard guard(m_lock);
    m_unplugged = false;
    m_payload = startup;
    if (m_loop != nullptr)
        m_loop->Wake();
}

void CModuleSim::EndExclusiveMode() {
    std::lock_guard guard(m_lock);
    if (m_slave >= 0)
        ::ioctl(m_slave, TIOCNXCL);
}

bool CModuleSim::IsPlugged() const {
    return !Unplugged();
}

bool CModuleSim::Unplugged() const {
    std::lock_guard guard(m_lock);
    return m_unplugged;
}

void CModuleSim::SetTrace(std::function<void(const QString&)> trace) {
    std::lock_guard guard(m_lock);
    m_tracing = static_cast<bool>(trace);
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

void CModuleSim::JamLocked(bool on) {
    // The slave's output stopped as by a received XOFF: every write of the tool finds no room.
    // Filling the pty with junk instead would race: the kernel moves bytes on in a worker of its
    // own, and the tool's flush on close empties it again. A stopped line survives both.
    tcflow(m_slave, on ? TCOOFF : TCOON);
}

// ---------------------------------------------------------------------------------------------
// CModuleSim: the loop's side

std::int64_t CModuleSim::Deadline() const {
    switch (m_phase) {
    case Phase::Listen:
        return m_in.empty() ? kNever : m_lastByteNs + kIdleDropNs;
    case Phase::Take:
    case Phase::Delay:
    case Phase::Drain:
        return m_due;
    case Phase::Send: {
        if (m_blocked)
            return kNever;
        if (m_pausing || !m_paced)
            return m_due;
        // When a burst is due, or the end of the piece, whichever comes first.
        const std::size_t pieceEnd = std::min(m_stopAt, (m_sent / m_piece + 1) * m_piece);
        const std::size_t burst = std::clamp<std::size_t>(pieceEnd - m_sent, 1, kBurst);
        return m_nextByteNs + static_cast<std::int64_t>(burst - 1) * kByteNs;
    }
    case Phase::Dead:
        break;
    }
    return kNever;
}

std::uint32_t CModuleSim::WantedEvents() const {
    if (m_phase == Phase::Send && m_blocked)
        return static_cast<std::uint32_t>(EPOLLOUT);
    if (m_phase != Phase::Listen)
        return 0;
    // A jammed module reads nothing, so the tool's bytes stay stuck on its side.
    std::lock_guard guard(m_lock);
    return m_faults.jamInput ? 0U : static_cast<std::uint32_t>(EPOLLIN);
}

void CModuleSim::OnMaster(std::uint32_t events, std::int64_t now) {
    if (m_phase == Phase::Dead)
        return;
    if ((events & EPOLLOUT) != 0)
        m_blocked = false;
    if ((events & EPOLLIN) != 0 && m_phase == Phase::Listen)
        ReadInput(now);
    else if ((events & (EPOLLERR | EPOLLHUP)) != 0)
        Fail("pty hung up, module stops");
    Advance(now);
}

void CModuleSim::ReadInput(std::int64_t now) {
    for (;;) {
        BYTE buf[4096];
        const ssize_t got = ::read(m_master, buf, sizeof buf);
        if (got > 0) {
            m_lastByteNs = now;
            // A new frame starts on the wire now, or right after the bytes still queued.
            if (m_in.empty())
                m_lineNs = std::max(m_lineNs, now);
            m_in.insert(m_in.end(), buf, buf + got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // Only EAGAIN is expected: our own slave fd keeps the pty from hanging up.
        if (!(got < 0 && errno == EAGAIN))
            Fail("pty read failed, module stops");
        return;
    }
}

void CModuleSim::Advance(std::int64_t now) {
    for (;;) {
        const Phase was = m_phase;
        switch (m_phase) {
        case Phase::Listen:
            Listen(now);
            break;
        case Phase::Take:
            if (now >= m_due)
                Handle(now);
            break;
        case Phase::Delay:
            if (now >= m_due)
                StartReply(now);
            break;
        case Phase::Send:
            SendDue(now);
            break;
        case Phase::Drain:
            Drain(now);
            break;
        case Phase::Dead:
            return;
        }
        if (m_phase == was)
            return;
    }
}

void CModuleSim::Listen(std::int64_t now) {
    if (!m_in.empty() && Unplugged()) {
        if (Tracing())
            Trace(QStringLiteral("unplugged: dropped %1 bytes").arg(m_in.size()));
        Consume(m_in.size());
        return;
    }
    for (;;) {
        const SimScan scan = ScanInput(m_in);
        switch (scan.kind) {
        case SimScan::NeedMore:
            if (!m_in.empty() && now >= m_lastByteNs + kIdleDropNs) {
                if (Tracing())
                    Trace(QStringLiteral("dropped %1 bytes of a stalled frame: %2")
                              .arg(m_in.size())
                              .arg(SimHex(m_in.data(), m_in.size())));
                m_in.clear();
            }
            return;
        case SimScan::Junk:
            if (Tracing())
                Trace(QStringLiteral("dropped %1 bytes outside a frame").arg(scan.count));
            Consume(scan.count);
            continue;
        case SimScan::UnknownOp:
            if (Tracing())
                Trace(QStringLiteral("unknown operation 0x%1, resyncing")
                          .arg(scan.op, 2, 16, QLatin1Char('0')));
            Consume(scan.count);
            continue;
        case SimScan::BadCrc: {
            if (Tracing()) {
                const std::size_t whole = scan.op == frame::kOpRead ? frame::kRequestSize : frame::kWriteSize;
                Trace(QStringLiteral("bad CRC, no answer: %1").arg(SimHex(m_in.data(), whole)));
            }
            Consume(scan.count);
            continue;
        }
        case SimScan::Request:
            break;
        }
        m_request.assign(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(scan.count));
        Consume(scan.count);
        // The pty hands over the whole frame at once; a module at 9600 bit/s has it only
        // when its last byte is in, and not before.
        m_phase = Phase::Take;
        m_due = m_paced ? m_lineNs : now;
        return;
    }
}

void CModuleSim::Consume(std::size_t count) {
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    m_lineNs += static_cast<std::int64_t>(count) * kByteNs;
}

void CModuleSim::Handle(std::int64_t now) {
    const BYTE op = m_request[frame::kOpByte];
    SimFaults faults;
    SimPayload payload{};
    std::function<void(SimPayload&)> adjust;
    {
        std::lock_guard guard(m_lock);
        if (m_unplugged) {
            m_phase = Phase::Listen;
            return;
        }
        faults = m_faults;
        adjust = m_adjust;
        payload = m_payload;
        if (op == frame::kOpRead)
            ++m_reads;
    }
    if (op == frame::kOpWrite) {
        if (Tracing())
            Trace(QStringLiteral("<- write frame: %1").arg(SimHex(m_request.data(), m_request.size())));
        payload = WrittenPayload(m_request);
        if (adjust)
            adjust(payload);
        std::lock_guard guard(m_lock);
        if (m_unplugged) { // pulled while the frame came in: nothing kept, nothing said
            m_phase = Phase::Listen;
            return;
        }
        ++m_writes;
        m_lastWrite = QByteArray(reinterpret_cast<const char*>(m_request.data()),
                                 static_cast<qsizetype>(m_request.size()));
        if (!faults.forgetsWrites)
            m_payload = payload;
    } else if (Tracing()) {
        Trace(QStringLiteral("<- read request: %1").arg(SimHex(m_request.data(), m_request.size())));
    }
    if (faults.silent) {
        if (Tracing())
            Trace(QStringLiteral("   (silent, no answer)"));
        m_phase = Phase::Listen;
        return;
    }
    m_out = BuildSimReply(op, payload, faults);
    const std::size_t n = m_out.size();
    m_hangs = faults.hangupAfter >= 0;
    m_stopAt = m_hangs ? std::min(static_cast<std::size_t>(faults.hangupAfter), n) : n;
    m_piece = faults.chunkSize > 0 ? static_cast<std::size_t>(faults.chunkSize) : std::max<std::size_t>(n, 1);
    m_pieceGapMs = std::max(0, faults.chunkPauseMs);
    if (faults.replyDelayMs > 0) {
        m_phase = Phase::Delay;
        m_due = now + static_cast<std::int64_t>(faults.replyDelayMs) * kNsPerMs;
        return;
    }
    StartReply(now);
}

void CModuleSim::StartReply(std::int64_t now) {
    if (Tracing())
        Trace(QStringLiteral("-> reply (%1 bytes): %2")
                  .arg(m_out.size())
                  .arg(SimHex(m_out.data(), m_out.size())));
    m_phase = Phase::Send;
    m_sent = 0;
    m_pausedAt = 0;
    m_pausing = false;
    m_blocked = false;
    m_nextByteNs = now + kByteNs;
    m_due = now;
}

void CModuleSim::SendDue(std::int64_t now) {
    if (Unplugged()) {
        if (Tracing())
            Trace(QStringLiteral("unplugged after %1 of %2 reply bytes").arg(m_sent).arg(m_out.size()));
        m_phase = Phase::Listen;
        return;
    }
    while (m_sent < m_stopAt) {
        if (m_sent > 0 && m_sent % m_piece == 0 && m_pausedAt != m_sent) {
            if (!m_pausing) {
                m_pausing = true;
                m_due = now + static_cast<std::int64_t>(m_pieceGapMs) * kNsPerMs;
            }
            if (now < m_due)
                return;
            m_pausing = false;
            m_pausedAt = m_sent;
            m_nextByteNs = now + kByteNs;
        }
        if (m_blocked)
            return;
        const std::size_t pieceEnd = std::min(m_stopAt, (m_sent / m_piece + 1) * m_piece);
        std::size_t upTo = pieceEnd;
        if (m_paced) {
            // Every byte whose time on the line is over goes now; the rest waits for the next burst.
            if (now < Deadline())
                return;
            const auto due = static_cast<std::size_t>((now - m_nextByteNs) / kByteNs + 1);
            upTo = std::min(pieceEnd, m_sent + due);
        }
        const std::size_t want = upTo - m_sent;
        const ssize_t put = ::write(m_master, m_out.data() + m_sent, want);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                m_blocked = true;
                return;
            }
            Fail("pty write failed, module stops");
            return;
        }
        m_sent += static_cast<std::size_t>(put);
        if (m_paced)
            m_nextByteNs += static_cast<std::int64_t>(put) * kByteNs;
        AfterSend();
        if (static_cast<std::size_t>(put) < want) {
            m_blocked = true;
            return;
        }
    }
    if (m_hangs) {
        m_phase = Phase::Drain;
        m_drainEnd = now + kDrainNs;
        m_due = now;
        return;
    }
    std::lock_guard guard(m_lock);
    ++m_replies;
    m_phase = Phase::Listen;
}

void CModuleSim::AfterSend() {
    m_loop->ServiceOpens();
    if (m_toolOpens != 0)
        return;
    FlushUnheard();
}

void CModuleSim::FlushUnheard() {
    // No one listens: what the module sent is lost on the line, as with a closed UART.
    std::lock_guard guard(m_lock);
    if (m_slave >= 0 && !m_faults.keepWhileClosed)
        tcflush(m_slave, TCIFLUSH);
}

void CModuleSim::CountOpen(std::uint32_t mask) {
    if (m_toolOpens < 0)
        return;
    if ((mask & IN_OPEN) != 0) {
        ++m_toolOpens;
        if (Tracing())
            Trace(QStringLiteral("port opened"));
    }
    if ((mask & IN_CLOSE) != 0 && m_toolOpens > 0) {
        --m_toolOpens;
        if (Tracing())
            Trace(QStringLiteral("port closed"));
        if (m_toolOpens == 0) {
            FlushUnheard();
            // A real port's last close ends its exclusive mode; our own slave keeps this one open,
            // so a tool killed while it held the port would leave it locked for good.
            std::lock_guard guard(m_lock);
            if (m_slave >= 0)
                ::ioctl(m_slave, TIOCNXCL);
        }
    }
}

void CModuleSim::LoseOpenCount() {
    m_toolOpens = -1; // lost count: stop throwing bytes away
}

void CModuleSim::Drain(std::int64_t now) {
    // The hang-up throws away whatever the tool has not read yet; let it take in what was sent
    // first. TIOCINQ is no measure of that: bytes written to the master wait in the pty's flip
    // buffer until a kernel worker moves them on, and TIOCINQ reads 0 meanwhile. poll() on the
    // slave pushes that buffer through first, so "no POLLIN" means the tool has read them all.
    if (now < m_due)
        return;
    if (m_toolOpens != 0 && now < m_drainEnd) {
        pollfd fd{m_slave, POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
            m_due = now + kNsPerMs;
            return;
        }
    }
    // Dead before the line drops: the tool may ask the moment it sees the hang-up.
    m_running = false;
    m_phase = Phase::Dead;
    m_loop->Unhook(this);
    {
        std::lock_guard guard(m_lock);
        m_hungUp = true;
        CloseFd(m_slave);
    }
    CloseFd(m_master);
    if (Tracing())
        Trace(QStringLiteral("hung up after %1 bytes").arg(m_stopAt));
}

void CModuleSim::Fail(const char* why) {
    if (m_phase == Phase::Dead)
        return;
    m_phase = Phase::Dead;
    m_running = false;
    m_loop->Unhook(this);
    Trace(QString::fromLatin1(why));
}
