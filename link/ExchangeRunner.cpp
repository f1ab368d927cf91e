#include "ExchangeRunner.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <malloc.h>

namespace {
constexpr qsizetype kDefaultPortsPerWorker = 8;
constexpr qsizetype kMaxWorkers = 16;
} // namespace

namespace {
// Each new thread would get a malloc arena of its own, 64 MiB of address space apiece, for the few
// small allocations of a port. The workers mostly wait, so they share.
void ShareArenas() {
    static const bool fewArenas = ::mallopt(M_ARENA_MAX, 2) == 1;
    (void)fewArenas;
}
} // namespace

ExchangeThread::ExchangeThread() : m_thread(std::make_unique<QThread>()), m_context(std::make_unique<QObject>()) {
    ShareArenas();
    m_context->moveToThread(m_thread.get());
    // The loops need little stack; the default would reserve megabytes per thread.
    m_thread->setStackSize(256 * 1024);
    m_thread->start();
}

ExchangeThread::~ExchangeThread() {
    QThread* thread = m_thread.get();
    Post([thread] { thread->quit(); });
    m_thread->wait();
}

void ExchangeThread::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

struct ExchangeRunner::Run {
    QList<PortExchange> exchanges;
    EngineOptions options;
    ExchangeDone done;
    std::function<void()> finished;
    QList<PortResult> outcomes;
    std::mutex lock;
    std::condition_variable ended;
    qsizetype workersLeft = 0;
    bool over = false; // `finished` has returned
    // Declared last: they end first, before what they use.
    std::vector<std::unique_ptr<QThread>> workers;
};

ExchangeRunner::ExchangeRunner(QList<PortExchange> exchanges, EngineOptions options, ExchangeDone done,
                               std::function<void()> finished, ExchangeThread* on)
    : m_run(std::make_unique<Run>()) {
    Run& run = *m_run;
    run.exchanges = std::move(exchanges);
    run.options = std::move(options);
    run.done = std::move(done);
    run.finished = std::move(finished);
    run.outcomes.resize(run.exchanges.size());
    const qsizetype per = run.options.portsPerWorker > 0 ? run.options.portsPerWorker : kDefaultPortsPerWorker;
    const qsizetype workers =
        on != nullptr ? 1 : std::clamp<qsizetype>((run.exchanges.size() + per - 1) / per, 1, kMaxWorkers);
    run.workersLeft = workers;
    ShareArenas();
    for (qsizetype w = 0; w < workers; ++w) {
        // Every workers-th port, so that each loop's first open comes early.
        QList<qsizetype> share;
        for (qsizetype i = w; i < run.exchanges.size(); i += workers)
            share.push_back(i);
        auto work = [&run, share] {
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
            if (--run.workersLeft > 0)
                return;
            guard.unlock();
            if (run.finished)
                run.finished();
            guard.lock();
            run.over = true;
            run.ended.notify_all();
        };
        if (on != nullptr) {
            on->Post(std::move(work));
            continue;
        }
        // A QThread, not a bare thread: the serial library sets up socket notifiers on it.
        run.workers.emplace_back(QThread::create(std::move(work)));
        run.workers.back()->setStackSize(256 * 1024);
        run.workers.back()->start();
    }
}

ExchangeRunner::~ExchangeRunner() {
    Wait();
}

const QList<PortResult>& ExchangeRunner::Wait() {
    std::unique_lock guard(m_run->lock);
    m_run->ended.wait(guard, [this] { return m_run->over; });
    guard.unlock();
    for (const auto& worker : m_run->workers)
        worker->wait();
    return m_run->outcomes;
}

QList<PortResult> RunExchangesOnWorkers(const QList<PortExchange>& exchanges, const EngineOptions& options,
                                        const ExchangeDone& done) {
    ExchangeRunner runner(exchanges, options, done);
    return runner.Wait();
}
