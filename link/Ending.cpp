#include "Ending.h"

#include "HeldPorts.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ending {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> g_flag{false};
std::atomic<int> g_signal{0};
std::atomic<bool> g_againEnds{false};
int g_wake = -1;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read and written in a signal handler");

extern "C" void OnEndingSignal(int number) {
    // The number first, so that whoever sees the flag also sees which signal it was.
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, number)) {
        if (!g_againEnds.load())
            return;
        // Asked twice: the program did not get to it, so end here and leave nothing held.
        ReleaseHeldSerialPorts();
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int saved = errno;
    g_flag.store(true);
    const std::uint64_t one = 1;
    // Non-blocking: a counter that is full is as readable as it gets.
    [[maybe_unused]] const ssize_t n = ::write(g_wake, &one, sizeof one);
    errno = saved;
}

} // namespace

void Install(Again again) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_againEnds.store(again == Again::Ends);
    g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sigset_t caught;
    sigemptyset(&caught);
    for (const int number : kSignals) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART: nothing waits for EINTR, since every wait sleeps on WakeFd() as well (and
        // poll is never restarted anyway). Without it, a signal would fail reads and writes that
        // no one retries, such as stdio's or a library's, and cut short what the ending prints.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
        sigaddset(&caught, number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

std::atomic<bool>& Flag() {
    return g_flag;
}

int WakeFd() {
    return g_wake;
}

int Signal() {
    return g_signal.load();
}

} // namespace ending
