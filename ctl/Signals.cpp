#include "Signals.h"

#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace ending {

int ExitStatus() {
    const int number = Signal();
    return 128 + (number != 0 ? number : SIGINT);
}

Input ReadAll(int fd, qint64 maxBytes, QByteArray& data, int& error) {
    error = 0;
    data.clear();
    char chunk[16384];
    for (;;) {
        if (Flag().load())
            return Input::Signalled;
        pollfd fds[2] = {{fd, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
        const int ready = ::poll(fds, WakeFd() >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return Input::Failed;
        }
        if (Flag().load())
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
