#include "Ending.h"

#include "HeldPorts.h"

#include <cerrno>
#include <atomic>
#include <csignal>

#include <pthread.h>
#include <unistd.h>

namespace ending {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

Cancel g_asked;
std::atomic<int> g_signal{0};
std::atomic<bool> g_againEnds{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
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
    g_asked.Raise();
}

} // namespace

void Install(Again again) {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_againEnds.store(again == Again::Ends);
    sigset_t caught;
    sigemptyset(&caught);
    for (const int number : kSignals) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART: nothing waits for EINTR, since every wait sleeps on Asked().WakeFd() as well (and
        // poll is never restarted anyway). Without it, a signal would fail reads and writes that
        // no one retries, such as stdio's or a library's, and cut short what the ending prints.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
        sigaddset(&caught, number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

const Cancel& Asked() {
    return g_asked;
}

int Signal() {
    return g_signal.load();
}

} // namespace ending
