// The one way of putting the exchange engine on threads, for the window, the batch and the station
// alike: a few worker threads, each one engine loop over its share of the ports. An open waits on
// the disk (the serial library syncs its lock file), and those waits had better overlap.
#pragma once

#include "ExchangeLoop.h"

#include <QList>

#include <functional>
#include <memory>

class ExchangeRunner {
public:
    // Starts at once and returns. `done` runs on the workers, one call at a time; `finished` once,
    // on the last worker, after every `done`: a caller with an event loop posts itself a call there.
    ExchangeRunner(QList<PortExchange> exchanges, EngineOptions options = {}, ExchangeDone done = {},
                   std::function<void()> finished = {});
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
