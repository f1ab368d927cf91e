// The least a program can do for a batch: the baseline of the tolvarctl scaling rows. One thread
// per port, each opens the port raw at 9600 8N1, sends the write frame and reads the 43-byte
// reply, then sends the read request and checks that the payload came back. No locking, no
// purge, no Qt.
//
//   tolvar-bench-client WRITE_HEX READ_HEX PORT...
//
// WRITE_HEX and READ_HEX are the frames as hex digits; the exit status is 0 when every port
// answered both, 1 otherwise, 2 for a bad command line.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReplySize = 43;
// Where the 27 configuration bytes sit, in the write frame and in the reply alike.
constexpr std::size_t kPayloadFirst = 9;
constexpr std::size_t kPayloadSize = 27;
constexpr int kWindowMs = 3000;

bool FromHex(const char* text, std::vector<unsigned char>& out) {
    const std::size_t n = std::strlen(text);
    if (n == 0 || n % 2 != 0)
        return false;
    for (std::size_t i = 0; i < n; i += 2) {
        unsigned value = 0;
        if (std::sscanf(text + i, "%2x", &value) != 1)
            return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

int OpenRaw(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return -1;
    }
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` and reads until a whole reply is in or the line stays quiet for the window.
bool Exchange(int fd, const std::vector<unsigned char>& request, unsigned char* reply) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    std::size_t got = 0;
    while (got < kReplySize) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWindowMs) <= 0)
            return false;
        const ssize_t n = ::read(fd, reply + got, kReplySize - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAndVerify(const char* port, const std::vector<unsigned char>& write,
                    const std::vector<unsigned char>& read) {
    const int fd = OpenRaw(port);
    if (fd < 0)
        return false;
    unsigned char reply[kReplySize];
    const bool ok = Exchange(fd, write, reply) && Exchange(fd, read, reply) &&
                    std::memcmp(reply + kPayloadFirst, write.data() + kPayloadFirst, kPayloadSize) == 0;
    ::close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned char> write;
    std::vector<unsigned char> read;
    if (argc < 4 || !FromHex(argv[1], write) || !FromHex(argv[2], read) ||
        write.size() < kPayloadFirst + kPayloadSize) {
        std::fprintf(stderr, "usage: tolvar-bench-client WRITE_HEX READ_HEX PORT...\n");
        return 2;
    }
    const int ports = argc - 3;
    std::vector<char> ok(static_cast<std::size_t>(ports), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < ports; ++i)
        threads.emplace_back(
            [&, i] { ok[static_cast<std::size_t>(i)] = WriteAndVerify(argv[3 + i], write, read); });
    int failed = 0;
    for (int i = 0; i < ports; ++i) {
        threads[static_cast<std::size_t>(i)].join();
        if (ok[static_cast<std::size_t>(i)] == 0) {
            std::fprintf(stderr, "tolvar-bench-client: %s did not answer\n", argv[3 + i]);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
