#include "SerialCom.h"

#include "LinkLog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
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

bool ProcessAlive(qint64 pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The PID in a lock file: ASCII as UUCP and Qt write it, or a binary int as old programs do.
qint64 LockFilePid(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = file.read(128);
    bool ok = false;
    const qint64 pid = data.split('\n').constFirst().trimmed().toLongLong(&ok);
    if (ok)
        return pid;
    if (data.size() == 4) {
        qint32 binary = 0;
        std::memcpy(&binary, data.constData(), sizeof binary);
        return binary;
    }
    return 0;
}

// Which process holds an flock on the device, from /proc/locks; 0 if none is listed.
qint64 FlockHolder(const QByteArray& device) {
    struct stat st {};
    if (::stat(device.constData(), &st) != 0)
        return 0;
    const QByteArray id = QString::asprintf("%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                                            static_cast<unsigned long long>(st.st_ino))
                              .toLatin1();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:3 0 EOF"; waiters carry "->" and hold nothing.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && f[5] == id)
            return f[4].toLongLong();
    }
    return 0;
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

QString SerialLockFilePath(const QString& device) {
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

QString ProgramOfPid(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (pid <= 0 || !comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

bool CSerialCom::Fail(OpenError error, const QString& text, qint64 pid) {
    m_openError = {};
    m_openError.error = error;
    m_openError.systemText = text;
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
    const QByteArray device = QFile::encodeName(m_strPort);

    // A live lock file wins; the serial library would take it for stale and replace it.
    const QString lockFile = SerialLockFilePath(m_strPort);
    if (const qint64 pid = LockFilePid(lockFile); ProcessAlive(pid))
        return Fail(OpenError::Busy, QStringLiteral("lock file %1").arg(lockFile), pid);

    // Look before the library opens: as root it would override another program's TIOCEXCL
    // and clear it on close. O_NONBLOCK keeps the probe from waiting for a carrier. The probe
    // stays open until Close and carries our flock, so no flock user slips in before the
    // library's open, and the line sees one first open and one last close per exchange.
    const int probe = ::open(device.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
        const int e = errno;
        return Fail(ErrorFromErrno(e), SystemText(e));
    }
    int exclusive = 0;
    if (::ioctl(probe, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        ::close(probe);
        return Fail(OpenError::Busy, SystemText(EBUSY) + QStringLiteral(" (TIOCEXCL)"));
    }
    if (::flock(probe, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(probe);
        if (e == EWOULDBLOCK)
            return Fail(OpenError::Busy, SystemText(e) + QStringLiteral(" (flock)"), FlockHolder(device));
        return Fail(OpenError::Other, SystemText(e));
    }

    auto* port = new QSerialPort;
    port->setPortName(m_strPort);
    // Flow control stays off and DTR/RTS untouched: pseudo-terminals reject modem-line ioctls.
    port->setBaudRate(static_cast<qint32>(m_line.baudRate));
    port->setDataBits(ToDataBits(m_line.byteSize));
    port->setParity(ToParity(m_line.parity));
    port->setStopBits(ToStopBits(m_line.stopBits));
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = port->error();
        const QString text = port->errorString();
        delete port;
        ::close(probe);
        // Permission was already probed, so a refusal here is a holder that came in between.
        if (error == QSerialPort::DeviceNotFoundError)
            return Fail(OpenError::NoDevice, text);
        if (error == QSerialPort::PermissionError)
            return Fail(OpenError::Busy, text, LockFilePid(lockFile));
        return Fail(OpenError::Other, text);
    }
    // Nothing queued before our request can be its answer: a late reply would pass for one.
    port->clear(QSerialPort::Input);
    m_hCom = port;
    m_flockFd = probe;
    return true;
}

bool CSerialCom::Close() {
    if (m_hCom != nullptr) {
        // What the module sent beyond the reply must not leak into the next exchange.
        if (m_hCom->error() == QSerialPort::NoError || m_hCom->error() == QSerialPort::TimeoutError)
            m_hCom->clear(QSerialPort::AllDirections);
        m_hCom->close();
        delete m_hCom;
        m_hCom = nullptr;
    }
    ReleaseFlock();
    return true;
}

void CSerialCom::ReleaseFlock() {
    if (m_flockFd >= 0) {
        ::close(m_flockFd);
        m_flockFd = -1;
    }
}

void CSerialCom::CloseOnError() {
    // A hang-up keeps signalling once reported; close at the first error so nothing spins.
    if (m_hCom != nullptr) {
        m_hCom->close();
        delete m_hCom;
        m_hCom = nullptr;
    }
    ReleaseFlock();
}

namespace {
constexpr qint64 kCancelSliceMs = 50;

bool IsRealError(QSerialPort::SerialPortError e) {
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}
} // namespace

int CSerialCom::ReadReply(int seconds, BYTE* buffer) {
    int received = 0;
    int wanted = frame::kReplySize;
    const qint64 limit = static_cast<qint64>(seconds) * 1000;
    QElapsedTimer mark; // monotonic
    mark.start();
    while (m_hCom != nullptr) {
        const qint64 idle = mark.elapsed();
        if (idle >= limit)
            break;
        const qint64 got = m_hCom->read(reinterpret_cast<char*>(buffer + received), wanted);
        if (got > 0) {
            mark.restart();
            received += static_cast<int>(got);
            wanted -= static_cast<int>(got);
            if (wanted == 0)
                break;
            continue;
        }
        if (got < 0 || IsRealError(m_hCom->error())) {
            CloseOnError();
            break;
        }
        if (m_cancel != nullptr && m_cancel->load())
            break;
        // Sleep in the kernel until bytes arrive or the rest of the window passes; in short
        // slices when a cancel may come.
        const qint64 slice =
            m_cancel != nullptr ? std::min<qint64>(limit - idle, kCancelSliceMs) : limit - idle;
        if (!m_hCom->waitForReadyRead(static_cast<int>(slice))) {
            if (IsRealError(m_hCom->error())) {
                CloseOnError();
                break;
            }
            m_hCom->clearError();
        }
    }
    qCDebug(lcLink).noquote() << "<-" << received << "bytes:"
                              << QByteArray(reinterpret_cast<const char*>(buffer), received).toHex(' ');
    return received;
}

int CSerialCom::Write(const BYTE* data, int count) {
    if (m_hCom == nullptr || count <= 0)
        return 0;
    qCDebug(lcLink).noquote() << "->" << QByteArray(reinterpret_cast<const char*>(data), count).toHex(' ');
    const qint64 queued = m_hCom->write(reinterpret_cast<const char*>(data), count);
    if (queued <= 0)
        return 0;
    QDeadlineTimer deadline(kWriteBudgetBaseMs + kWriteBudgetPerByteMs * static_cast<qint64>(count));
    while (m_hCom->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_hCom->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            if (IsRealError(m_hCom->error()))
                break;
        }
    }
    return static_cast<int>(queued - m_hCom->bytesToWrite());
}
