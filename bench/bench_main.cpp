// Measures the link against a minimal client, the idle cost of a silent wait and the start-up of
// the real program, each next to its baseline in the same run, and prints one table.
//
//   tolvar-bench [--reps N] [--tolvar PATH] [--dialog PATH]
#include "Exchange.h"
#include "ModuleSim.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace {

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The least a program can do: open raw 9600 8N1, write, poll and read until 43 bytes, close.
int OpenRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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

int MinimalExchange(const std::string& path, const BYTE* request, int size, int windowMs) {
    const int fd = OpenRaw(path);
    if (fd < 0)
        return -1;
    int got = 0;
    if (::write(fd, request, static_cast<std::size_t>(size)) == size) {
        BYTE reply[frame::kReplySize];
        while (got < frame::kReplySize) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, windowMs) <= 0)
                break;
            const ssize_t n = ::read(fd, reply + got, static_cast<std::size_t>(frame::kReplySize - got));
            if (n <= 0)
                break;
            got += static_cast<int>(n);
        }
    }
    ::close(fd);
    return got;
}

// The wait as a 5 ms polling loop would do it: look, sleep 5 ms, look again, for `ms`.
double PollingWaitCpuMs(const std::string& path, int ms) {
    const int fd = OpenRaw(path);
    if (fd < 0)
        return -1;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    (void)!::write(fd, ReadRequest.data(), ReadRequest.size());
    const double cpu = ProcessCpuMs();
    const double end = NowMs() + ms;
    while (NowMs() < end) {
        BYTE buf[64];
        (void)!::read(fd, buf, sizeof buf);
        const timespec five{0, 5'000'000};
        nanosleep(&five, nullptr);
    }
    const double used = ProcessCpuMs() - cpu;
    ::close(fd);
    return used;
}

class FixedPage : public IFramePage {
public:
    bool StoreToFrame(BYTE* f) override {
        WriteHead(f, frame::kOpWrite);
        const SimPayload p = CModuleSim::DefaultPayload();
        std::copy(p.begin(), p.end(), f + frame::kPayloadFirst);
        return true;
    }
    void LoadFromFrame(const BYTE*) override {}
};

struct Startup {
    double ms = -1;     // spawn to "shown"
    long maxRssKb = -1; // peak resident memory
};

// Runs `program` with the show probe on and times it to its first shown window.
Startup MeasureStartup(const std::string& program) {
    Startup s;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "TOLVAR_EXIT_ON_SHOW=1"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv(*e);
        if (kv.rfind("QT_QPA_PLATFORM=", 0) != 0 && kv.rfind("TOLVAR_EXIT_ON_SHOW=", 0) != 0)
            env.push_back(kv);
    }
    std::vector<char*> envp;
    for (std::string& kv : env)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    const double start = NowMs();
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return s;
    }
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    if (line == "shown")
        s.ms = NowMs() - start;
    ::close(out[0]);
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) == pid)
        s.maxRssKb = ru.ru_maxrss;
    return s;
}

void Row(const char* what, double tool, double base, const char* unit, const char* bar, bool ok) {
    std::printf("| %-34s | %10.2f | %10.2f | %-4s | %-24s | %-4s |\n", what, tool, base, unit, bar,
                ok ? "ok" : "FAIL");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    int reps = 15;
    QString tolvar = dir + QStringLiteral("/../app/tolvar");
    QString dialog = dir + QStringLiteral("/tolvar-bench-dialog");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--reps"))
            reps = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--tolvar"))
            tolvar = args[i + 1];
        else if (args[i] == QStringLiteral("--dialog"))
            dialog = args[i + 1];
    }

    CModuleSim sim;
    if (!sim.Start(true)) {
        std::fprintf(stderr, "cannot start the module simulator\n");
        return 1;
    }
    const QString device = sim.DevicePath();
    const std::string path = device.toStdString();
    ConfigFrame writeFrame{};
    FixedPage page;
    page.StoreToFrame(writeFrame.data());
    PlaceCrc(writeFrame.data(), frame::kWriteCrcLow);
    IFramePage* const pages[] = {&page};

    // Interleaved, so drift in the machine's load hits tool and baseline alike.
    std::vector<double> toolRead, minRead, toolWrite, minWrite;
    int failures = 0;
    for (int i = 0; i < reps; ++i) {
        double t = NowMs();
        failures +=
            MinimalExchange(path, ReadRequest.data(), frame::kRequestSize, 3000) == frame::kReplySize ? 0 : 1;
        minRead.push_back(NowMs() - t);
        t = NowMs();
        CSerialCom com;
        ConfigFrame reply{};
        failures += RequestConfig(com, device, kLine9600_8N1, reply.data()) ? 0 : 1;
        toolRead.push_back(NowMs() - t);
        t = NowMs();
        failures +=
            MinimalExchange(path, writeFrame.data(), frame::kWriteSize, 5000) == frame::kReplySize ? 0 : 1;
        minWrite.push_back(NowMs() - t);
        t = NowMs();
        failures += WriteConfig(device, kLine9600_8N1, pages) == ExchangeResult::WriteOk ? 0 : 1;
        toolWrite.push_back(NowMs() - t);
    }

    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    double cpu = ProcessCpuMs();
    double t = NowMs();
    {
        CSerialCom com;
        ConfigFrame reply{};
        failures += RequestConfig(com, device, kLine9600_8N1, reply.data()) ? 1 : 0;
    }
    const double silentWallMs = NowMs() - t;
    const double silentCpu = ProcessCpuMs() - cpu;
    const double pollingCpu = PollingWaitCpuMs(path, 3000);
    sim.Stop();

    const Startup tool = MeasureStartup(tolvar.toStdString());
    const Startup base = MeasureStartup(dialog.toStdString());

    const double readOver = Median(toolRead) - Median(minRead);
    const double writeOver = Median(toolWrite) - Median(minWrite);
    std::printf("tolvar benchmark: %d repetitions, medians; paced simulator at 9600 bit/s on %s\n\n", reps,
                path.c_str());
    std::printf("| %-34s | %10s | %10s | %-4s | %-24s | %-4s |\n", "figure", "tolvar", "baseline", "unit",
                "bar", "");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(6, '-').c_str(), std::string(26, '-').c_str(),
                std::string(6, '-').c_str());
    Row("read exchange (RequestConfig)", Median(toolRead), Median(minRead), "ms", "overhead <= 2 ms",
        readOver <= 2.0);
    Row("write exchange (WriteConfig)", Median(toolWrite), Median(minWrite), "ms", "overhead <= 2 ms",
        writeOver <= 2.0);
    Row("CPU in 3 s silence (vs 5 ms poll)", silentCpu, pollingCpu, "ms", "< 5 ms", silentCpu < 5.0);
    Row("start-up to first shown window", tool.ms, base.ms, "ms", "<= 1.5 x minimal dialog",
        tool.ms > 0 && base.ms > 0 && tool.ms <= 1.5 * base.ms);
    Row("peak memory (ru_maxrss)", static_cast<double>(tool.maxRssKb) / 1024.0,
        static_cast<double>(base.maxRssKb) / 1024.0, "MiB", "(shown for reference)", true);
    std::printf(
        "\nread overhead %.2f ms, write overhead %.2f ms; silent read took %.0f ms; %d failed exchanges\n",
        readOver, writeOver, silentWallMs, failures);
    return failures == 0 ? 0 : 1;
}
