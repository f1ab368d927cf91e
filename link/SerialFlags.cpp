/*
 * Reads and writes a port's driver flags by ioctl, behind one atomic pointer, so a swap reaches
 * the next SerialFlags() call.
 */
#include "SerialFlags.h"

#include <atomic>

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {
class SystemSerialFlags final : public ISerialFlags {
public:
    bool Get(int fd, int& flags) noexcept override {
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
            return false;
        flags = serial.flags;
        return true;
    }
    bool Set(int fd, int flags) noexcept override {
        serial_struct serial{};
        // TIOCSSERIAL takes the whole struct: read the current settings first, or the other fields
        // would go back as zeros.
        if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
            return false;
        serial.flags = flags;
        return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
    }
};

SystemSerialFlags g_system;
std::atomic<ISerialFlags*> g_inUse{&g_system};
} // namespace

ISerialFlags& SerialFlags() noexcept {
    return *g_inUse.load();
}

ISerialFlags* SetSerialFlags(ISerialFlags* flags) noexcept {
    // Null is swapped for &g_system, so SerialFlags() never dereferences a null pointer.
    return g_inUse.exchange(flags != nullptr ? flags : &g_system);
}
