#include "SimMachine.h"
#include "SimFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <poll.h>
#include <sys/epoll.h>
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

CSimMachine::CSimMachine(SimShared& shared, int master, bool paced)
    : m_shared(shared), m_paced(paced), m_master(master) {}

CSimMachine::~CSimMachine() {
    CloseFd(m_master);
}

std::int64_t CSimMachine::Deadline() const {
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

std::uint32_t CSimMachine::WantedEvents() const {
    if (m_phase == Phase::Send && m_blocked)
        return static_cast<std::uint32_t>(EPOLLOUT);
    if (m_phase != Phase::Listen)
        return 0;
    // A jammed module reads nothing, so the tool's bytes stay stuck on its side.
    std::lock_guard guard(m_shared.lock);
    return m_shared.faults.jamInput ? 0U : static_cast<std::uint32_t>(EPOLLIN);
}

void CSimMachine::OnMaster(std::uint32_t events, std::int64_t now) {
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

void CSimMachine::ReadInput(std::int64_t now) {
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

void CSimMachine::Advance(std::int64_t now) {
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

void CSimMachine::Listen(std::int64_t now) {
    if (!m_in.empty() && m_shared.Unplugged()) {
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

void CSimMachine::Consume(std::size_t count) {
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    m_lineNs += static_cast<std::int64_t>(count) * kByteNs;
}

void CSimMachine::Handle(std::int64_t now) {
    const BYTE op = m_request[frame::kOpByte];
    SimFaults faults;
    SimPayload payload{};
    std::function<void(SimPayload&)> adjust;
    {
        std::lock_guard guard(m_shared.lock);
        if (m_shared.unplugged) {
            m_phase = Phase::Listen;
            return;
        }
        faults = m_shared.faults;
        adjust = m_shared.adjust;
        payload = m_shared.payload;
        if (op == frame::kOpRead)
            ++m_shared.reads;
    }
    if (op == frame::kOpWrite) {
        if (Tracing())
            Trace(QStringLiteral("<- write frame: %1").arg(SimHex(m_request.data(), m_request.size())));
        payload = WrittenPayload(m_request);
        if (adjust)
            adjust(payload);
        std::lock_guard guard(m_shared.lock);
        if (m_shared.unplugged) { // pulled while the frame came in: nothing kept, nothing said
            m_phase = Phase::Listen;
            return;
        }
        ++m_shared.writes;
        m_shared.lastWrite = QByteArray(reinterpret_cast<const char*>(m_request.data()),
                                        static_cast<qsizetype>(m_request.size()));
        if (!faults.forgetsWrites)
            m_shared.payload = payload;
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

void CSimMachine::StartReply(std::int64_t now) {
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

void CSimMachine::SendDue(std::int64_t now) {
    if (m_shared.Unplugged()) {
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
        m_sentSinceRound = true;
        if (static_cast<std::size_t>(put) < want) {
            m_blocked = true;
            return;
        }
    }
    if (m_hangs) {
        // First looked at in the loop's next round, once it watches the tool's reads.
        m_phase = Phase::Drain;
        m_drainEnd = now + kDrainNs;
        m_due = now + 1;
        return;
    }
    std::lock_guard guard(m_shared.lock);
    ++m_shared.replies;
    m_phase = Phase::Listen;
}

void CSimMachine::FlushUnheard() {
    // No one listens: what the module sent is lost on the line, as with a closed UART.
    std::lock_guard guard(m_shared.lock);
    if (m_shared.slave >= 0 && !m_shared.faults.keepWhileClosed)
        tcflush(m_shared.slave, TCIFLUSH);
}

void CSimMachine::OnDevice(std::uint32_t mask) {
    if (m_phase == Phase::Dead)
        return;
    if ((mask & IN_ACCESS) != 0 && m_phase == Phase::Drain)
        m_due = 0; // the tool read: see whether it has taken everything in
    if ((mask & IN_OPEN) != 0 && m_toolOpens >= 0) {
        ++m_toolOpens;
        if (Tracing())
            Trace(QStringLiteral("port opened"));
    }
    if ((mask & IN_CLOSE) == 0)
        return;
    const bool wasOpen = m_toolOpens > 0;
    if (wasOpen)
        --m_toolOpens;
    if (EndOrphanedHold() && m_toolOpens > 0)
        m_toolOpens = 0;
    if (wasOpen && m_toolOpens == 0)
        FlushUnheard();
    if (Tracing())
        Trace(QStringLiteral("port closed"));
}

namespace {

// Whether any descriptor but `ownFd` of ours is open on `device`, in any process we may look at.
bool OpenedElsewhere(const QByteArray& device, int ownFd) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return true; // no telling: leave things as they are
    const long self = static_cast<long>(::getpid());
    bool found = false;
    while (!found) {
        const dirent* p = ::readdir(proc);
        if (p == nullptr)
            break;
        char* end = nullptr;
        const long pid = std::strtol(p->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const QByteArray folder = QByteArray("/proc/") + p->d_name + "/fd/";
        DIR* fds = ::opendir(folder.constData());
        if (fds == nullptr)
            continue; // gone, or another user's
        while (const dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.' || (pid == self && std::atoi(f->d_name) == ownFd))
                continue;
            char target[256];
            const ssize_t n = ::readlink((folder + f->d_name).constData(), target, sizeof target);
            if (n == device.size() && std::equal(target, target + n, device.constData())) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

} // namespace

bool CSimMachine::EndOrphanedHold() {
    // A real port's last close ends its exclusive mode; our own slave keeps this one open, so the
    // mode must be ended here once the tool is gone. Counting closes cannot tell when: inotify
    // merges a close with an identical one still queued, and a killed tool closes two descriptors
    // at once. So the kernel is asked, and /proc read only while the mode is set, which a tool
    // that closes in order has ended itself.
    int slave = -1;
    QByteArray device;
    {
        std::lock_guard guard(m_shared.lock);
        slave = m_shared.slave;
        device = m_shared.path.toLocal8Bit();
    }
    int exclusive = 0;
    if (slave < 0 || ::ioctl(slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0 ||
        OpenedElsewhere(device, slave))
        return false;
    ::ioctl(slave, TIOCNXCL);
    if (Tracing())
        Trace(QStringLiteral("no one has the port open: exclusive mode ended"));
    return true;
}

void CSimMachine::LoseOpenCount() {
    m_toolOpens = -1; // lost count: stop throwing bytes away
}

void CSimMachine::AfterRound() {
    if (!m_sentSinceRound)
        return;
    m_sentSinceRound = false;
    if (m_toolOpens == 0)
        FlushUnheard();
}

bool CSimMachine::WantsReads() const {
    return m_phase == Phase::Drain;
}

bool CSimMachine::SlaveHasInput() const {
    pollfd fd{m_shared.slave, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
}

void CSimMachine::Drain(std::int64_t now) {
    // The hang-up throws away whatever the tool has not read yet; let it take in what was sent
    // first. TIOCINQ is no measure of that: bytes written to the master wait in the pty's flip
    // buffer until a kernel worker moves them on, and TIOCINQ reads 0 meanwhile. poll() on the
    // slave pushes that buffer through first, so "no POLLIN" means the tool has read them all.
    // Each read of the tool wakes us to look again (WantsReads), the end of the wait at the latest.
    if (now < m_due)
        return;
    if (m_toolOpens != 0 && now < m_drainEnd && SlaveHasInput()) {
        m_due = m_drainEnd;
        return;
    }
    // Dead before the line drops: the tool may ask the moment it sees the hang-up.
    m_shared.running = false;
    m_phase = Phase::Dead;
    m_hangUpNow = true;
}

void CSimMachine::Fail(const char* why) {
    if (m_phase == Phase::Dead)
        return;
    m_phase = Phase::Dead;
    m_shared.running = false;
    Trace(QString::fromLatin1(why));
}

bool CSimMachine::Dead() const {
    return m_phase == Phase::Dead;
}

void CSimMachine::Unhooked() {
    if (!m_hangUpNow)
        return;
    std::function<void()> told;
    {
        std::lock_guard guard(m_shared.lock);
        m_shared.hungUp = true;
        CloseFd(m_shared.slave);
        told = m_shared.onHangUp;
    }
    CloseFd(m_master);
    if (Tracing())
        Trace(QStringLiteral("hung up after %1 bytes").arg(m_stopAt));
    if (told)
        told();
}
