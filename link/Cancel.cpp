/*
 * The first Raise() sets the flag before it writes to the eventfd, so a waiter woken by the
 * descriptor finds Raised() true.
 */
#include "Cancel.h"

#include <cerrno>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

static_assert(std::atomic<bool>::is_always_lock_free, "raised in a signal handler");

Cancel::Cancel() noexcept : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancel::~Cancel() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void Cancel::Raise() const noexcept {
    if (m_raised.exchange(true, std::memory_order_acq_rel) || m_fd < 0)
        return;
    // write() may change errno, which the code interrupted by a signal may still have to read.
    const int saved = errno;
    const std::uint64_t one = 1;
    // Non-blocking: a counter that is full is as readable as it gets.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
    errno = saved;
}
