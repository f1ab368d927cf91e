#include "SerialCom.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>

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

bool CSerialCom::Open() {
    if (m_hCom != nullptr || m_strPort.isEmpty())
        return false;
    auto* port = new QSerialPort;
    port->setPortName(m_strPort);
    // Flow control stays off and DTR/RTS untouched: pseudo-terminals reject modem-line ioctls.
    port->setBaudRate(static_cast<qint32>(m_dwBaudRate));
    port->setDataBits(ToDataBits(m_nByteSize));
    port->setParity(ToParity(m_nParity));
    port->setStopBits(ToStopBits(m_nStopBits));
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        delete port;
        return false;
    }
    m_hCom = port;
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
    return true;
}

void CSerialCom::CloseOnError() {
    // A hang-up keeps signalling once reported; close at the first error so nothing spins.
    if (m_hCom != nullptr) {
        m_hCom->close();
        delete m_hCom;
        m_hCom = nullptr;
    }
}

namespace {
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
        // Sleep in the kernel until bytes arrive or the rest of the window passes.
        if (!m_hCom->waitForReadyRead(static_cast<int>(limit - idle))) {
            if (IsRealError(m_hCom->error())) {
                CloseOnError();
                break;
            }
            m_hCom->clearError();
        }
    }
    return received;
}

int CSerialCom::Write(const BYTE* data, int count) {
    if (m_hCom == nullptr || count <= 0)
        return 0;
    const qint64 queued = m_hCom->write(reinterpret_cast<const char*>(data), count);
    if (queued <= 0)
        return 0;
    // The same budget the module's line was specified with: 5 ms plus 5 ms a byte.
    QDeadlineTimer deadline(5 + 5 * static_cast<qint64>(count));
    while (m_hCom->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_hCom->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            if (IsRealError(m_hCom->error()))
                break;
        }
    }
    return static_cast<int>(queued - m_hCom->bytesToWrite());
}
