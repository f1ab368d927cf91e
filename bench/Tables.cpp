/*
 * Reduces the benchmark's raw samples to medians and prints them as Markdown-style tables on
 * standard output, judging rows against fixed bars as it goes. The three printers only read the
 * figures they are given, so all measuring must be finished before they run. Missing samples
 * surface as a median of 0, which the start-up and batch verdicts test for explicitly. An "ok" or
 * "FAIL" is text only: nothing is returned, and the exit status of the benchmark depends on its
 * count of failed runs instead.
 */
#include "Tables.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

// Takes its own copy, since sorting in place would otherwise disturb the caller's run order.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // An even count averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3, while 1, 2,
    // 9 gives 2.
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

namespace {

void Row(const char* what, double tool, double base, const char* unit, const char* bar, bool ok) {
    std::printf("| %-34s | %10.2f | %10.2f | %-4s | %-24s | %-4s |\n", what, tool, base, unit, bar,
                ok ? "ok" : "FAIL");
}

// A figure with no baseline of its own, shown to explain another.
void InfoRow(const char* what, double value, const char* unit) {
    // The empty string fills the baseline column at the same width of 10, which keeps the row
    // aligned with those from Row.
    std::printf("| %-34s | %10.2f | %10s | %-4s | %-24s | %-4s |\n", what, value, "", unit,
                "(shown for reference)", "");
}

// A difference of medians, not a median of paired differences, so it can be negative when the
// baseline happened to run slower.
double ReadOverhead(const LinkFigures& f) {
    return Median(f.toolRead) - Median(f.minRead);
}

double WriteOverhead(const LinkFigures& f) {
    return Median(f.toolWrite) - Median(f.minWrite);
}

// A batch of the k-th count against the batch of one module.
double BatchRatio(const Scaling& s, std::size_t k) {
    // Index 0 holds the one-module batch, the divisor for every k. Medians of 100 ms for one
    // module and 108 ms for 64 give 1.08; without a one-module median the result is 0 rather than
    // a division by zero.
    const double ctlOne = Median(s.at[0].ctlMs);
    return ctlOne > 0 ? Median(s.at[k].ctlMs) / ctlOne : 0;
}

} // namespace

void PrintLinkTable(const LinkFigures& f) {
    const double readOver = ReadOverhead(f);
    const double writeOver = WriteOverhead(f);
    std::printf("tolvar benchmark: %d repetitions, medians; paced simulator at 9600 bit/s on %s\n\n", f.reps,
                f.device.c_str());
    std::printf("| %-34s | %10s | %10s | %-4s | %-24s | %-4s |\n", "figure", "tolvar", "baseline", "unit",
                "bar", "");
    // Each dash run is two longer than its column's width, covering the spaces around the cell: 34
    // + 2 = 36.
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(6, '-').c_str(), std::string(26, '-').c_str(),
                std::string(6, '-').c_str());
    // The columns show both medians, but the verdict is on their difference: 102.5 against 101.0
    // is 1.5 ms over and passes.
    Row("read exchange (one port)", Median(f.toolRead), Median(f.minRead), "ms", "overhead <= 2 ms",
        readOver <= 2.0);
    Row("write exchange (one port)", Median(f.toolWrite), Median(f.minWrite), "ms", "overhead <= 2 ms",
        writeOver <= 2.0);
    Row("CPU in 3 s silence (vs 5 ms poll)", f.silentCpu, f.pollingCpu, "ms", "< 5 ms", f.silentCpu < 5.0);
    // A count of -1 means the read did not end in silence, so the lower bound keeps it from
    // passing as a small count.
    Row("waits in 3 s silence, tolvarctl", f.ctlWaits, f.ctlWaitsByClock, "n", "<= 5",
        f.ctlWaits >= 0 && f.ctlWaits <= 5);
    Row("waits in 3 s silence, window", f.windowWaits, f.windowWaitsByClock, "n", "<= 5",
        f.windowWaits >= 0 && f.windowWaits <= 5);
    for (const Language& language : f.languages) {
        const double tool = Median(language.toolStart);
        const double base = Median(language.baseStart);
        const std::string what = std::string("start-up, ") + language.name + " window";
        // Both medians must be positive, or a language with no successful start would pass with 0.
        // A baseline of 80 ms allows up to 100 ms.
        Row(what.c_str(), tool, base, "ms", "<= 1.25 x minimal dialog",
            tool > 0 && base > 0 && tool <= 1.25 * base);
    }
    for (const Language& language : f.languages) {
        const std::string what = std::string("peak memory, ") + language.name + " (maxrss)";
        Row(what.c_str(), Median(language.toolRss), Median(language.baseRss), "MiB", "(shown for reference)",
            true);
    }
    InfoRow("lock file alone (sync + remove)", Median(f.lockFile), "ms");
}

void PrintScalingTable(const Scaling& scaling, int batchRuns) {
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
    // The client's growth is measured against its own one-module batch, independently of
    // tolvarctl's.
    const double clientOne = Median(scaling.at[0].clientMs);
    for (std::size_t k = 0; k < kModuleCounts.size(); ++k) {
        const Scale& at = scaling.at[k];
        const double ctl = Median(at.ctlMs);
        const double base = Median(at.clientMs);
        const double ratio = BatchRatio(scaling, k);
        const double ctlCpu = Median(at.ctlCpu);
        const double baseCpu = Median(at.clientCpu);
        // Any number of modules costs about one: the batch is bound by the wire. The CPU bar applies
        // where the program's own start-up no longer dominates the share of each port.
        const bool first = k == 0;
        const double ratioBar = 1.1;
        // With the present counts this selects the rows of 32 and 64 modules.
        const bool cpuBar = kModuleCounts[k] >= 32;
        char bar[40];
        std::snprintf(bar, sizeof bar, cpuBar ? "<= %.1f x N=1, CPU <= 2 x" : "<= %.1f x N=1", ratioBar);
        // The test on ctl matters because a batch with no successful run has a ratio of 0, which
        // would otherwise meet the bar.
        const bool ok = ctl > 0 && ratio <= ratioBar && (!cpuBar || (baseCpu > 0 && ctlCpu <= 2 * baseCpu));
        // The first row is the reference for the ratios, so its bar and verdict stay blank.
        std::printf("| %7d | %12.2f | %6.2f | %11.2f | %9.2f | %6.2f | %11.2f | %-27s | %-4s |\n",
                    kModuleCounts[k], ctl, ratio, ctlCpu, base, clientOne > 0 ? base / clientOne : 0.0,
                    baseCpu, first ? "" : bar, first ? "" : (ok ? "ok" : "FAIL"));
    }
}

void PrintSummary(const LinkFigures& f, const Scaling& scaling, int failures, const std::string& loadBefore,
                  const std::string& loadAfter) {
    std::string ratios;
    for (const Language& language : f.languages) {
        const double tool = Median(language.toolStart);
        const double base = Median(language.baseStart);
        char ratio[48];
        std::snprintf(ratio, sizeof ratio, "%s%s %.2f x", ratios.empty() ? "" : ", ", language.name,
                      base > 0 ? tool / base : 0.0);
        ratios += ratio;
    }
    // The one-module batch takes part too, so once it has been measured the worst ratio is at
    // least 1.
    double ctlWorst = 0;
    for (std::size_t k = 0; k < kModuleCounts.size(); ++k)
        ctlWorst = std::max(ctlWorst, BatchRatio(scaling, k));
    // The failures argument already includes those of the scaling runs, so adding scaling.failures
    // here would count them twice.
    std::printf("\nread overhead %.2f ms, write overhead %.2f ms; silent read took %.0f ms; start-up %s; "
                "batch up to %.2f x; tolvar-sim %.2f ms CPU per paced exchange; %d failed runs\n",
                ReadOverhead(f), WriteOverhead(f), f.silentWallMs, ratios.c_str(), ctlWorst,
                scaling.simCpuPerExchange, failures);
    std::printf("load average (1, 5, 15 min): %s at the start, %s at the end; %ld cores\n",
                loadBefore.c_str(), loadAfter.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
}
