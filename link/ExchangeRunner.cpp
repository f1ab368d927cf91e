#include "ExchangeRunner.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

#include <malloc.h>

namespace {
constexpr qsizetype kDefaultPortsPerWorker = 4;
constexpr qsizetype kMaxWorkers = 16;
} // namespace

struct ExchangeRunner::Run {
    QList<PortExchange> exchanges;
    EngineOptions options;
    ExchangeDone done;
    std::function<void()> finished;
    QList<PortResult> outcomes;
    std::mutex lock;
    qsizetype workersLeft = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    bool waited = false;
};

ExchangeRunner::ExchangeRunner(QList<PortExchange> exchanges, EngineOptions options, ExchangeDone done,
                               std::function<void()> finished)
    : m_run(std::make_unique<Run>()) {
    Run& run = *m_run;
    run.exchanges = std::move(exchanges);
    run.options = std::move(options);
    run.done = std::move(done);
    run.finished = std::move(finished);
    run.outcomes.resize(run.exchanges.size());
    const qsizetype per = run.options.portsPerWorker > 0 ? run.options.portsPerWorker : kDefaultPortsPerWorker;
    const qsizetype workers = std::clamp<qsizetype>((run.exchanges.size() + per - 1) / per, 1, kMaxWorkers);
    // Each new thread would get a malloc arena of its own, 64 MiB of address space apiece, for
    // the few small allocations of a port. The workers mostly wait, so they share.
    static const bool fewArenas = ::mallopt(M_ARENA_MAX, 2) == 1;
    (void)fewArenas;
    run.workersLeft = workers;
    for (qsizetype w = 0; w < workers; ++w) {
        // Every workers-th port, so that each loop's first open comes early.
        QList<qsizetype> share;
        for (qsizetype i = w; i < run.exchanges.size(); i += workers)
            share.push_back(i);
        // A QThread, not a bare thread: the serial library sets up socket notifiers on it.
        run.threads.emplace_back(QThread::create([&run, share] {
            QList<PortExchange> jobs;
            jobs.reserve(share.size());
            for (const qsizetype i : share)
                jobs.push_back(run.exchanges[i]);
            RunExchanges(jobs, run.options, [&run, &share](qsizetype k, const PortResult& out) {
                const std::lock_guard guard(run.lock);
                run.outcomes[share[k]] = out;
                if (run.done)
                    run.done(share[k], out);
            });
            std::unique_lock guard(run.lock);
            if (--run.workersLeft == 0 && run.finished) {
                guard.unlock();
                run.finished();
            }
        }));
        // The loops need little stack; the default would reserve megabytes per thread.
        run.threads.back()->setStackSize(256 * 1024);
        run.threads.back()->start();
    }
}

ExchangeRunner::~ExchangeRunner() {
    Wait();
}

const QList<PortResult>& ExchangeRunner::Wait() {
    if (!m_run->waited) {
        for (const auto& t : m_run->threads)
            t->wait();
        m_run->waited = true;
    }
    return m_run->outcomes;
}

QList<PortResult> RunExchangesOnWorkers(const QList<PortExchange>& exchanges, const EngineOptions& options,
                                        const ExchangeDone& done) {
    ExchangeRunner runner(exchanges, options, done);
    return runner.Wait();
}
