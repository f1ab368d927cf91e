// The event loop under the simulated modules.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CModuleSim;

// One thread that serves any number of modules: each waits on its own pty and deadlines, and none
// ever blocks another, so a process can stand in for a whole rack of modules at little CPU.
// It must outlive every module started on it.
class CSimLoop {
public:
    CSimLoop();
    ~CSimLoop();
    CSimLoop(const CSimLoop&) = delete;
    CSimLoop& operator=(const CSimLoop&) = delete;

private:
    friend class CModuleSim;
    // Both return only once the loop thread is outside any module, so that afterwards the
    // module's state is the caller's to touch; Attach starts the thread on first use.
    bool Attach(CModuleSim* module);
    void Detach(CModuleSim* module);
    void Wake();
    void Run();
    void Arm(std::int64_t deadline);
    // Reads every pending open and close of any module's device and counts them on its module.
    void ServiceOpens();
    CModuleSim* Find(std::uint64_t token) const;
    // Takes a module's pty and device watch out of the loop; with the loop's lock held.
    void Unhook(CModuleSim* module);

    // Held by the loop thread except while it waits for a caller of Attach or Detach.
    std::mutex m_lock;
    std::condition_variable m_gate;
    std::atomic<int> m_waiting{0};
    std::vector<CModuleSim*> m_modules;
    std::uint64_t m_nextToken = 1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_epoll = -1;
    int m_timer = -1;
    int m_wake = -1;
    int m_notify = -1; // inotify on every module's device: tells when the tool opens or closes it
    std::int64_t m_armed = -1;
};
