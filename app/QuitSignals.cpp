#include "QuitSignals.h"

#include "HeldPorts.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdint>

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};
int g_wake = -1; // never drained, unlike the pipe the loop empties
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnQuitSignal(int signal) {
    if (QuitRequested().exchange(true)) {
        // Asked twice: the loop did not get to it, so end here and leave nothing held.
        ReleaseHeldSerialPorts();
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    const std::uint64_t one = 1;
    (void)!::write(g_wake, &one, sizeof one);
    const char byte = static_cast<char>(signal);
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

std::atomic<bool>& QuitRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

int QuitWakeFd() {
    return g_wake;
}

void InstallQuitSignals() {
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The handler only writes a byte; the loop does the quitting.
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal : kSignals) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
        sigaddset(&mask, signal);
    }
    // A signal that came while they were blocked arrives now, into the loop.
    ::pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
}
