// Measures the link against a minimal client, the idle cost of a silent wait, the start-up of
// the real program, each next to its baseline in the same run, and prints one table; then how a
// tolvarctl batch scales from 1 to 64 modules, next to a minimal client doing the same.
//
//   tolvar-bench [--reps N] [--batch-runs N] [--tolvar PATH] [--dialog PATH] [--tolvarctl PATH]
//                [--sim PATH] [--client PATH]
#include "Exchange.h"
#include "ExchangeLoop.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QLockFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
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

// The link's sleeps in one silent read whose cancel flag is watched: through a wake descriptor as
// the window and tolvarctl give it, or (`byClock`) by looking at the flag every slice, as the link
// did before. `engine`: a port's own flag, as tolvarctl runs it; else the batch's, as the window does.
// -1 if the read did not end in silence.
double SilentReadWaits(const QString& device, bool engine, bool byClock) {
    std::atomic<bool> cancel{false};
    const int wake = byClock ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const quint64 before = LinkWaits();
    Outcome out;
    if (engine) {
        PortExchange job = PortExchange::Read(device);
        job.cancel = &cancel;
        job.cancelFd = wake;
        out = RunExchanges({job}, nullptr).value(0).first;
    } else {
        // The window's one port under the quit's flag and descriptor.
        out = RunExchanges({PortExchange::Read(device)}, &cancel, {}, wake).value(0).first;
    }
    const quint64 waits = LinkWaits() - before;
    if (wake >= 0)
        ::close(wake);
    return out.cause == Cause::NoReply ? static_cast<double>(waits) : -1;
}

// One exchange on one port, as the window runs it.
Outcome OneExchange(const PortExchange& job) {
    return RunExchanges({job}, nullptr).value(0).first;
}

// A null-ended list of pointers into `args`, as exec wants for argv and envp; `args` must outlive it.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// One line from a pipe, without its newline; up to the end when the writer closes first.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

struct Startup {
    double ms = -1;     // spawn to "shown"
    long maxRssKb = -1; // peak resident memory
};

// Runs `program` with the show probe on, in `language` (LANGUAGE), and times it to its first shown
// window.
Startup MeasureStartup(const std::string& program, const std::string& language) {
    Startup s;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return s;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "TOLVAR_EXIT_ON_SHOW=1", "LANGUAGE=" + language};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv(*e);
        if (kv.rfind("QT_QPA_PLATFORM=", 0) != 0 && kv.rfind("TOLVAR_EXIT_ON_SHOW=", 0) != 0 &&
            kv.rfind("LANGUAGE=", 0) != 0)
            env.push_back(kv);
    }
    std::vector<char*> envp = Argv(env);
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
    const std::string line = ReadLine(out[0]);
    if (line == "shown")
        s.ms = NowMs() - start;
    ::close(out[0]);
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) == pid)
        s.maxRssKb = ru.ru_maxrss;
    return s;
}

// The serial library's own lock file, alone: created with a sync and removed again, in the
// directory the library picks. Where that directory is on disk, this is most of the overhead.
double LockFileMs() {
    QLockFile lock(QStringLiteral("/var/lock/LCK..tolvar-bench"));
    const double t = NowMs();
    if (!lock.tryLock(0))
        return -1;
    lock.unlock();
    return NowMs() - t;
}

std::string LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() >= 3 ? (parts[0] + ' ' + parts[1] + ' ' + parts[2]).toStdString() : "unknown";
}

double CpuMs(const rusage& ru) {
    const auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

struct Run {
    double ms = -1;   // wall time, spawn to exit; -1 when the program failed
    double cpuMs = 0; // user + system time of the child, all its threads
};

// Runs a program to its end with its output thrown away; its standard error goes to `errors`,
// shown when it fails.
Run RunProgram(std::vector<std::string> args, const std::string& errors) {
    Run r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<char*> argv = Argv(args);
    pid_t pid = 0;
    const double start = NowMs();
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return r;
    r.cpuMs = CpuMs(ru);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.ms = NowMs() - start;
        return r;
    }
    std::fprintf(stderr, "tolvar-bench: %s %s ... failed (status %d):\n", args[0].c_str(), args[1].c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    QFile text(QString::fromStdString(errors));
    if (text.open(QIODevice::ReadOnly))
        std::fputs(text.readAll().right(2000).constData(), stderr);
    return r;
}

// One tolvar-sim process serving every module of the scaling rows, so that the simulators cost
// one event loop and the figures are the client's.
struct SimProcess {
    pid_t pid = -1;
    int stdinFd = -1;
    std::vector<std::string> ports;

    bool Start(const std::string& program, int count) {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        std::vector<std::string> args{program, "--count", std::to_string(count), "--until-stdin-closes"};
        std::vector<char*> argv = Argv(args);
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        stdinFd = in[1]; // closing it ends the simulator, also when this program dies
        if (rc != 0) {
            pid = -1;
            ::close(out[0]);
            return false;
        }
        const std::string line = ReadLine(out[0]);
        ::close(out[0]);
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            ports.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        return static_cast<int>(ports.size()) == count;
    }

    // Ends it and returns its CPU time in milliseconds.
    double Stop() {
        if (stdinFd >= 0)
            ::close(stdinFd);
        stdinFd = -1;
        if (pid < 0)
            return 0;
        int status = 0;
        rusage ru{};
        const pid_t got = wait4(pid, &status, 0, &ru);
        pid = -1;
        return got > 0 ? CpuMs(ru) : 0;
    }
};

constexpr std::array<int, 4> kModuleCounts{1, 16, 32, 64};

struct Scale {
    std::vector<double> ctlMs, ctlCpu, clientMs, clientCpu; // per run; CPU per port
};

struct Scaling {
    std::array<Scale, kModuleCounts.size()> at;
    double simCpuPerExchange = -1;
    int failures = 0;
};

std::string Hex(const BYTE* data, std::size_t count) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count))
        .toHex()
        .toStdString();
}

// `tolvarctl write --verify` over 1 to 64 paced modules against the minimal client, runs
// interleaved so that a busy moment of the machine hits both alike.
Scaling MeasureScaling(const std::string& tolvarctl, const std::string& client, const std::string& simProgram,
                       const WriteFrame& writeFrame, int runs) {
    Scaling s;
    SimProcess sim;
    if (!sim.Start(simProgram, kModuleCounts.back())) {
        std::fprintf(stderr, "tolvar-bench: cannot start %s --count %d\n", simProgram.c_str(),
                     kModuleCounts.back());
        sim.Stop();
        ++s.failures;
        return s;
    }
    QTemporaryDir dir;
    const std::string profile = dir.filePath(QStringLiteral("profile.json")).toStdString();
    const std::string errors = dir.filePath(QStringLiteral("stderr.txt")).toStdString();
    int exchanges = 1;
    if (RunProgram({tolvarctl, "read", "-o", profile, sim.ports.front()}, errors).ms < 0) {
        sim.Stop();
        ++s.failures;
        return s;
    }
    const std::string writeHex = Hex(writeFrame.data(), frame::kWriteSize);
    const std::string readHex = Hex(ReadRequest.data(), ReadRequest.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < kModuleCounts.size(); ++k) {
            const int n = kModuleCounts[k];
            const std::vector<std::string> ports(sim.ports.begin(), sim.ports.begin() + n);
            // The write and the read back on each port, as the client does them.
            std::vector<std::string> write{tolvarctl, "write", "--verify", profile};
            std::vector<std::string> minimal{client, writeHex, readHex};
            for (const std::string& p : ports) {
                write.push_back(p);
                minimal.push_back(p);
            }
            exchanges += 4 * n;
            const Run w = RunProgram(write, errors);
            const Run c = RunProgram(minimal, errors);
            Scale& at = s.at[k];
            if (w.ms < 0) {
                ++s.failures;
            } else {
                at.ctlMs.push_back(w.ms);
                at.ctlCpu.push_back(w.cpuMs / n);
            }
            if (c.ms < 0) {
                ++s.failures;
            } else {
                at.clientMs.push_back(c.ms);
                at.clientCpu.push_back(c.cpuMs / n);
            }
        }
    }
    s.simCpuPerExchange = sim.Stop() / exchanges;
    return s;
}

void Row(const char* what, double tool, double base, const char* unit, const char* bar, bool ok) {
    std::printf("| %-34s | %10.2f | %10.2f | %-4s | %-24s | %-4s |\n", what, tool, base, unit, bar,
                ok ? "ok" : "FAIL");
}

// A figure with no baseline of its own, shown to explain another.
void InfoRow(const char* what, double value, const char* unit) {
    std::printf("| %-34s | %10.2f | %10s | %-4s | %-24s | %-4s |\n", what, value, "", unit,
                "(shown for reference)", "");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    int reps = 15;
    int batchRuns = 5;
    QString tolvar = dir + QStringLiteral("/../app/tolvar");
    QString dialog = dir + QStringLiteral("/tolvar-bench-dialog");
    QString tolvarctl = dir + QStringLiteral("/../ctl/tolvarctl");
    QString simProgram = dir + QStringLiteral("/../tools/sim/tolvar-sim");
    QString client = dir + QStringLiteral("/tolvar-bench-client");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--reps"))
            reps = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--batch-runs"))
            batchRuns = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--tolvar"))
            tolvar = args[i + 1];
        else if (args[i] == QStringLiteral("--dialog"))
            dialog = args[i + 1];
        else if (args[i] == QStringLiteral("--tolvarctl"))
            tolvarctl = args[i + 1];
        else if (args[i] == QStringLiteral("--sim"))
            simProgram = args[i + 1];
        else if (args[i] == QStringLiteral("--client"))
            client = args[i + 1];
    }
    // A simulator left behind would hold its ptys; it ends when its stdin closes, so die quietly
    // rather than by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string loadBefore = LoadAverage();

    CModuleSim sim;
    if (!sim.Start(true)) {
        std::fprintf(stderr, "cannot start the module simulator\n");
        return 1;
    }
    const QString device = sim.DevicePath();
    const std::string path = device.toStdString();
    const WriteFrame writeFrame = ModuleConfig::FromPayload(CModuleSim::DefaultPayload()).EncodeWriteFrame();

    // Interleaved, so drift in the machine's load hits tool and baseline alike.
    std::vector<double> toolRead, minRead, toolWrite, minWrite, lockFile;
    int failures = 0;
    for (int i = 0; i < reps; ++i) {
        double t = NowMs();
        failures +=
            MinimalExchange(path, ReadRequest.data(), frame::kRequestSize, 3000) == frame::kReplySize ? 0 : 1;
        minRead.push_back(NowMs() - t);
        t = NowMs();
        failures += OneExchange(PortExchange::Read(device)).cause == Cause::Ok ? 0 : 1;
        toolRead.push_back(NowMs() - t);
        t = NowMs();
        failures +=
            MinimalExchange(path, writeFrame.data(), frame::kWriteSize, 5000) == frame::kReplySize ? 0 : 1;
        minWrite.push_back(NowMs() - t);
        t = NowMs();
        failures += OneExchange(PortExchange::Write(device, writeFrame)).cause == Cause::Ok ? 0 : 1;
        toolWrite.push_back(NowMs() - t);
        if (const double ms = LockFileMs(); ms >= 0)
            lockFile.push_back(ms);
    }

    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    double cpu = ProcessCpuMs();
    double t = NowMs();
    failures += OneExchange(PortExchange::Read(device)).cause == Cause::NoReply ? 0 : 1;
    const double silentWallMs = NowMs() - t;
    const double silentCpu = ProcessCpuMs() - cpu;
    const double pollingCpu = PollingWaitCpuMs(path, 3000);
    const double ctlWaits = SilentReadWaits(device, true, false);
    const double ctlWaitsByClock = SilentReadWaits(device, true, true);
    const double windowWaits = SilentReadWaits(device, false, false);
    const double windowWaitsByClock = SilentReadWaits(device, false, true);
    for (const double waits : {ctlWaits, ctlWaitsByClock, windowWaits, windowWaitsByClock})
        failures += waits < 0 ? 1 : 0;
    sim.Stop();

    // Start-up in each of the window's languages, interleaved as well, each next to the dialog in the
    // same language; a program that did not show its window counts as failed.
    struct Language {
        const char* name;
        const char* env;
        std::vector<double> toolStart, baseStart, toolRss, baseRss;
    };
    std::array<Language, 2> languages{{{"Chinese", "zh_CN", {}, {}, {}, {}}, {"English", "en", {}, {}, {}, {}}}};
    for (int i = 0; i < reps; ++i) {
        for (Language& language : languages) {
            for (const bool real : {true, false}) {
                const Startup s = MeasureStartup((real ? tolvar : dialog).toStdString(), language.env);
                if (s.ms < 0) {
                    ++failures;
                    continue;
                }
                (real ? language.toolStart : language.baseStart).push_back(s.ms);
                (real ? language.toolRss : language.baseRss).push_back(static_cast<double>(s.maxRssKb) / 1024.0);
            }
        }
    }

    const Scaling scaling = MeasureScaling(tolvarctl.toStdString(), client.toStdString(),
                                           simProgram.toStdString(), writeFrame, batchRuns);
    failures += scaling.failures;
    const std::string loadAfter = LoadAverage();

    const double readOver = Median(toolRead) - Median(minRead);
    const double writeOver = Median(toolWrite) - Median(minWrite);
    std::printf("tolvar benchmark: %d repetitions, medians; paced simulator at 9600 bit/s on %s\n\n", reps,
                path.c_str());
    std::printf("| %-34s | %10s | %10s | %-4s | %-24s | %-4s |\n", "figure", "tolvar", "baseline", "unit",
                "bar", "");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(6, '-').c_str(), std::string(26, '-').c_str(),
                std::string(6, '-').c_str());
    Row("read exchange (one port)", Median(toolRead), Median(minRead), "ms", "overhead <= 2 ms",
        readOver <= 2.0);
    Row("write exchange (one port)", Median(toolWrite), Median(minWrite), "ms", "overhead <= 2 ms",
        writeOver <= 2.0);
    Row("CPU in 3 s silence (vs 5 ms poll)", silentCpu, pollingCpu, "ms", "< 5 ms", silentCpu < 5.0);
    Row("waits in 3 s silence, tolvarctl", ctlWaits, ctlWaitsByClock, "n", "<= 5", ctlWaits >= 0 && ctlWaits <= 5);
    Row("waits in 3 s silence, window", windowWaits, windowWaitsByClock, "n", "<= 5",
        windowWaits >= 0 && windowWaits <= 5);
    std::string ratios;
    for (const Language& language : languages) {
        const double tool = Median(language.toolStart);
        const double base = Median(language.baseStart);
        const std::string what = std::string("start-up, ") + language.name + " window";
        Row(what.c_str(), tool, base, "ms", "<= 1.25 x minimal dialog", tool > 0 && base > 0 && tool <= 1.25 * base);
        char ratio[48];
        std::snprintf(ratio, sizeof ratio, "%s%s %.2f x", ratios.empty() ? "" : ", ", language.name,
                      base > 0 ? tool / base : 0.0);
        ratios += ratio;
    }
    for (const Language& language : languages) {
        const std::string what = std::string("peak memory, ") + language.name + " (maxrss)";
        Row(what.c_str(), Median(language.toolRss), Median(language.baseRss), "MiB", "(shown for reference)", true);
    }
    InfoRow("lock file alone (sync + remove)", Median(lockFile), "ms");

    std::printf("\ntolvarctl write --verify on N paced modules (one tolvar-sim --count %d process), next to\n"
                "the minimal client (tolvar-bench-client: a thread per port, raw termios, write frame then\n"
                "read request); %d runs, medians; CPU is the child's user + system time (wait4) per port\n\n",
                kModuleCounts.back(), batchRuns);
    std::printf("| %7s | %12s | %6s | %11s | %9s | %6s | %11s | %-27s | %-4s |\n", "modules", "tolvarctl ms",
                "x N=1", "CPU/port ms", "client ms", "x N=1", "CPU/port ms", "bar", "");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(9, '-').c_str(), std::string(14, '-').c_str(),
                std::string(8, '-').c_str(), std::string(13, '-').c_str(), std::string(11, '-').c_str(),
                std::string(8, '-').c_str(), std::string(13, '-').c_str(), std::string(29, '-').c_str(),
                std::string(6, '-').c_str());
    const double ctlOne = Median(scaling.at[0].ctlMs);
    const double clientOne = Median(scaling.at[0].clientMs);
    double ctlWorst = 0;
    for (std::size_t k = 0; k < kModuleCounts.size(); ++k) {
        const Scale& at = scaling.at[k];
        const double ctl = Median(at.ctlMs);
        const double base = Median(at.clientMs);
        const double ratio = ctlOne > 0 ? ctl / ctlOne : 0;
        const double ctlCpu = Median(at.ctlCpu);
        const double baseCpu = Median(at.clientCpu);
        ctlWorst = std::max(ctlWorst, ratio);
        // Up to 32 modules cost about one; 64 a little more. The CPU bar applies where the
        // program's own start-up no longer dominates the share of each port.
        const bool first = k == 0;
        const double ratioBar = kModuleCounts[k] <= 32 ? 1.2 : 1.5;
        const bool cpuBar = kModuleCounts[k] >= 32;
        char bar[40];
        std::snprintf(bar, sizeof bar, cpuBar ? "<= %.1f x N=1, CPU <= 2 x" : "<= %.1f x N=1", ratioBar);
        const bool ok = ctl > 0 && ratio <= ratioBar && (!cpuBar || (baseCpu > 0 && ctlCpu <= 2 * baseCpu));
        std::printf("| %7d | %12.2f | %6.2f | %11.2f | %9.2f | %6.2f | %11.2f | %-27s | %-4s |\n",
                    kModuleCounts[k], ctl, ratio, ctlCpu, base, clientOne > 0 ? base / clientOne : 0.0,
                    baseCpu, first ? "" : bar, first ? "" : (ok ? "ok" : "FAIL"));
    }
    std::printf("\nread overhead %.2f ms, write overhead %.2f ms; silent read took %.0f ms; start-up %s; "
                "batch up to %.2f x; tolvar-sim %.2f ms CPU per paced exchange; %d failed runs\n",
                readOver, writeOver, silentWallMs, ratios.c_str(), ctlWorst,
                scaling.simCpuPerExchange, failures);
    std::printf("load average (1, 5, 15 min): %s at the start, %s at the end; %ld cores\n",
                loadBefore.c_str(), loadAfter.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    return failures == 0 ? 0 : 1;
}
