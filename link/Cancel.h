// One way of asking a wait to end: a flag and an eventfd that turns readable with it, owned
// together. Every wait of the program sleeps on the descriptor beside whatever it waits for, so a
// cancel is seen at once and costs no wake-up until it comes.
#pragma once

#include <atomic>

class Cancel {
public:
    Cancel() noexcept;
    ~Cancel();
    Cancel(const Cancel&) = delete;
    Cancel& operator=(const Cancel&) = delete;

    // Safe in a signal handler: an atomic store and one write(2). Raising twice does nothing more.
    // Never lowered.
    void Raise() const noexcept;
    bool Raised() const noexcept { return m_raised.load(std::memory_order_acquire); }
    // Readable once raised and from then on: poll it, never read it. -1 only when the process was
    // out of descriptors as the cancel was made; then only Raised() tells.
    int WakeFd() const noexcept { return m_fd; }

private:
    mutable std::atomic<bool> m_raised{false};
    int m_fd;
};

// True when `cancel` is given and raised.
inline bool IsRaised(const Cancel* cancel) noexcept {
    return cancel != nullptr && cancel->Raised();
}
