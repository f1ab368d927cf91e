// One serial port, open for the length of one exchange.
#pragma once

#include "Frame.h"
#include "SerialLock.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

class QSerialPort;

// Why a port did not open, free of any window so a command line can word it too.
enum class OpenError {
    None,
    NoPort,        // no device named: the placeholder entry
    NoDevice,      // the device does not exist (unplugged?)
    Busy,          // another program holds it
    NoPermission,  // the user may not open it
    NotSerialPort, // it opens (or would), but is no terminal: /dev/null, a plain file
    Other,
};

// What lets a user who was refused a device open it, as the device's owner, group and mode tell.
enum class AccessFix {
    Unknown,   // not read, or the mode would let the user in: something else refused
    JoinGroup, // its group may read and write it: join that group and log in again
    OnlyRoot,  // no group may: only root, and its owner when that is someone else
};

struct OpenFailure {
    OpenError error = OpenError::None;
    qint64 holderPid = 0;  // the holding process where a lock file or flock names it; 0 unknown
    QString holderProgram; // its name from /proc/PID/comm; empty if unknown
    QString systemText;    // the system's own wording of the cause, e.g. strerror
    AccessFix fix = AccessFix::Unknown; // for NoPermission
    QString fixName = {};               // the group to join; for OnlyRoot an owner other than root
    bool operator==(const OpenFailure&) const = default;
};

// Tests only: runs inside Open after our own checks and locks, just before the serial library
// opens the port (and takes its lock file). nullptr: nothing.
void SetSerialOpenHookForTest(void (*hook)());

// How the line runs. Stop bits count as 0 for one, 1 for one and a half, 2 for two.
struct LineSettings {
    quint32 baudRate = 0;
    int parity = 0; // 0 none, 1 odd, 2 even
    int byteSize = 0;
    int stopBits = 0;
    bool operator==(const LineSettings&) const = default;
};

// Time a write may take to leave the port: the same budget the module's line was specified with.
inline constexpr qint64 kWriteBudgetBaseMs = 5;
inline constexpr qint64 kWriteBudgetPerByteMs = 5;
// The longest a wait sleeps before it looks again at a cancel flag that came without a wake
// descriptor; a flag with one costs no wake-up at all.
inline constexpr qint64 kCancelSliceMs = 50;

// How often this process has gone to sleep in the kernel waiting on a port so far: what a silent
// read costs in wake-ups.
quint64 LinkWaits() noexcept;
// Counts one such sleep; for the waits of the exchange loop.
void CountLinkWait() noexcept;

// The module's line: 9600 bit/s, 8 data bits, no parity, one stop bit.
inline constexpr LineSettings kLine9600_8N1{9600, 0, 8, 0};

// How long one character takes on the line, start and stop bits included, in microseconds.
qint64 ByteTimeUs(const LineSettings& line);
// How long a waiter that has just seen part of a reply arrive may sleep before looking again:
// until `missing` more bytes could have come at the line's rate, at most `capUs`. 0 when so
// little is missing that waiting for the next byte costs less than a late look. A look that still
// finds the reply incomplete should wait for the next arrival rather than sleep again: the rest
// is late, and another estimate would only add to it.
qint64 ReplyRestUs(const LineSettings& line, int missing, qint64 capUs);

class CSerialCom {
public:
    CSerialCom();
    virtual ~CSerialCom();
    CSerialCom(const CSerialCom&) = delete;
    CSerialCom& operator=(const CSerialCom&) = delete;

    // Opens m_strPort exclusively with the line settings below. An empty name is "no port".
    // Honours another program's lock file, flock and TIOCEXCL, and holds all three itself, under
    // the name of the device a symbolic link points to. Asks a USB adapter for low latency.
    // Discards whatever was queued before the open: it cannot answer a request not yet sent.
    bool Open();
    // Why the last Open failed; error None after a successful one. Safe to copy to any thread.
    const OpenFailure& LastOpenError() const { return m_openError; }
    // Closes if open and discards whatever is still queued either way; gives back TIOCEXCL and
    // the adapter's serial flags first. Always true.
    bool Close();
    bool IsOpen() const { return m_hCom != nullptr; }

    // For the exchange engine, which waits on its ports in poll(): the open port's descriptor, -1
    // when closed. Bytes move only through the two calls below.
    int Descriptor() const;
    // Takes what has arrived, without waiting: bytes read, 0 if none, -1 after a hang-up or error
    // (the port is then closed: a hang-up keeps signalling).
    int ReadNow(BYTE* buffer, int max);
    // Hands what the port takes now to the line, without waiting: bytes taken, -1 on an error.
    int WriteNow(const BYTE* data, int count);
    // Throws away what has arrived and not been read, as an open does: before a further request
    // on a port kept open, a stray byte after the last reply would pass for the next one's start.
    void DiscardInput();
    // The open's wait for a half-written lock file gives up once *flag turns true; nullptr: never.
    // `wakeFd` turns readable when the flag is raised and stays so: the wait sleeps on it and
    // never looks at the flag by the clock. Without one the wait looks at the flag every
    // kCancelSliceMs.
    void SetCancelFlag(const std::atomic<bool>* flag, int wakeFd = -1) {
        m_cancel = flag;
        m_cancelFd = flag != nullptr ? wakeFd : -1;
    }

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
    const std::atomic<bool>* m_cancel = nullptr;
    int m_cancelFd = -1;
};
