// The one way of putting the exchange engine on threads, for the window, the batch and the station
// alike: a few worker threads, each one engine loop over its share of the ports. An open waits on
// the disk (the serial library syncs its lock file), and those waits had better overlap.
#pragma once

#include "ExchangeLoop.h"

#include <QList>

#include <functional>
#include <memory>

class QObject;
class QThread;

// A worker thread that lives as long as this object and runs what it is given, one after another.
// A transport kept open from run to run (a station's ports) is opened, run on and closed on one
// such thread: the serial library's notifiers belong to the thread that opened the port.
class ExchangeThread {
public:
    ExchangeThread();
    // Runs what was posted, then ends the thread.
    ~ExchangeThread();
    ExchangeThread(const ExchangeThread&) = delete;
    ExchangeThread& operator=(const ExchangeThread&) = delete;

    // Runs `work` on the thread after what was posted before; returns at once. Any thread.
    void Post(std::function<void()> work);

private:
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context;
};

class ExchangeRunner {
public:
    // Starts at once and returns. `done` runs on the workers, one call at a time; `finished` once,
    // on the last worker, after every `done`: a caller with an event loop posts itself a call there.
    // `on`: the whole run on that thread (ports kept open there) instead of workers of its own; it
    // must outlive the run.
    ExchangeRunner(QList<PortExchange> exchanges, EngineOptions options = {}, ExchangeDone done = {},
                   std::function<void()> finished = {}, ExchangeThread* on = nullptr);
    // Waits for the end.
    ~ExchangeRunner();
    ExchangeRunner(const ExchangeRunner&) = delete;
    ExchangeRunner& operator=(const ExchangeRunner&) = delete;

    // Blocks until every port has ended; the results in the order of the exchanges.
    const QList<PortResult>& Wait();

private:
    struct Run;
    std::unique_ptr<Run> m_run;
};

// Runs on workers and waits: ExchangeRunner(...).Wait().
QList<PortResult> RunExchangesOnWorkers(const QList<PortExchange>& exchanges, const EngineOptions& options = {},
                                        const ExchangeDone& done = {});
