// One serial port: the exchange engine's default transport (Transport.h).
#pragma once

#include "Frame.h"
#include "SerialLock.h"
#include "Transport.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class Cancel;
class QSerialPort;

// Tests only: runs inside Open after our own checks and locks, just before the serial library
// opens the port (and takes its lock file). nullptr: nothing.
void SetSerialOpenHookForTest(void (*hook)());

// Time a write may take to leave the port: the same budget the module's line was specified with.
inline constexpr qint64 kWriteBudgetBaseMs = 5;
inline constexpr qint64 kWriteBudgetPerByteMs = 5;

// How often this process has gone to sleep in the kernel waiting on a port so far: what a silent
// read costs in wake-ups.
quint64 LinkWaits() noexcept;
// Counts one such sleep; for the waits of the exchange loop.
void CountLinkWait() noexcept;

// How long one character takes on the line, start and stop bits included, in microseconds.
qint64 ByteTimeUs(const LineSettings& line);
// How long a waiter that has just seen part of a reply arrive may sleep before looking again:
// until `missing` more bytes could have come at the line's rate, at most `capUs`. 0 when so
// little is missing that waiting for the next byte costs less than a late look. A look that still
// finds the reply incomplete should wait for the next arrival rather than sleep again: the rest
// is late, and another estimate would only add to it.
qint64 ReplyRestUs(const LineSettings& line, int missing, qint64 capUs);

class CSerialCom : public ITransport {
public:
    CSerialCom();
    ~CSerialCom() override;
    CSerialCom(const CSerialCom&) = delete;
    CSerialCom& operator=(const CSerialCom&) = delete;

    // Opens m_strPort exclusively with the line settings below. An empty name is "no port".
    // Honours another program's lock file, flock and TIOCEXCL, and holds all three itself, under
    // the name of the device a symbolic link points to. Asks a USB adapter for low latency.
    // Discards whatever was queued before the open: it cannot answer a request not yet sent.
    bool Open() override;
    // Why the last Open failed; error None after a successful one. Safe to copy to any thread.
    const OpenFailure& LastOpenError() const override { return m_openError; }
    // Closes if open and discards whatever is still queued either way; gives back TIOCEXCL and
    // the adapter's serial flags first. Always true.
    bool Close() override;
    bool IsOpen() const { return m_hCom != nullptr; }

    // For the exchange engine, which waits on its ports in poll(): the open port's descriptor, -1
    // when closed. Bytes move only through the two calls below.
    int Descriptor() const override;
    // Takes what has arrived, without waiting: bytes read, 0 if none, -1 after a hang-up or error
    // (the port is then closed: a hang-up keeps signalling).
    int ReadNow(BYTE* buffer, int max) override;
    // Hands what the port takes now to the line, without waiting: bytes taken, -1 on an error.
    int WriteNow(const BYTE* data, int count) override;
    // Throws away what has arrived and not been read, as an open does: before a further request
    // on a port kept open, a stray byte after the last reply would pass for the next one's start.
    void DiscardInput() override;
    // The open's wait for a half-written lock file gives up once `cancel` is raised; nullptr: never.
    void SetCancel(const Cancel* cancel) { m_cancel = cancel; }

    QString m_strPort; // device path; the port list's item data
    LineSettings m_line;

private:
    void Release(bool discardQueued);

    bool Fail(OpenError error, const QString& text, qint64 pid = 0);

    QSerialPort* m_hCom = nullptr; // non-null exactly while open
    int m_flockFd = -1;            // a second descriptor of the device that holds our flock
    int m_savedFlags = -1;         // the adapter's serial flags before we asked for low latency
    int m_heldSlot = -1;           // our entry among the ports an abrupt end gives back
    OpenFailure m_openError;
    const Cancel* m_cancel = nullptr;
};

// The engine's default transport: a CSerialCom for `port`, closed.
std::unique_ptr<ITransport> MakeSerialTransport(const QString& port, const LineSettings& line, const Cancel* cancel);
