// What the exchange engine does with a port, and nothing more: the seam between the engine and
// the serial port, so that a test (or a program that keeps its ports open) can hand it another.
#pragma once

#include "Frame.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class Cancel;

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

// How the line runs. Stop bits count as 0 for one, 1 for one and a half, 2 for two.
struct LineSettings {
    quint32 baudRate = 0;
    int parity = 0; // 0 none, 1 odd, 2 even
    int byteSize = 0;
    int stopBits = 0;
    bool operator==(const LineSettings&) const = default;
};

// The module's line: 9600 bit/s, 8 data bits, no parity, one stop bit.
inline constexpr LineSettings kLine9600_8N1{9600, 0, 8, 0};

// The calls the engine makes on a port. A transport is used on one thread at a time.
class ITransport {
public:
    virtual ~ITransport() = default;
    // As CSerialCom's calls of the same names.
    virtual bool Open() = 0;
    // The open port's descriptor for poll(); -1 while closed (also after a hang-up closed it).
    virtual int Descriptor() const = 0;
    virtual int ReadNow(BYTE* buffer, int max) = 0;
    virtual int WriteNow(const BYTE* data, int count) = 0;
    virtual void DiscardInput() = 0;
    virtual bool Close() = 0;
    virtual const OpenFailure& LastOpenError() const = 0;
};

// Makes the closed transport for one port; the engine opens it. `cancel` (may be nullptr) ends a
// wait inside the open.
using TransportFactory = std::function<std::unique_ptr<ITransport>(const QString& port, const LineSettings& line,
                                                                    const Cancel* cancel)>;
