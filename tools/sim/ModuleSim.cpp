/*
 * Runs one simulated module on a pty. Start opens the pair, makes the line raw, keeps a slave
 * descriptor of its own and hands the master to a machine that a CSimLoop then serves on its
 * thread. The other methods talk to that machine only through m_shared, under its lock, and wake
 * the loop where a change may alter what it waits for. Stop undoes Start in reverse: off the loop
 * first, then the machine, then a loop of its own, then the descriptors.
 */
#include "ModuleSim.h"
#include "SimFd.h"
#include "SimMachine.h"

#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace sim;

CModuleSim::CModuleSim() {
    m_shared.payload = DefaultPayload();
}

CModuleSim::CModuleSim(CSimLoop& loop) : m_loop(&loop) {
    m_shared.payload = DefaultPayload();
}

CModuleSim::~CModuleSim() {
    Stop();
}

SimPayload CModuleSim::DefaultPayload() {
    return SimDefaultPayload();
}

bool CModuleSim::Start(bool paced) {
    {
        std::lock_guard guard(m_shared.lock);
        if (m_shared.hungUp)
            return false;
    }
    if (m_attached)
        return false;

    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return false;
    char name[128] = {};
    termios tio{};
    // The slave cannot be opened before grantpt and unlockpt have succeeded, so the order matters;
    // the first failure ends the chain.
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
    // Held open for as long as the module runs: with no slave open at all, the master would report
    // a hang-up each time the tool closes its port. JamLocked and EndExclusiveMode also act
    // through it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        CloseFds();
        return false;
    }
    CSimLoop* loop = nullptr;
    {
        std::lock_guard guard(m_shared.lock);
        m_shared.slave = slave;
        m_shared.path = QString::fromLocal8Bit(name);
        // A jam asked for before Start could only be stored, as there was no slave to stop; it
        // takes effect here.
        if (m_shared.faults.jamInput)
            JamLocked(true);
        if (m_loop == nullptr) {
            m_ownLoop = std::make_unique<CSimLoop>();
            m_loop = m_ownLoop.get();
        }
        loop = m_loop;
    }
    // The machine gets the descriptor; with -1 left in m_master, CloseFds cannot close it a second
    // time.
    const int master = std::exchange(m_master, -1);
    m_machine = std::make_unique<CSimMachine>(m_shared, master, paced);
    // Set before Attach, because the loop thread may serve the module, and even see it hang up,
    // before Attach returns; set afterwards, it could overwrite that false.
    m_shared.running = true;
    if (!loop->Attach(m_machine.get(), master, QByteArray(name))) {
        // m_attached is still false, so Stop skips Detach and only releases what was built so far.
        m_shared.running = false;
        Stop();
        return false;
    }
    m_attached = true;
    return true;
}

// Call it from a thread other than the loop's: Detach waits for a lock that the loop holds while
// it calls the module. Once Detach is back the loop no longer knows the machine, so it can be
// destroyed.
void CModuleSim::Stop() {
    CSimLoop* loop = nullptr;
    {
        std::lock_guard guard(m_shared.lock);
        loop = m_loop;
    }
    if (m_attached) {
        loop->Detach(m_machine.get());
        m_attached = false;
    }
    m_machine.reset();
    m_shared.running = false;
    if (m_ownLoop) {
        {
            std::lock_guard guard(m_shared.lock);
            // Cleared under the lock before the loop goes, so SetFaults, Plug or Unplug cannot
            // wake a deleted one. The reset itself runs without the lock, since it joins a thread
            // that may want it.
            m_loop = nullptr;
        }
        m_ownLoop.reset();
    }
    CloseFds();
}

// Takes m_shared.lock itself, so the caller must not hold it.
void CModuleSim::CloseFds() {
    CloseFd(m_master);
    std::lock_guard guard(m_shared.lock);
    CloseFd(m_shared.slave);
}

QString CModuleSim::DevicePath() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.path;
}

bool CModuleSim::IsRunning() const {
    return m_shared.running;
}

void CModuleSim::SetFaults(const SimFaults& faults) {
    std::lock_guard guard(m_shared.lock);
    // Compared before the old faults are overwritten, so the line is stopped or restarted only on
    // a real change.
    const bool jamChanged = faults.jamInput != m_shared.faults.jamInput;
    m_shared.faults = faults;
    // Here rather than on the loop, so the jam is in place when this returns.
    if (jamChanged && m_shared.slave >= 0)
        JamLocked(faults.jamInput);
    if (m_loop != nullptr)
        m_loop->Wake();
}

SimFaults CModuleSim::Faults() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.faults;
}

SimPayload CModuleSim::Payload() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.payload;
}

void CModuleSim::SetPayload(const SimPayload& payload) {
    std::lock_guard guard(m_shared.lock);
    m_shared.payload = payload;
}

int CModuleSim::ReadRequests() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.reads;
}

int CModuleSim::Writes() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.writes;
}

int CModuleSim::RepliesSent() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.replies;
}

QByteArray CModuleSim::LastWriteFrame() const {
    std::lock_guard guard(m_shared.lock);
    return m_shared.lastWrite;
}

void CModuleSim::SetAdjust(std::function<void(SimPayload&)> adjust) {
    std::lock_guard guard(m_shared.lock);
    m_shared.adjust = std::move(adjust);
}

void CModuleSim::Unplug() {
    std::lock_guard guard(m_shared.lock);
    m_shared.unplugged = true;
    if (m_loop != nullptr)
        m_loop->Wake();
}

// Both fields change under one hold of the lock, so whoever takes it finds the new module together
// with its payload. Counters and faults carry over.
void CModuleSim::Plug(const SimPayload& startup) {
    std::lock_guard guard(m_shared.lock);
    m_shared.unplugged = false;
    m_shared.payload = startup;
    if (m_loop != nullptr)
        m_loop->Wake();
}

void CModuleSim::EndExclusiveMode() {
    std::lock_guard guard(m_shared.lock);
    // The mode belongs to the terminal, not to a descriptor, so clearing it through the module's
    // own slave also ends what the tool set through its own.
    if (m_shared.slave >= 0)
        ::ioctl(m_shared.slave, TIOCNXCL);
}

bool CModuleSim::IsPlugged() const {
    return !m_shared.Unplugged();
}

void CModuleSim::SetTrace(std::function<void(const QString&)> trace) {
    std::lock_guard guard(m_shared.lock);
    // Kept in step with the callback: an empty function turns tracing off.
    m_shared.tracing = static_cast<bool>(trace);
    m_shared.trace = std::move(trace);
}

void CModuleSim::SetOnHangUp(std::function<void()> told) {
    std::lock_guard guard(m_shared.lock);
    m_shared.onHangUp = std::move(told);
}

// Needs m_shared.lock held and the slave open, as both callers see to.
void CModuleSim::JamLocked(bool on) {
    // The slave's output stopped as by a received XOFF: every write of the tool finds no room.
    // Filling the pty with junk instead would race: the kernel moves bytes on in a worker of its
    // own, and the tool's flush on close empties it again. A stopped line survives both.
    tcflow(m_shared.slave, on ? TCOOFF : TCOON);
}
