// What a simulated module's caller and its loop thread share, under one lock.
#pragma once

#include "SimProtocol.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

struct SimShared {
    mutable std::mutex lock; // guards everything below up to `running`
    SimFaults faults;
    SimPayload payload{};
    int reads = 0;
    int writes = 0;
    int replies = 0;
    QByteArray lastWrite;
    std::function<void(SimPayload&)> adjust;
    std::function<void(const QString&)> trace;
    std::function<void()> onHangUp;
    QString path;
    int slave = -1; // kept open so the master never sees a hang-up between exchanges
    bool hungUp = false;
    bool unplugged = false;

    std::atomic<bool> running{false};
    std::atomic<bool> tracing{false};

    bool Unplugged() const {
        std::lock_guard guard(lock);
        return unplugged;
    }
    bool Tracing() const { return tracing.load(std::memory_order_relaxed); }
    void Trace(const QString& line) const {
        std::function<void(const QString&)> call;
        {
            std::lock_guard guard(lock);
            call = trace;
        }
        if (call)
            call(line);
    }
};
