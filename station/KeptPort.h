// One port a station holds for its whole run, on a thread of its own: opened once, so the lock
// file, the flock and TIOCEXCL stay ours, probed on the open port at every interval, and between
// probes asleep in poll. A port that fails (adapter gone, hang-up, read error) is closed, and opened
// again at a later interval.
#pragma once

#include "Cancel.h"
#include "PortOutcome.h"
#include "ModuleConfig.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace station {

// Open files a kept port needs: the port, our flock on it, the serial library's lock file, ours
// while the port opens, the event dispatcher of its thread, and the thread's two wake-ups (its
// stop and its work).
inline constexpr qint64 kFilesPerKeptPort = 7;

// A module that stopped answering this many probes in a row has left its port. Further silence is
// not told: it changes nothing, and an idle port then costs no wake-up but its probe's.
inline constexpr int kSilencesToLeave = 2;

// What one look at the port found.
struct Probe {
    enum class Found {
        Answer,   // a module answered; `module` is what it holds
        Silence,  // the port is open and nothing answered: no module
        Unopened, // the port could not be opened: `why` says why; nothing is known of a module
    };
    Found found = Found::Silence;
    std::optional<ModuleConfig> module;
    OpenFailure why;
};

struct KeptPortSetup {
    QString port;
    qint64 intervalMs = 500;
    qint64 probeDeadlineMs = 500;
    // Ends every wait at once, an exchange in flight too (the program's end); nullptr: never.
    const Cancel* cancel = nullptr;
    // Both run on the port's thread. `probed` hears every answer, the first kSilencesToLeave
    // silences in a row, and each failure to open whose cause differs from the last.
    std::function<void(const Probe&)> probed;
    std::function<void(const PortOutcome&)> written;
};

class KeptPort {
public:
    explicit KeptPort(KeptPortSetup setup);
    // Stops as Stop does, and waits for the thread.
    ~KeptPort();
    KeptPort(const KeptPort&) = delete;
    KeptPort& operator=(const KeptPort&) = delete;

    // Writes `config` and reads it back on the port, as soon as the probe under way has ended.
    void Write(const ModuleConfig& config, qint64 deadlineMs);
    // No further probe; a probe under way is cut short, a write goes on to its end. `ended` runs on
    // the port's thread once the port is closed.
    void Stop(std::function<void()> ended = {});

private:
    void Run();
    void Wake();

    const KeptPortSetup m_setup;
    std::mutex m_lock;
    std::optional<ModuleConfig> m_write; // under m_lock
    qint64 m_writeDeadlineMs = 0;        // under m_lock
    std::function<void()> m_ended;       // under m_lock
    bool m_closed = false;               // under m_lock: the thread has closed the port
    Cancel m_stop;
    int m_wakeFd = -1; // a write or Stop came: drained by the thread
    std::unique_ptr<QThread> m_thread;
};

} // namespace station
