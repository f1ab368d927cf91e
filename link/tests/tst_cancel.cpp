// A pending read ends on a cancel flag, and open failures read in English.
#include "Exchange.h"
#include "ModuleSim.h"
#include "SerialCom.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

Q_DECLARE_METATYPE(OpenFailure)

class TstCancel : public QObject {
    Q_OBJECT
private slots:
    void cancelEndsPendingRead();
    void openFailureInEnglish_data();
    void openFailureInEnglish();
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
}

void TstCancel::openFailureInEnglish_data() {
    QTest::addColumn<OpenFailure>("why");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << OpenFailure{} << QString();
    QTest::newRow("no device") << OpenFailure{OpenError::NoDevice, 0, {}, "No such file or directory"}
                               << "no such device (unplugged?); system: No such file or directory";
    QTest::newRow("busy, holder known")
        << OpenFailure{OpenError::Busy, 4711, "minicom", "lock file /var/lock/LCK..ttyUSB0"}
        << "busy: another program holds it (minicom, PID 4711); system: lock file "
           "/var/lock/LCK..ttyUSB0";
    QTest::newRow("not a serial port")
        << OpenFailure{OpenError::NotSerialPort, 0, {}, "Inappropriate ioctl for device"}
        << "not a serial port; system: Inappropriate ioctl for device";
    QTest::newRow("no permission")
        << OpenFailure{OpenError::NoPermission, 0, {}, "Permission denied"}
        << "no permission: join the dialout group (sudo usermod -aG dialout $USER) and log in again; system: "
           "Permission denied";
}

void TstCancel::openFailureInEnglish() {
    QFETCH(OpenFailure, why);
    QFETCH(QString, text);
    QCOMPARE(OpenFailureText(why), text);
}

QTEST_GUILESS_MAIN(TstCancel)
#include "tst_cancel.moc"
