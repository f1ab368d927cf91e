// tolvar-bench-station: how soon a station has a module on the record, and what it costs to watch
// idle ports. Runs tolvarctl (found next to it in the build tree) against paced modules in this
// process, each plugged in and taken off again as on a line.
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Processes.h"
#include "Profile.h"
#include "Tables.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// 10 bit times a byte at 9600 bit/s.
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
// What the line needs for a write (38 bytes out, 43 back) and a read (11 out, 43 back).
constexpr double kWireMs = (38 + 43 + 11 + 43) * kByteMs;

// A module's probes and the start of its replies, as its loop thread sees them.
struct Watch {
    std::mutex lock;
    std::condition_variable changed;
    int dropped = 0;            // requests that came while unplugged
    double firstReplyMs = -1;   // the first reply after plugging in: the probe's answer
    bool armed = false;

    void Attach(CModuleSim& sim) {
        sim.SetTrace([this](const QString& line) {
            std::lock_guard guard(lock);
            if (line.startsWith(QStringLiteral("unplugged: dropped")))
                ++dropped;
            else if (armed && line.startsWith(QStringLiteral("-> reply"))) {
                firstReplyMs = NowMs();
                armed = false;
            }
            changed.notify_all();
        });
    }
    bool WaitDropped(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return dropped >= count; });
    }
};

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
};

Child Spawn(std::vector<std::string> args, std::vector<std::string> env = {}) {
    Child c;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv = Argv(args);
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp = Argv(env);
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    c.out = fds[0];
    return c;
}

std::string Dir(const char* argv0) {
    std::string self = argv0;
    const auto slash = self.rfind('/');
    return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    int reps = 15;
    double intervalS = 0.5;
    double idleS = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--probe-interval") == 0)
            intervalS = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle-seconds") == 0)
            idleS = std::atof(argv[i + 1]);
    }
    const std::string ctl = Dir(argv[0]) + "/../ctl/tolvarctl";
    char dirTemplate[] = "/tmp/tolvar-bench-station-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr)
        return 1;
    const std::string dir = dirTemplate;
    const std::string profilePath = dir + "/station.json";
    {
        QFile f(QString::fromStdString(profilePath));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));
    }
    const std::string interval = std::to_string(intervalS);

    // 1. Plugged to recorded: one paced module, plugged in, provisioned, taken off, `reps` times.
    CModuleSim module;
    Watch watch;
    watch.Attach(module);
    module.Unplug();
    if (!module.Start(/*paced=*/true))
        return 1;
    Child station = Spawn({ctl, "station", "-q", "--color=never", "--log", dir + "/line.jsonl", "--assign",
                           "can.tx_id=0x100", "--probe-interval", interval, "--count", std::to_string(reps),
                           profilePath, module.DevicePath().toStdString()});
    std::vector<double> latencies;
    for (int i = 0; i < reps; ++i) {
        {
            std::lock_guard guard(watch.lock);
            watch.armed = true;
            watch.firstReplyMs = -1;
        }
        module.Plug();
        const std::string line = ReadLine(station.out);
        const double recorded = NowMs();
        if (line.find("written and verified") == std::string::npos) {
            std::fprintf(stderr, "tolvar-bench-station: module %d: '%s'\n", i + 1, line.c_str());
            return 1;
        }
        double answered = -1;
        {
            std::lock_guard guard(watch.lock);
            answered = watch.firstReplyMs + 43 * kByteMs; // the probe's reply is through the line
        }
        latencies.push_back(recorded - answered);
        int dropped = 0;
        {
            std::lock_guard guard(watch.lock);
            dropped = watch.dropped;
        }
        module.Unplug();
        // Two probes unanswered free the port; the third shows the station has seen both.
        if (i + 1 < reps && !watch.WaitDropped(dropped + 3))
            return 1;
    }
    int status = 0;
    rusage ru{};
    ::wait4(station.pid, &status, 0, &ru);
    ::close(station.out);

    // 2. Sixteen idle ports: the station's CPU and the probes each port gets.
    std::vector<std::unique_ptr<CModuleSim>> idle;
    std::vector<std::unique_ptr<Watch>> idleWatch;
    CSimLoop loop;
    std::vector<std::string> args{ctl, "station", "-q", "--log", dir + "/idle.jsonl", "--probe-interval", interval,
                                  profilePath};
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<CModuleSim>(loop));
        idleWatch.push_back(std::make_unique<Watch>());
        idleWatch.back()->Attach(*idle.back());
        idle.back()->Unplug();
        if (!idle.back()->Start(/*paced=*/true))
            return 1;
        args.push_back(idle.back()->DevicePath().toStdString());
    }
    // Its fsync and fdatasync calls are counted in a shared page by a preloaded library.
    const std::string syncPath = dir + "/syncs";
    std::atomic<std::uint64_t>* syncs = nullptr;
    {
        const int fd = ::open(syncPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(std::uint64_t)) != 0)
            return 1;
        void* page = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (page == MAP_FAILED)
            return 1;
        syncs = static_cast<std::atomic<std::uint64_t>*>(page);
    }
    // One station's whole life, idle for `seconds` once every port was probed. Its CPU time and
    // wake-ups come from wait4, so that threads which ended count too; the idle span's own are the
    // difference between a long and a short life.
    struct Life {
        rusage ru{};
        int status = 0;
        int probes = 0;          // during the idle span
        std::uint64_t syncs = 0; // during the idle span
        double span = 0;
    };
    const auto live = [&](const std::vector<std::string>& command, double seconds, Life& life) {
        Child watcher = Spawn(command, {"LD_PRELOAD=" + Dir(argv[0]) + "/libtolvar-bench-synccount.so",
                                     "TOLVAR_BENCH_SYNC_COUNT=" + syncPath});
        const auto probed = [&] {
            int n = 0;
            for (auto& w : idleWatch) {
                std::lock_guard guard(w->lock);
                n += w->dropped;
            }
            return n;
        };
        std::vector<int> first;
        for (auto& w : idleWatch) {
            std::lock_guard guard(w->lock);
            first.push_back(w->dropped);
        }
        for (std::size_t i = 0; i < idleWatch.size(); ++i)
            if (!idleWatch[i]->WaitDropped(first[i] + 1))
                return false;
        const int probesBefore = probed();
        const std::uint64_t syncsBefore = syncs->load();
        const double start = NowMs();
        ::usleep(static_cast<useconds_t>(seconds * 1e6)); // measured over this span, not timed by it
        life.syncs = syncs->load() - syncsBefore;
        life.probes = probed() - probesBefore;
        life.span = (NowMs() - start) / 1000.0;
        ::kill(watcher.pid, SIGINT);
        ::wait4(watcher.pid, &life.status, 0, &life.ru);
        ::close(watcher.out);
        return true;
    };
    Life brief, idleLife;
    if (!live(args, 1.0, brief) || !live(args, 1.0 + idleS, idleLife))
        return 1;
    // The station window on the same ports, offscreen: what showing the station costs beside it.
    std::vector<std::string> windowArgs{Dir(argv[0]) + "/../app/tolvar", "--station", "-platform", "offscreen",
                                        "--log", dir + "/idle-window.jsonl", "--probe-interval", interval, profilePath};
    for (const auto& sim : idle)
        windowArgs.push_back(sim->DevicePath().toStdString());
    Life windowBrief, windowLife;
    if (!live(windowArgs, 1.0, windowBrief) || !live(windowArgs, 1.0 + idleS, windowLife))
        return 1;
    const double windowSpan = windowLife.span - windowBrief.span;
    const double windowCpuPercent = (CpuMs(windowLife.ru) - CpuMs(windowBrief.ru)) / (windowSpan * 1000.0) * 100.0;
    const int idleStatus = idleLife.status;
    const double span = idleLife.span - brief.span;
    const int probes = idleLife.probes;
    const std::uint64_t idleSyncs = idleLife.syncs;
    const auto wakeUpsOf = [](const rusage& r) { return static_cast<double>(r.ru_nvcsw + r.ru_nivcsw); };
    const double idleCpuPercent = (CpuMs(idleLife.ru) - CpuMs(brief.ru)) / (span * 1000.0) * 100.0;
    const double wakeUps = (wakeUpsOf(idleLife.ru) - wakeUpsOf(brief.ru)) / (span / intervalS);

    const double median = Median(latencies);
    const double bar = 1.1 * kWireMs + intervalS * 1000.0;
    const double perPort = probes / 16.0 / idleLife.span;
    const double allowed = 1.0 / intervalS;
    std::printf("tolvar station benchmark: %d modules, medians; paced simulator at 9600 bit/s, probe interval %.2f s\n\n",
                reps, intervalS);
    std::printf("| figure                                   |    station |   baseline | unit | bar                          |      |\n");
    std::printf("|------------------------------------------|------------|------------|------|------------------------------|------|\n");
    std::printf("| first probe answered to record line      | %10.2f | %10.2f | ms   | <= 1.1 x wire + interval     | %s |\n",
                median, kWireMs, median >= 0 && median <= bar ? "ok  " : "FAIL");
    std::printf("| fastest / slowest of %2d                  | %4.0f / %3.0f |            | ms   |                              |      |\n",
                reps, *std::min_element(latencies.begin(), latencies.end()),
                *std::max_element(latencies.begin(), latencies.end()));
    std::printf("| probes per idle port per second (16)     | %10.2f | %10.2f | 1/s  | <= 1 per interval            | %s |\n",
                perPort, allowed, perPort <= allowed * 1.02 ? "ok  " : "FAIL");
    const bool cpuOk = idleCpuPercent <= 0.5;
    const bool syncOk = idleSyncs == 0;
    const bool wakeOk = wakeUps / 16.0 <= 2.0;
    std::printf("| station CPU watching 16 idle ports       | %10.3f |            | %%    | <= 0.5 %% of a core           | %s |\n",
                idleCpuPercent, cpuOk ? "ok  " : "FAIL");
    // Twice the station's, with a floor of a hundredth of a core for a station that costs nearly nothing.
    const double windowBar = std::max(2.0 * idleCpuPercent, 0.01);
    const bool windowOk = windowCpuPercent <= windowBar;
    std::printf("| window CPU watching the same 16 ports    | %10.3f | %10.3f | %%    | <= 2 x tolvarctl station     | %s |\n",
                windowCpuPercent, idleCpuPercent, windowOk ? "ok  " : "FAIL");
    std::printf("| fsync + fdatasync while idle (%4.1f s)    | %10llu |            |      | 0                            | %s |\n",
                idleLife.span, static_cast<unsigned long long>(idleSyncs), syncOk ? "ok  " : "FAIL");
    std::printf("| wake-ups per probe interval, per port    | %10.2f |            |      | <= 2                         | %s |\n",
                wakeUps / 16.0, wakeOk ? "ok  " : "FAIL");
    std::printf("| wake-ups per probe interval, all 16      | %10.2f |            |      |                              |      |\n",
                wakeUps);
    std::printf("\nbaseline: the wire time of one write and one read at 9600 bit/s 8N1 (%.1f ms); the probe's own\n"
                "read is not counted, the time runs from the end of its reply. Station exit statuses: %d, %d.\n",
                kWireMs, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                WIFEXITED(idleStatus) ? WEXITSTATUS(idleStatus) : -1);
    return median >= 0 && median <= bar && perPort <= allowed * 1.02 && cpuOk && syncOk && wakeOk && windowOk ? 0 : 1;
}
