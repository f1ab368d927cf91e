#include "SerialCom.h"

#include "Cancel.h"
#include "HeldPorts.h"
#include "LinkLog.h"
#include "OpenAdvice.h"
#include "SerialFlags.h"

#include <QFile>
#include <QSerialPort>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLink, "tolvar.link", QtWarningMsg)

CSerialCom::CSerialCom() = default;

CSerialCom::~CSerialCom() {
    Close();
}

namespace {
QSerialPort::Parity ToParity(int n) {
    switch (n & 0xFF) {
    case 1:
        return QSerialPort::OddParity;
    case 2:
        return QSerialPort::EvenParity;
    case 3:
        return QSerialPort::MarkParity;
    case 4:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits ToStopBits(int n) {
    switch (n & 0xFF) {
    case 1:
        return QSerialPort::OneAndHalfStop;
    case 2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

QSerialPort::DataBits ToDataBits(int n) {
    switch (n & 0xFF) {
    case 5:
        return QSerialPort::Data5;
    case 6:
        return QSerialPort::Data6;
    case 7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}
} // namespace

namespace {
QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void (*g_openHook)() = nullptr;

// The kernel's class of a character device ("tty", "mem", ...); empty where sysfs does not say,
// as for pseudo-terminals.
QByteArray CharDeviceClass(dev_t rdev) {
    const QByteArray link = "/sys/dev/char/" + QByteArray::number(major(rdev)) + ':' +
                            QByteArray::number(minor(rdev)) + "/subsystem";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    const QByteArray path(target, n);
    return path.mid(path.lastIndexOf('/') + 1);
}

OpenError ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return OpenError::NoDevice;
    case EACCES:
    case EPERM:
    case EROFS:
        return OpenError::NoPermission;
    case EBUSY:
    case EWOULDBLOCK:
        return OpenError::Busy;
    default:
        return OpenError::Other;
    }
}
} // namespace

void SetSerialOpenHookForTest(void (*hook)()) {
    g_openHook = hook;
}

bool CSerialCom::Fail(OpenError error, const QString& text, qint64 pid) {
    m_openError = {};
    m_openError.error = error;
    m_openError.systemText = text;
    if (error == OpenError::NoPermission)
        AdviseAccess(m_openError, m_strPort);
    if (pid > 0) {
        m_openError.holderPid = pid;
        m_openError.holderProgram = ProgramOfPid(pid);
    }
    qCDebug(lcLink).noquote()
        << "cannot open" << m_strPort << "-" << text
        << (pid > 0 ? QStringLiteral("(held by PID %1 %2)").arg(pid).arg(m_openError.holderProgram)
                    : QString());
    return false;
}

bool CSerialCom::Open() {
    if (m_hCom != nullptr)
        return false;
    m_openError = {};
    if (m_strPort.isEmpty())
        return Fail(OpenError::NoPort, {});
    // Locks go by the device's own name, whatever link it was reached through: another program
    // opening ttyUSB0 must see our hold, and we must see its.
    const QString realPath = SerialDeviceRealPath(m_strPort);
    const QByteArray device = QFile::encodeName(realPath);

    struct stat st {};
    if (::stat(device.constData(), &st) != 0) {
        const int e = errno;
        return Fail(ErrorFromErrno(e), SystemText(e));
    }
    const QByteArray deviceClass = S_ISCHR(st.st_mode) ? CharDeviceClass(st.st_rdev) : QByteArray("-");
    if (!deviceClass.isEmpty() && deviceClass != "tty")
        return Fail(OpenError::NotSerialPort, SystemText(ENOTTY));

    // A live lock file wins. Ours goes in before the library's, so a program that looks in
    // between finds the port taken; the library replaces it with its own.
    const QString lockFile = SerialLockFilePath(realPath);
    const QByteArray lockPath = QFile::encodeName(lockFile);
    const LockClaim claim = ClaimLockFile(lockPath, m_cancel);
    if (claim.holder > 0)
        return Fail(OpenError::Busy, QStringLiteral("lock file %1").arg(lockFile), claim.holder);
    if (claim.notFile)
        return Fail(OpenError::Busy,
                    QStringLiteral("%1 is not a lock file (a FIFO, link or device): not read").arg(lockFile));
    if (claim.error != 0)
        return Fail(OpenError::Other, SystemText(claim.error));
    const auto fail = [&](OpenError error, const QString& text, qint64 pid = 0) {
        RemoveOwnLock(lockPath, claim);
        return Fail(error, text, pid);
    };
    if (IsRaised(m_cancel))
        return fail(OpenError::Other, SystemText(ECANCELED));

    // Look before the library opens: as root it would override another program's TIOCEXCL
    // and clear it on close. O_NONBLOCK keeps the probe from waiting for a carrier. The probe
    // stays open until Close and carries our flock, so no flock user slips in before the
    // library's open, and the line sees one first open and one last close per exchange.
    const int probe = ::open(device.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
        const int e = errno;
        return fail(ErrorFromErrno(e), SystemText(e));
    }
    if (!::isatty(probe)) {
        ::close(probe);
        return fail(OpenError::NotSerialPort, SystemText(ENOTTY));
    }
    int exclusive = 0;
    if (::ioctl(probe, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::close(probe);
        return fail(OpenError::Busy, SystemText(EBUSY) + QStringLiteral(" (TIOCEXCL)"));
    }
    if (::flock(probe, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(probe);
        if (e == EWOULDBLOCK)
            return fail(OpenError::Busy, SystemText(e) + QStringLiteral(" (flock)"), FlockHolder(device));
        return fail(OpenError::Other, SystemText(e));
    }
    // From here on an abrupt end gives the port back. The lock file is ours to remove only if we
    // wrote it: the library replaces it in the same place.
    m_heldSlot = held_ports::Register(probe, claim.claimed ? lockPath.constData() : "");
    m_flockFd = probe;
    const auto failHeld = [&](OpenError error, const QString& text, qint64 pid = 0) {
        Release(false);
        return fail(error, text, pid);
    };

    if (g_openHook != nullptr)
        g_openHook();
    // Our lock has covered our checks; now the library takes the name with its own exclusive
    // create. Left in place, ours would first be judged stale and removed by the library, at a
    // second lock file and a second sync to disk, with the same moment without a lock between the
    // two. A program that takes the name in between wins: the library's open then fails as busy.
    RemoveOwnLock(lockPath, claim);
    auto* port = new QSerialPort;
    // The library names its lock file after the port name it is given.
    port->setPortName(realPath);
    // Flow control stays off and DTR/RTS untouched: pseudo-terminals reject modem-line ioctls.
    port->setBaudRate(static_cast<qint32>(m_line.baudRate));
    port->setDataBits(ToDataBits(m_line.byteSize));
    port->setParity(ToParity(m_line.parity));
    port->setStopBits(ToStopBits(m_line.stopBits));
    port->setFlowControl(QSerialPort::NoFlowControl);
    bool opened = port->open(QIODevice::ReadWrite);
    if (!opened && claim.claimed && port->error() == QSerialPort::PermissionError &&
        SerialLockFilePid(lockFile) == ::getpid()) {
        // The library took our lock for a live one after all: give it the name to itself.
        RemoveOwnLock(lockPath, claim);
        opened = port->open(QIODevice::ReadWrite);
    }
    if (!opened) {
        const QSerialPort::SerialPortError error = port->error();
        const QString text = port->errorString();
        // The library says "permission" when its lock file could not be made for want of a
        // descriptor: that is no holder, and says so.
        const int spare = ::fcntl(probe, F_DUPFD_CLOEXEC, 0);
        const int spareError = errno;
        if (spare >= 0)
            ::close(spare);
        delete port;
        if (spare < 0 && (spareError == EMFILE || spareError == ENFILE))
            return failHeld(OpenError::Other, SystemText(spareError));
        // Permission was already probed, so a refusal here is a holder that came in between.
        if (error == QSerialPort::DeviceNotFoundError)
            return failHeld(OpenError::NoDevice, text);
        if (error == QSerialPort::PermissionError)
            return failHeld(OpenError::Busy, text, SerialLockFilePid(lockFile));
        return failHeld(OpenError::Other, text);
    }
    // Nothing queued before our request can be its answer: a late reply would pass for one.
    port->clear(QSerialPort::Input);
    m_hCom = port;

    // USB adapters hold received bytes for their latency timer (16 ms on common chips) unless
    // asked for low latency. Ptys and plain UARTs have no such flag; that is fine.
    int flags = 0;
    m_savedFlags = -1;
    if (!SerialFlags().Get(probe, flags)) {
        qCDebug(lcLink).noquote() << "no low-latency mode on" << realPath << "-" << SystemText(errno);
    } else if ((flags & ASYNC_LOW_LATENCY) == 0) {
        // Saved first: an end between the two still puts the old flags back.
        held_ports::SetSavedFlags(m_heldSlot, flags);
        if (SerialFlags().Set(probe, flags | ASYNC_LOW_LATENCY)) {
            m_savedFlags = flags;
        } else {
            held_ports::SetSavedFlags(m_heldSlot, -1);
            qCDebug(lcLink).noquote() << "low latency refused on" << realPath << "-" << SystemText(errno);
        }
    }
    return true;
}

bool CSerialCom::Close() {
    Release(true);
    return true;
}

void CSerialCom::Release(bool discardQueued) {
    // An abrupt end may have given the port back already; then the probe is closed.
    if (!held_ports::Unregister(m_heldSlot))
        m_flockFd = -1;
    m_heldSlot = -1;
    if (m_flockFd >= 0) {
        if (m_savedFlags >= 0)
            SerialFlags().Set(m_flockFd, m_savedFlags);
        // Left set, TIOCEXCL outlives us on a pty and every later open says busy.
        ::ioctl(m_flockFd, TIOCNXCL);
    }
    m_savedFlags = -1;
    if (m_hCom != nullptr) {
        // What the module sent beyond the reply must not leak into the next exchange.
        if (discardQueued &&
            (m_hCom->error() == QSerialPort::NoError || m_hCom->error() == QSerialPort::TimeoutError))
            m_hCom->clear(QSerialPort::AllDirections);
        m_hCom->close();
        delete m_hCom;
        m_hCom = nullptr;
    }
    if (m_flockFd >= 0) {
        ::close(m_flockFd);
        m_flockFd = -1;
    }
}

namespace {
std::atomic<quint64> g_waits{0};
} // namespace

quint64 LinkWaits() noexcept {
    return g_waits.load(std::memory_order_relaxed);
}

void CountLinkWait() noexcept {
    g_waits.fetch_add(1, std::memory_order_relaxed);
}

qint64 ByteTimeUs(const LineSettings& line) {
    const qint64 baud = line.baudRate > 0 ? line.baudRate : kLine9600_8N1.baudRate;
    const int data = line.byteSize >= 5 && line.byteSize <= 8 ? line.byteSize : 8;
    // In half bits, for one and a half stop bits.
    const int stopHalves = line.stopBits == 1 ? 3 : line.stopBits == 2 ? 4 : 2;
    const qint64 halves = 2 * (1 + data + ((line.parity & 0xFF) != 0 ? 1 : 0)) + stopHalves;
    return (halves * 1000000 + baud) / (2 * baud);
}

qint64 ReplyRestUs(const LineSettings& line, int missing, qint64 capUs) {
    if (missing < 3)
        return 0;
    return std::clamp<qint64>(static_cast<qint64>(missing) * ByteTimeUs(line), 0, capUs);
}

int CSerialCom::Descriptor() const {
    return m_hCom != nullptr ? static_cast<int>(m_hCom->handle()) : -1;
}

void CSerialCom::DiscardInput() {
    if (m_hCom != nullptr)
        m_hCom->clear(QSerialPort::Input);
}

int CSerialCom::ReadNow(BYTE* buffer, int max) {
    const int fd = Descriptor();
    if (fd < 0)
        return -1;
    const ssize_t got = ::read(fd, buffer, static_cast<size_t>(max));
    if (got > 0) {
        qCDebug(lcLink).noquote() << "<-" << got << "bytes:"
                                  << QByteArray(reinterpret_cast<const char*>(buffer), got).toHex(' ');
        return static_cast<int>(got);
    }
    // A raw line reads 0 both when nothing is there and after a hang-up: poll tells them apart.
    bool broken = got < 0 && errno != EAGAIN && errno != EINTR;
    if (!broken) {
        pollfd p{fd, POLLIN, 0};
        broken = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    if (broken) {
        Release(false); // a hang-up keeps signalling: close at the first error
        return -1;
    }
    return 0;
}

int CSerialCom::WriteNow(const BYTE* data, int count) {
    const int fd = Descriptor();
    if (fd < 0)
        return -1;
    if (count <= 0)
        return 0;
    const ssize_t put = ::write(fd, data, static_cast<size_t>(count));
    if (put >= 0) {
        qCDebug(lcLink).noquote() << "->" << QByteArray(reinterpret_cast<const char*>(data), put).toHex(' ');
        return static_cast<int>(put);
    }
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

std::unique_ptr<ITransport> MakeSerialTransport(const QString& port, const LineSettings& line, const Cancel* cancel) {
    auto com = std::make_unique<CSerialCom>();
    com->m_strPort = port;
    com->m_line = line;
    com->SetCancel(cancel);
    return com;
}
