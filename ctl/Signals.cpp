#include "Signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ending {
namespace {

std::atomic<bool> g_flag{false};
std::atomic<int> g_signal{0};
int g_pipe[2] = {-1, -1};

extern "C" void OnEndingSignal(int number) {
    const int saved = errno;
    int expected = 0;
    g_signal.compare_exchange_strong(expected, number);
    g_flag.store(true);
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        // Non-blocking: a full pipe is as awake as it gets.
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    }
    errno = saved;
}

} // namespace

void Install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    // No SA_RESTART: a blocking call returns EINTR, and every wait also watches the pipe.
    struct sigaction sa {};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

std::atomic<bool>& Flag() {
    return g_flag;
}

int WakeFd() {
    return g_pipe[0];
}

int ExitStatus() {
    const int number = g_signal.load();
    return 128 + (number != 0 ? number : SIGINT);
}

Input ReadAll(int fd, qint64 maxBytes, QByteArray& data, int& error) {
    error = 0;
    data.clear();
    char chunk[16384];
    for (;;) {
        if (g_flag.load())
            return Input::Signalled;
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_pipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, g_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return Input::Failed;
        }
        if (g_flag.load())
            return Input::Signalled;
        if (fds[0].revents == 0)
            continue;
        // POLLHUP with bytes still queued reads them first; read() tells the end.
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            return Input::Complete;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = errno;
            return Input::Failed;
        }
        if (data.size() + got > maxBytes)
            return Input::TooLarge;
        data.append(chunk, got);
    }
}

} // namespace ending
