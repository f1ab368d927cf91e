// Times `tolvarctl write` and `tolvarctl verify` on one paced simulator and on sixteen at once.
// A batch should be bound by the wire: sixteen take at most 1.3 times as long as one.
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Milliseconds of one tolvarctl run; -1 when it failed.
qint64 Run(const QStringList& args) {
    // The timer starts before the process does, so a sample includes program start-up and not just
    // the time on the wire.
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral(TOLVARCTL_BIN), args);
    // waitForFinished is false both when the program cannot start and when 60 s pass, so either
    // case gives -1, as do a crash and a non-zero exit status.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return timer.elapsed();
}

// Takes a copy, so sorting leaves the caller's samples in run order. The list must not be empty;
// with an even count the upper middle value wins, so 10, 20, 30, 40 gives 30.
qint64 Median(std::vector<qint64> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // An argument that is not a number parses as 0 and is raised to 1, so each case has a sample
    // for Median.
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    constexpr int kModules = 16;

    std::vector<std::unique_ptr<CModuleSim>> sims;
    QStringList ports;
    for (int i = 0; i < kModules; ++i) {
        sims.push_back(std::make_unique<CModuleSim>());
        if (!sims.back()->Start(/*paced=*/true)) {
            std::fprintf(stderr, "cannot start simulator %d\n", i);
            return 2;
        }
        ports << sims.back()->DevicePath();
    }
    QTemporaryDir dir;
    const QString profilePath = dir.filePath(QStringLiteral("profile.json"));
    {
        // The inner block closes the file at its end, which flushes the profile to disk before the
        // first child process opens it.
        QFile file(profilePath);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()))) < 0)
            return 2;
    }

    struct Case {
        const char* name;
        QStringList args;
        std::vector<qint64> ms;
    };
    // The order matters: the ratio below takes entries 0 and 2 as the single runs and 1 and 3 as
    // the batches.
    std::vector<Case> cases = {
        {"write, 1 module", QStringList{"write", profilePath} << ports.first(), {}},
        {"write, 16 modules", QStringList{"write", profilePath} + ports, {}},
        {"verify, 1 module", QStringList{"verify", profilePath} << ports.first(), {}},
        {"verify, 16 modules", QStringList{"verify", profilePath} + ports, {}},
    };
    // Interleaved rounds, so a busy moment of the machine hits every case alike.
    for (int r = 0; r < rounds; ++r) {
        for (Case& c : cases) {
            const qint64 ms = Run(c.args);
            if (ms < 0) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 2;
            }
            c.ms.push_back(ms);
        }
    }
    std::printf("median of %d runs, paced simulators at 9600 bit/s:\n", rounds);
    for (const Case& c : cases)
        std::printf("  %-20s %6lld ms\n", c.name, static_cast<long long>(Median(c.ms)));
    // Medians are added before dividing. With 500 + 300 ms for one module and 550 + 410 ms for
    // sixteen, the ratio is 960 / 800 = 1.20 and the exit status 0; above 1.30 it is 1, while
    // failed runs or set-up give 2.
    const double one = static_cast<double>(Median(cases[0].ms) + Median(cases[2].ms));
    const double many = static_cast<double>(Median(cases[1].ms) + Median(cases[3].ms));
    const double ratio = many / one;
    std::printf("write + verify, 16 modules / 1 module: %.2f (limit 1.30)\n", ratio);
    return ratio <= 1.3 ? 0 : 1;
}
