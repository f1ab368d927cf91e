#include "HeldPorts.h"

#include "SerialFlags.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
enum SlotState : int { kFree, kFilling, kHeld, kReleasing, kReleased };

struct Slot {
    std::atomic<int> state{kFree};
    int fd = -1;
    std::atomic<int> savedFlags{-1};
    char lockFile[256] = {};
};

// As many ports as a process can hold open under the usual limit of 1024 descriptors (each open
// port takes two); beyond that only Close would release them.
constexpr int kSlots = 512;
std::array<Slot, kSlots> g_slots;
static_assert(std::atomic<int>::is_always_lock_free, "slots are read from signal handlers");

void ReleaseAtExit() {
    ReleaseHeldSerialPorts();
}
} // namespace

void ReleaseHeldSerialPorts() noexcept {
    for (Slot& slot : g_slots) {
        int held = kHeld;
        if (!slot.state.compare_exchange_strong(held, kReleasing))
            continue;
        const int saved = errno;
        if (const int flags = slot.savedFlags.load(); flags >= 0)
            SerialFlags().Set(slot.fd, flags);
        ::ioctl(slot.fd, TIOCNXCL);
        if (slot.lockFile[0] != '\0')
            ::unlink(slot.lockFile);
        ::close(slot.fd); // drops our flock
        errno = saved;
        slot.state.store(kReleased);
    }
}

namespace held_ports {
int Register(int fd, const char* lockFile) noexcept {
    static const bool atExit = std::atexit(ReleaseAtExit) == 0;
    (void)atExit;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[static_cast<std::size_t>(i)];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling))
            continue;
        slot.fd = fd;
        slot.savedFlags.store(-1);
        const std::size_t n = lockFile != nullptr ? std::strlen(lockFile) : 0;
        // A name too long to keep is left to Close rather than cut to another file's name.
        if (n < sizeof slot.lockFile)
            std::memcpy(slot.lockFile, lockFile != nullptr ? lockFile : "", n + 1);
        else
            slot.lockFile[0] = '\0';
        slot.state.store(kHeld);
        return i;
    }
    return -1;
}

void SetSavedFlags(int slot, int flags) noexcept {
    if (slot >= 0 && slot < kSlots)
        g_slots[static_cast<std::size_t>(slot)].savedFlags.store(flags);
}

bool Unregister(int slot) noexcept {
    if (slot < 0 || slot >= kSlots)
        return true;
    Slot& s = g_slots[static_cast<std::size_t>(slot)];
    int held = kHeld;
    if (s.state.compare_exchange_strong(held, kFree))
        return true;
    // Released by a signal handler meanwhile; one on another thread may still be at it.
    while (s.state.load() == kReleasing)
        sched_yield();
    s.state.store(kFree);
    return false;
}
} // namespace held_ports
