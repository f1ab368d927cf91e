// A count of things seen on another thread (a simulated module's loop, say), for a test to wait on
// without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class EventCount {
public:
    void Add() {
        std::lock_guard guard(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    int Count() {
        std::lock_guard guard(m_lock);
        return m_count;
    }
    // False when `count` was not reached within `ms`.
    bool WaitFor(int count, int ms) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return m_count >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};
