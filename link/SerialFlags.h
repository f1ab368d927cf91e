// The driver's serial flags of a port (ASYNC_LOW_LATENCY and the like), behind a seam so that a
// test can stand in for a USB adapter.
#pragma once

class ISerialFlags {
public:
    virtual ~ISerialFlags() = default;
    // False where the driver keeps none or refuses (a pty, a plain UART, no permission); errno says
    // why. Both must be async-signal-safe: an abrupt end puts the flags back from a signal handler.
    virtual bool Get(int fd, int& flags) noexcept = 0;
    virtual bool Set(int fd, int flags) noexcept = 0;
};

// The flags access in use: the system's (TIOCGSERIAL / TIOCSSERIAL) unless a test set another.
ISerialFlags& SerialFlags() noexcept;
// Puts `flags` in use (nullptr: the system's again) and returns the one in use before.
ISerialFlags* SetSerialFlags(ISerialFlags* flags) noexcept;
