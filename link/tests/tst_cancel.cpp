// A pending read ends on a cancel flag, and an exchange cancelled before it starts sends nothing.
#include "Exchange.h"
#include "ModuleSim.h"
#include "SerialCom.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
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

    std::atomic<bool> cancel{false};
    CSerialCom com;
    com.m_strPort = sim.DevicePath();
    com.m_line = kLine9600_8N1;
    com.SetCancelFlag(&cancel);
    QVERIFY(com.Open());
    QCOMPARE(com.Write(ReadRequest.data(), frame::kRequestSize), frame::kRequestSize);

    // Cancel once the module has the request, while the read below waits for a reply that never comes.
    std::thread canceller([&] {
        while (sim.ReadRequests() < 1)
            std::this_thread::yield();
        cancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    ConfigFrame reply{};
    const int got = com.ReadReply(60, reply.data());
    const qint64 ms = timer.elapsed();
    canceller.join();
    QCOMPARE(got, 0);
    // Without the flag this read would last the whole minute.
    QVERIFY2(ms < 20000, qPrintable(QString::number(ms)));
    QVERIFY(com.Close());

    const Outcome late = ReadModule(com);
    QCOMPARE(late.cause, Cause::Cancelled);
    QVERIFY(!late.sent);
    QCOMPARE(sim.ReadRequests(), 1);
}

QTEST_GUILESS_MAIN(TstCancel)
#include "tst_cancel.moc"
