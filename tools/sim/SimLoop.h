// The event loop under the simulated modules.
#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// What the loop serves: one module's side of a pty. The loop calls in, never the other way round;
// on the loop thread only, with the loop's lock held.
class ISimServed {
public:
    static constexpr std::int64_t kNever = INT64_MAX;
    // When the module wants to go on by itself (CLOCK_MONOTONIC ns), or kNever.
    virtual std::int64_t Deadline() const = 0;
    // What epoll should watch on the master now.
    virtual std::uint32_t WantedEvents() const = 0;
    // Whether the tool's reads of the device should wake the module, besides its opens and closes.
    virtual bool WantsReads() const = 0;
    virtual void OnMaster(std::uint32_t events, std::int64_t now) = 0;
    virtual void Advance(std::int64_t now) = 0;
    // An inotify event on the device: the tool opened, read or closed it.
    virtual void OnDevice(std::uint32_t mask) = 0;
    // Device events were lost: from now on their count means nothing.
    virtual void LoseOpenCount() = 0;
    // After every round, once the device's events up to now are handed over.
    virtual void AfterRound() = 0;
    virtual void Fail(const char* why) = 0;
    // Nothing more to serve: the loop takes the module out, then tells it so.
    virtual bool Dead() const = 0;
    virtual void Unhooked() = 0;

protected:
    ~ISimServed() = default;
};

// One thread that serves any number of modules: each waits on its own pty and deadlines, and none
// ever blocks another, so a process can stand in for a whole rack of modules at little CPU.
// It must outlive every module started on it.
class CSimLoop {
public:
    CSimLoop();
    ~CSimLoop();
    CSimLoop(const CSimLoop&) = delete;
    CSimLoop& operator=(const CSimLoop&) = delete;

    // Both return only once the loop thread is outside any module, so that afterwards the
    // module's state is the caller's to touch; Attach starts the thread on first use. The device is
    // watched only from here on, so the opens it sees are the tool's alone.
    bool Attach(ISimServed* served, int master, const QByteArray& device);
    void Detach(ISimServed* served);
    // Any thread: the modules look at their state again.
    void Wake();

private:
    struct Entry {
        ISimServed* served = nullptr;
        std::uint64_t token = 0; // the name in its epoll entry
        int master = -1;
        QByteArray device;
        int watch = -1;           // inotify watch on the device; -1 without one
        std::uint32_t events = 0; // what epoll watches on the master now
        bool reads = false;       // the watch takes in reads too
        bool hooked = false;
    };
    void Run();
    void Arm(std::int64_t deadline);
    // Reads every pending event of any module's device and hands it to its module.
    void ServiceOpens();
    Entry* Find(std::uint64_t token);
    // Takes a module's pty and device watch out of the loop.
    void Unhook(Entry& entry);

    // Held by the loop thread except while it waits for a caller of Attach or Detach.
    std::mutex m_lock;
    std::condition_variable m_gate;
    std::atomic<int> m_waiting{0};
    std::vector<Entry> m_entries;
    std::uint64_t m_nextToken = 1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_epoll = -1;
    int m_timer = -1;
    int m_wake = -1;
    int m_notify = -1; // inotify on every module's device: tells when the tool opens or closes it
    std::int64_t m_armed = -1;
};
