// tolvar-bench-station-window: how soon the station window shows a new module as passed. Runs the
// window in this process, offscreen, on one paced module that is plugged in and taken off again as
// on a line, and times each module from the end of the probe's reply on the line to its tile.
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Processes.h"
#include "Profile.h"
#include "StationRequest.h"
#include "StationTile.h"
#include "StationWnd.h"
#include "Tables.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// 10 bit times a byte at 9600 bit/s.
constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
// What the line needs for a write (38 bytes out, 43 back) and a read (11 out, 43 back).
constexpr double kWireMs = (38 + 43 + 11 + 43) * kByteMs;
// A tile that does not change within this long has gone wrong; the run stops.
constexpr int kGiveUpMs = 30000;

// A new module's exchanges as its loop thread sees them: when the probe's reply, the write frame,
// its reply, the read back request and its reply started (a request is taken once all its bytes
// are in). Milliseconds on the benchmark's clock; -1 until seen.
struct Path {
    std::mutex lock;
    std::condition_variable changed;
    int dropped = 0; // requests that came while unplugged
    bool armed = false;
    double probeReply = -1, writeIn = -1, writeReply = -1, readIn = -1, readReply = -1;

    void Arm() {
        std::lock_guard guard(lock);
        armed = true;
        probeReply = writeIn = writeReply = readIn = readReply = -1;
    }
    void Seen(const QString& line) {
        std::lock_guard guard(lock);
        if (line.startsWith(QStringLiteral("unplugged: dropped"))) {
            ++dropped;
            changed.notify_all();
        }
        if (!armed)
            return;
        const double now = NowMs();
        if (line.startsWith(QStringLiteral("-> reply"))) {
            if (probeReply < 0)
                probeReply = now;
            else if (writeIn >= 0 && writeReply < 0)
                writeReply = now;
            else if (readIn >= 0 && readReply < 0) {
                readReply = now;
                armed = false;
            }
        } else if (line.startsWith(QStringLiteral("<- write frame")) && probeReply >= 0 && writeIn < 0) {
            writeIn = now;
        } else if (line.startsWith(QStringLiteral("<- read request")) && writeReply >= 0 && readIn < 0) {
            readIn = now;
        }
    }
    int Dropped() {
        std::lock_guard guard(lock);
        return dropped;
    }
    bool WaitDropped(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kGiveUpMs), [&] { return dropped >= count; });
    }
};

// Runs the event loop until `tile` shows `state`; the time it did, or nullopt when it did not in time.
std::optional<double> WaitForState(CStationTile* tile, CStationTile::State state) {
    QEventLoop loop;
    std::optional<double> at;
    const auto shown = QObject::connect(tile, &CStationTile::StateShown, &loop, [&](CStationTile::State s) {
        if (s == state) {
            at = NowMs();
            loop.quit();
        }
    });
    QTimer::singleShot(kGiveUpMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(shown);
    return at;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int reps = 15;
    double intervalS = 0.5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            reps = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--probe-interval") == 0)
            intervalS = std::atof(argv[i + 1]);
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString profilePath = dir.filePath(QStringLiteral("station.json"));
    {
        QFile f(profilePath);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));
    }

    CModuleSim module;
    Path path;
    module.SetTrace([&path](const QString& line) { path.Seen(line); });
    module.Unplug();
    if (!module.Start(/*paced=*/true))
        return 1;

    // The set-up as tolvar --station makes it from its command line.
    StationRequest request;
    request.profilePath = profilePath;
    request.ports = {module.DevicePath()};
    request.assign = {QStringLiteral("can.tx_id=0x100")};
    request.logFile = dir.filePath(QStringLiteral("line.jsonl"));
    request.probeIntervalMs = static_cast<qint64>(intervalS * 1000.0);
    request.complete = true;
    QString why;
    QStringList profileErrors;
    std::optional<station::Setup> setup = BuildStationSetup(request, why, profileErrors);
    if (!setup) {
        std::fprintf(stderr, "tolvar-bench-station-window: %s\n", qPrintable(why));
        return 1;
    }
    CStationWnd window(std::move(*setup));
    if (const QString refused = window.Begin(); !refused.isEmpty()) {
        std::fprintf(stderr, "tolvar-bench-station-window: %s\n", qPrintable(refused));
        return 1;
    }
    window.show();
    CStationTile* tile = window.findChild<CStationTile*>();
    if (tile == nullptr)
        return 1;

    // Each module's time, and the stretches it is made of.
    std::vector<double> toPassed, toWriting, toWriteSent, onWire, betweenExchanges, toTile;
    for (int i = 0; i < reps; ++i) {
        path.Arm();
        std::optional<double> writing;
        const auto started = QObject::connect(tile, &CStationTile::StateShown, tile, [&](CStationTile::State s) {
            if (s == CStationTile::State::Writing && !writing)
                writing = NowMs();
        });
        module.Plug();
        const std::optional<double> passed = WaitForState(tile, CStationTile::State::Passed);
        QObject::disconnect(started);
        double probeReply = -1, writeIn = -1, writeReply = -1, readIn = -1, readReply = -1;
        {
            std::lock_guard guard(path.lock);
            probeReply = path.probeReply;
            writeIn = path.writeIn;
            writeReply = path.writeReply;
            readIn = path.readIn;
            readReply = path.readReply;
        }
        if (!passed || !writing || readReply < 0) {
            std::fprintf(stderr, "tolvar-bench-station-window: module %d: '%s'\n", i + 1,
                         qPrintable(tile->accessibleDescription()));
            return 1;
        }
        // Ends of replies and starts of requests on the line, from what the module saw.
        const double answered = probeReply + 43 * kByteMs;
        const double writeSent = writeIn - 38 * kByteMs;
        const double writeDone = writeReply + 43 * kByteMs;
        const double readSent = readIn - 11 * kByteMs;
        const double readDone = readReply + 43 * kByteMs;
        toPassed.push_back(*passed - answered);
        toWriting.push_back(*writing - answered);
        toWriteSent.push_back(writeSent - answered);
        onWire.push_back((writeDone - writeSent) + (readDone - readSent));
        betweenExchanges.push_back(readSent - writeDone);
        toTile.push_back(*passed - readDone);
        // Taken off: the tile waits again once the station has seen the port fall silent. The next
        // module comes after one more probe went unanswered, a while after the last, as on a line
        // (and as the tolvarctl station row does it), not at the instant the tile turned.
        module.Unplug();
        if (!WaitForState(tile, CStationTile::State::Waiting))
            return 1;
        if (i + 1 < reps && !path.WaitDropped(path.Dropped() + 1))
            return 1;
    }
    window.StopStation();

    const double median = Median(toPassed);
    const double bar = kWireMs + 30.0;
    const bool ok = median <= bar;
    std::printf("tolvar station window benchmark: %d modules, medians; paced simulator at 9600 bit/s, probe "
                "interval %.2f s\n\n",
                reps, intervalS);
    std::printf("| figure                                   |     window |   baseline | unit | bar                          |      |\n");
    std::printf("|------------------------------------------|------------|------------|------|------------------------------|------|\n");
    std::printf("| first probe answered to tile passed      | %10.2f | %10.2f | ms   | <= wire + 30 ms              | %s |\n",
                median, kWireMs, ok ? "ok  " : "FAIL");
    std::printf("| fastest / slowest of %2d                  | %4.0f / %3.0f |            | ms   |                              |      |\n",
                reps, *std::min_element(toPassed.begin(), toPassed.end()),
                *std::max_element(toPassed.begin(), toPassed.end()));
    const auto part = [](const char* what, const std::vector<double>& v) {
        std::printf("| %-40s | %10.2f |            | ms   | (shown for reference)        |      |\n", what, Median(v));
    };
    part("  probe answered to tile writing", toWriting);
    part("  probe answered to write frame sent", toWriteSent);
    part("  write and read back on the line", onWire);
    part("  write reply to read back request", betweenExchanges);
    part("  read back reply to tile passed", toTile);
    std::printf("\nbaseline: the wire time of one write and one read at 9600 bit/s 8N1 (%.1f ms); the probe's own\n"
                "read is not counted, the time runs from the end of its reply to the tile's state word. The stretches\n"
                "below it come from the module's own view of the line; the station lets the line fall quiet\n"
                "for 20 ms before the write and again before the read back.\n",
                kWireMs);
    return ok ? 0 : 1;
}
