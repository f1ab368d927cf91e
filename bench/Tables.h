// The benchmark's two tables: the link and the window next to their baselines, and a tolvarctl
// batch from 1 to 64 modules next to the minimal client; then the closing lines. Every figure
// shown is a median of its runs.
#pragma once

#include <array>
#include <string>
#include <vector>

double Median(std::vector<double> v);

struct Language {
    const char* name;
    const char* env; // LANGUAGE
    std::vector<double> toolStart, baseStart, toolRss, baseRss;
};

// One exchange at a time against the paced simulator, a silent read, and the window's start-up.
struct LinkFigures {
    int reps = 0;
    std::string device;
    std::vector<double> toolRead, minRead, toolWrite, minWrite, lockFile;
    double silentWallMs = 0;
    double silentCpu = 0;
    double pollingCpu = 0;
    double ctlWaits = -1, ctlWaitsByClock = -1, windowWaits = -1, windowWaitsByClock = -1;
    // Simplified Chinese (the window's own texts), Traditional Chinese, English.
    std::array<Language, 3> languages{
        {{"zh_CN", "zh_CN", {}, {}, {}, {}}, {"zh_TW", "zh_TW", {}, {}, {}, {}}, {"en", "en", {}, {}, {}, {}}}};
};

inline constexpr std::array<int, 4> kModuleCounts{1, 16, 32, 64};

struct Scale {
    std::vector<double> ctlMs, ctlCpu, clientMs, clientCpu; // per run; CPU per port
};

struct Scaling {
    std::array<Scale, kModuleCounts.size()> at;
    double simCpuPerExchange = -1;
    int failures = 0;
};

void PrintLinkTable(const LinkFigures& figures);
void PrintScalingTable(const Scaling& scaling, int batchRuns);
// The overheads, the worst batch ratio, the failed runs and the machine's load.
void PrintSummary(const LinkFigures& figures, const Scaling& scaling, int failures,
                  const std::string& loadBefore, const std::string& loadAfter);
