// The ports this process holds, so that an abrupt end can still give them back.
#pragma once

// Gives back every port an open CSerialCom holds: restores the adapter's serial flags, clears
// TIOCEXCL, drops the flock and removes our lock file. Async-signal-safe (ioctl, close and unlink
// on fixed slots, no allocation, no locks): call it from a signal handler before the process ends,
// or on any path that ends without closing the ports. Ports given back this way stay unusable
// until their CSerialCom is closed; Close then skips what is already released.
// It also runs at exit(), for ports left open when the program ends.
void ReleaseHeldSerialPorts() noexcept;

namespace held_ports {
// One slot per open port; -1 if every slot is taken (the port works, but only Close releases it).
// `lockFile` (ours to remove) may be empty.
int Register(int fd, const char* lockFile) noexcept;
// Serial flags to put back on release; < 0 none.
void SetSavedFlags(int slot, int flags) noexcept;
// Takes the slot back at Close. False if ReleaseHeldSerialPorts has released it already, in
// which case fd is closed and must not be touched again.
bool Unregister(int slot) noexcept;
} // namespace held_ports
