// Measures the link against a minimal client, the idle cost of a silent wait, the start-up of
// the real program, each next to its baseline in the same run, and prints one table; then how a
// tolvarctl batch scales from 1 to 64 modules, next to a minimal client doing the same.
//
//   tolvar-bench [--reps N] [--batch-runs N] [--tolvar PATH] [--dialog PATH] [--tolvarctl PATH]
//                [--sim PATH] [--client PATH]
#include "Exchange.h"
#include "ExchangeLoop.h"
#include "ExchangeRunner.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Processes.h"
#include "Tables.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLockFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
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

// The link's sleeps in one silent read under a cancel that never comes: `engine` as tolvarctl runs
// it (on the engine's workers), else as the window's one port. -1 if the read did not end in silence.
double SilentReadWaits(const QString& device, bool engine) {
    const Cancel cancel;
    EngineOptions options;
    options.cancel = &cancel;
    const quint64 before = LinkWaits();
    const QList<PortExchange> jobs{PortExchange::Read(device)};
    const Outcome out =
        (engine ? RunExchangesOnWorkers(jobs, options) : RunExchanges(jobs, options)).value(0).first;
    const quint64 waits = LinkWaits() - before;
    return out.cause == Cause::NoReply ? static_cast<double>(waits) : -1;
}

// What a wait that looked at its cancel every 50 ms would take in the same silence.
constexpr double kSlicedWaits = kReadWindowSeconds * 1000.0 / 50.0;

// One exchange on one port, as the window runs it.
Outcome OneExchange(const PortExchange& job) {
    return RunExchanges({job}).value(0).first;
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
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "TOLVAR_EXIT_ON_SHOW=1",
                                 "LANGUAGE=" + language};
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
    LinkFigures f;
    f.reps = reps;
    const QString device = sim.DevicePath();
    const std::string path = device.toStdString();
    f.device = path;
    const WriteFrame writeFrame = ModuleConfig::FromPayload(CModuleSim::DefaultPayload()).EncodeWriteFrame();

    // Interleaved, so drift in the machine's load hits tool and baseline alike.
    int failures = 0;
    for (int i = 0; i < reps; ++i) {
        double t = NowMs();
        failures +=
            MinimalExchange(path, ReadRequest.data(), frame::kRequestSize, 3000) == frame::kReplySize ? 0 : 1;
        f.minRead.push_back(NowMs() - t);
        t = NowMs();
        failures += OneExchange(PortExchange::Read(device)).cause == Cause::Ok ? 0 : 1;
        f.toolRead.push_back(NowMs() - t);
        t = NowMs();
        failures +=
            MinimalExchange(path, writeFrame.data(), frame::kWriteSize, 5000) == frame::kReplySize ? 0 : 1;
        f.minWrite.push_back(NowMs() - t);
        t = NowMs();
        failures += OneExchange(PortExchange::Write(device, writeFrame)).cause == Cause::Ok ? 0 : 1;
        f.toolWrite.push_back(NowMs() - t);
        if (const double ms = LockFileMs(); ms >= 0)
            f.lockFile.push_back(ms);
    }

    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    double cpu = ProcessCpuMs();
    double t = NowMs();
    failures += OneExchange(PortExchange::Read(device)).cause == Cause::NoReply ? 0 : 1;
    f.silentWallMs = NowMs() - t;
    f.silentCpu = ProcessCpuMs() - cpu;
    f.pollingCpu = PollingWaitCpuMs(path, 3000);
    f.ctlWaits = SilentReadWaits(device, true);
    f.ctlWaitsByClock = kSlicedWaits;
    f.windowWaits = SilentReadWaits(device, false);
    f.windowWaitsByClock = kSlicedWaits;
    for (const double waits : {f.ctlWaits, f.windowWaits})
        failures += waits < 0 ? 1 : 0;
    sim.Stop();

    // Start-up in each of the window's languages, interleaved as well, each next to the dialog in the
    // same language; a program that did not show its window counts as failed.
    for (int i = 0; i < reps; ++i) {
        for (Language& language : f.languages) {
            for (const bool real : {true, false}) {
                const Startup s = MeasureStartup((real ? tolvar : dialog).toStdString(), language.env);
                if (s.ms < 0) {
                    ++failures;
                    continue;
                }
                (real ? language.toolStart : language.baseStart).push_back(s.ms);
                (real ? language.toolRss : language.baseRss)
                    .push_back(static_cast<double>(s.maxRssKb) / 1024.0);
            }
        }
    }

    const Scaling scaling = MeasureScaling(tolvarctl.toStdString(), client.toStdString(),
                                           simProgram.toStdString(), writeFrame, batchRuns);
    failures += scaling.failures;
    const std::string loadAfter = LoadAverage();

    PrintLinkTable(f);
    PrintScalingTable(scaling, batchRuns);
    PrintSummary(f, scaling, failures, loadBefore, loadAfter);
    return failures == 0 ? 0 : 1;
}
