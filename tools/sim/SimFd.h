// Clock and descriptor helpers shared by the simulator's loop and its modules.
#pragma once

#include <cstdint>
#include <ctime>

#include <sys/epoll.h>
#include <unistd.h>

namespace sim {

// Reads the same clock as the loop's timerfd, so a deadline reckoned from this value can be armed
// as an absolute expiry.
inline std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Expects ns >= 0, since a negative remainder is no valid tv_nsec. 1'500'000'000 becomes 1 s and
// 500'000'000 ns.
inline timespec ToTimespec(std::int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000LL);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000LL);
    return ts;
}

// Leaves -1 behind, so a second call on the same variable does nothing.
inline void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

inline bool AddToEpoll(int epoll, int fd, std::uint32_t events, std::uint64_t tag) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = tag;
    return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

} // namespace sim
