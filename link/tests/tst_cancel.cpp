// A pending read ends on a cancel, and an exchange cancelled before it starts sends nothing.
#include "ExchangeLoop.h"
#include "ModuleSim.h"
#include "SerialCom.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <thread>

class TstCancel : public QObject {
    Q_OBJECT
private slots:
    void cancelEndsPendingRead();
};

void TstCancel::cancelEndsPendingRead() {
    CModuleSim sim;
    SimFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    QVERIFY(sim.Start());

    Cancel cancel;
    EngineOptions options;
    options.cancel = &cancel;
    PortExchange job = PortExchange::Read(sim.DevicePath());
    job.silenceMs = 60000;
    // Cancel once the module has the request, while the wait below is for a reply that never comes.
    std::thread canceller([&] {
        while (sim.ReadRequests() < 1)
            std::this_thread::yield();
        cancel.Raise();
    });
    QElapsedTimer timer;
    timer.start();
    const Outcome out = RunExchanges({job}, options).value(0).first;
    const qint64 ms = timer.elapsed();
    canceller.join();
    QCOMPARE(out.cause, Cause::Cancelled);
    QVERIFY(out.sent);
    QCOMPARE(out.received, 0);
    // Without the cancel this read would last the whole minute.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));

    const Outcome late = RunExchanges({job}, options).value(0).first;
    QCOMPARE(late.cause, Cause::Cancelled);
    QVERIFY(!late.sent);
    QCOMPARE(sim.ReadRequests(), 1);
}

QTEST_GUILESS_MAIN(TstCancel)
#include "tst_cancel.moc"
