// Measures the link against a minimal client, the idle cost of a silent wait, the start-up of
// the real program and a tolvarctl batch of 16 modules against one, each next to its baseline
// in the same run, and prints one table.
//
//   tolvar-bench [--reps N] [--tolvar PATH] [--dialog PATH] [--tolvarctl PATH]
#include "Exchange.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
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

// Milliseconds of one tolvarctl run; -1 when it failed.
double RunMs(const QString& program, const QStringList& args) {
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Batch {
    double write1 = -1, write16 = -1, verify1 = -1, verify16 = -1;
    int failures = 0;
};

// `tolvarctl write` and `verify` on one paced module and on sixteen at once. A batch should be
// bound by the wire, not by the tool.
Batch MeasureBatch(const QString& tolvarctl, int reps) {
    constexpr int kModules = 16;
    Batch b;
    std::vector<std::unique_ptr<CModuleSim>> sims;
    QStringList ports;
    for (int i = 0; i < kModules; ++i) {
        sims.push_back(std::make_unique<CModuleSim>());
        if (!sims.back()->Start(/*paced=*/true)) {
            ++b.failures;
            return b;
        }
        ports << sims.back()->DevicePath();
    }
    QTemporaryDir dir;
    const QString profilePath = dir.filePath(QStringLiteral("profile.json"));
    QFile file(profilePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()))) < 0) {
        ++b.failures;
        return b;
    }
    file.close();
    struct Case {
        QStringList args;
        std::vector<double> ms;
    };
    Case cases[] = {
        {QStringList{QStringLiteral("write"), profilePath} << ports.first(), {}},
        {QStringList{QStringLiteral("write"), profilePath} + ports, {}},
        {QStringList{QStringLiteral("verify"), profilePath} << ports.first(), {}},
        {QStringList{QStringLiteral("verify"), profilePath} + ports, {}},
    };
    for (int r = 0; r < reps; ++r) {
        for (Case& c : cases) {
            const double ms = RunMs(tolvarctl, c.args);
            if (ms < 0)
                ++b.failures;
            else
                c.ms.push_back(ms);
        }
    }
    b.write1 = Median(cases[0].ms);
    b.write16 = Median(cases[1].ms);
    b.verify1 = Median(cases[2].ms);
    b.verify16 = Median(cases[3].ms);
    return b;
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
    QString tolvar = dir + QStringLiteral("/../app/tolvar");
    QString dialog = dir + QStringLiteral("/tolvar-bench-dialog");
    QString tolvarctl = dir + QStringLiteral("/../ctl/tolvarctl");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--reps"))
            reps = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--tolvar"))
            tolvar = args[i + 1];
        else if (args[i] == QStringLiteral("--dialog"))
            dialog = args[i + 1];
        else if (args[i] == QStringLiteral("--tolvarctl"))
            tolvarctl = args[i + 1];
    }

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
        CSerialCom com;
        ConfigFrame reply{};
        failures += RequestConfig(com, device, kLine9600_8N1, reply.data()) ? 0 : 1;
        toolRead.push_back(NowMs() - t);
        t = NowMs();
        failures +=
            MinimalExchange(path, writeFrame.data(), frame::kWriteSize, 5000) == frame::kReplySize ? 0 : 1;
        minWrite.push_back(NowMs() - t);
        t = NowMs();
        CSerialCom writer;
        writer.m_strPort = device;
        writer.m_line = kLine9600_8N1;
        failures += WriteModule(writer, writeFrame).cause == Cause::Ok ? 0 : 1;
        toolWrite.push_back(NowMs() - t);
        if (const double ms = LockFileMs(); ms >= 0)
            lockFile.push_back(ms);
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

    // Start-up, interleaved as well; a program that did not show its window counts as failed.
    std::vector<double> toolStart, baseStart, toolRss, baseRss;
    for (int i = 0; i < reps; ++i) {
        for (const bool real : {true, false}) {
            const Startup s = MeasureStartup((real ? tolvar : dialog).toStdString());
            if (s.ms < 0) {
                ++failures;
                continue;
            }
            (real ? toolStart : baseStart).push_back(s.ms);
            (real ? toolRss : baseRss).push_back(static_cast<double>(s.maxRssKb) / 1024.0);
        }
    }

    const Batch batch = MeasureBatch(tolvarctl, reps);
    failures += batch.failures;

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
    Row("write exchange (WriteModule)", Median(toolWrite), Median(minWrite), "ms", "overhead <= 2 ms",
        writeOver <= 2.0);
    Row("CPU in 3 s silence (vs 5 ms poll)", silentCpu, pollingCpu, "ms", "< 5 ms", silentCpu < 5.0);
    const double startTool = Median(toolStart);
    const double startBase = Median(baseStart);
    Row("start-up to first shown window", startTool, startBase, "ms", "<= 1.5 x minimal dialog",
        startTool > 0 && startBase > 0 && startTool <= 1.5 * startBase);
    Row("peak memory (ru_maxrss)", Median(toolRss), Median(baseRss), "MiB", "(shown for reference)", true);
    Row("tolvarctl write, 16 modules vs 1", batch.write16, batch.write1, "ms", "(shown for reference)", true);
    Row("tolvarctl verify, 16 modules vs 1", batch.verify16, batch.verify1, "ms", "(shown for reference)",
        true);
    const double many = batch.write16 + batch.verify16;
    const double one = batch.write1 + batch.verify1;
    Row("write + verify, 16 modules vs 1", many, one, "ms", "<= 1.3 x one module",
        one > 0 && many <= 1.3 * one);
    InfoRow("lock file alone (sync + remove)", Median(lockFile), "ms");
    std::printf("\nread overhead %.2f ms, write overhead %.2f ms; silent read took %.0f ms; start-up %.2f x; "
                "batch %.2f x; %d failed runs\n",
                readOver, writeOver, silentWallMs, startBase > 0 ? startTool / startBase : 0.0,
                one > 0 ? many / one : 0.0, failures);
    return failures == 0 ? 0 : 1;
}
