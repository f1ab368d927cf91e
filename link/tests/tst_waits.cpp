// Waiting costs nothing: a read that meets silence sleeps through it in a few waits, and a cancel
// ends it without any waking by the clock.
#include "ConfigExchange.h"
#include "ExchangeLoop.h"
#include "ExchangeRunner.h"
#include "ModuleSim.h"
#include "SerialCom.h"

#include <QtTest>

#include <thread>

namespace {

// A read takes one wait for the request to leave, one for the silence and a spare for a signal
// that cuts one short; a slice per 50 ms would make sixty.
constexpr quint64 kMostWaits = 5;
// The batch's rows wait this long; a wait sliced by 50 ms would still take ten.
constexpr qint64 kBatchWindowMs = 500;

} // namespace

class TstWaits : public QObject {
    Q_OBJECT
private slots:
    void silentReadWaitsOnce_data();
    void silentReadWaitsOnce();
};

void TstWaits::silentReadWaitsOnce_data() {
    QTest::addColumn<bool>("engine"); // as tolvarctl runs it, or as the window does
    QTest::addColumn<bool>("cancel"); // cancelled once the module has the request
    QTest::newRow("window, silence") << false << false;
    QTest::newRow("window, cancel") << false << true;
    QTest::newRow("batch, silence") << true << false;
    QTest::newRow("batch, cancel") << true << true;
}

void TstWaits::silentReadWaitsOnce() {
    QFETCH(bool, engine);
    QFETCH(bool, cancel);
    CModuleSim sim;
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    QVERIFY(sim.Start());
    Cancel batch;
    QVERIFY(batch.WakeFd() >= 0);
    EngineOptions options;
    options.cancel = &batch;

    std::thread canceller;
    if (cancel) {
        canceller = std::thread([&] {
            while (sim.ReadRequests() < 1)
                std::this_thread::yield();
            batch.Raise();
        });
    }
    QElapsedTimer timer;
    timer.start();
    const quint64 before = LinkWaits();
    Outcome out;
    if (engine) {
        // A shorter window than the designed one: it is the count of waits that is checked here.
        PortExchange job = PortExchange::Read(sim.DevicePath());
        job.silenceMs = kBatchWindowMs;
        out = RunExchangesOnWorkers({job}, options).value(0).first;
    } else {
        // The window's read: its one port under the quit's cancel.
        out = ReadPages(sim.DevicePath(), {},
                        [&](const PortExchange& job) { return RunExchanges({job}, options).value(0).first; });
    }
    const quint64 waits = LinkWaits() - before;
    const qint64 ms = timer.elapsed();
    if (canceller.joinable())
        canceller.join();

    QVERIFY(out.sent);
    QCOMPARE(out.cause, cancel ? Cause::Cancelled : Cause::NoReply);
    QVERIFY2(waits <= kMostWaits, qPrintable(QString::number(waits)));
    // The silence ran its whole window (the window's read: the designed one); a cancel ended it
    // long before.
    const qint64 window = engine ? kBatchWindowMs : kReadWindowSeconds * 1000;
    if (cancel)
        QVERIFY2(ms < window - 200, qPrintable(QString::number(ms)));
    else
        QVERIFY2(ms >= window, qPrintable(QString::number(ms)));
}

QTEST_GUILESS_MAIN(TstWaits)
#include "tst_waits.moc"
