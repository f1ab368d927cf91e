// Every way the window's read and write end, through the real handlers against the module simulator
// on a pseudo-terminal: the designed box, the pages, the port closed before the box, and the designed
// windows themselves (3 s for a read, 5 s for a write).
#include "WindowBench.h"

#include <QElapsedTimer>
#include <QtTest>

// Drives the dialog's read and write handlers against a simulated module, and checks the message
// box, the time taken and the page contents for each way an exchange can end. Qt Test calls each
// _data slot first, then runs the slot of the same name once per row. A row carries a fault number
// that the test slot turns into simulator settings, so the numbers in the two slots must stay in
// step. Each row builds its own bench, so no fault carries over to the next row.
class TstWindowOutcomes : public QObject {
    Q_OBJECT
private slots:
    void readOutcomes_data();
    void readOutcomes();
    void writeOutcomes_data();
    void writeOutcomes();
};

void TstWindowOutcomes::readOutcomes_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::newRow("success") << 0 << QStringLiteral("获取设备的配置数据成功完成") << kSuccess << 0;
    QTest::newRow("42 bytes") << 1 << kReadFailed << kNotice << 0x10;
    QTest::newRow("wrong magic") << 2 << QStringLiteral("错误的命令，请检查设备是否正确连接") << kNotice
                                 << 0x30;
    QTest::newRow("wrong crc") << 3 << QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接")
                               << kNotice << 0x30;
    QTest::newRow("crc swapped") << 4 << QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接")
                                 << kNotice << 0x30;
    QTest::newRow("in pieces, with extra bytes")
        << 5 << QStringLiteral("获取设备的配置数据成功完成") << kSuccess << 0;
}

void TstWindowOutcomes::readOutcomes() {
    // QFETCH looks a column up by this variable's name and type, so renaming either side alone
    // breaks the test when it runs.
    QFETCH(int, fault);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    SimFaults faults;
    // -1 leaves the reply whole; only row 1 stops it at 42 bytes, which makes the read wait out
    // its window.
    faults.cutAfter = fault == 1 ? 42 : -1;
    faults.wrongMagic = fault == 2;
    faults.wrongCrc = fault == 3;
    faults.swapCrc = fault == 4;
    if (fault == 5) {
        faults.chunkSize = 10;
        faults.chunkPauseMs = 150;
        faults.extraBytes = 7;
    }
    Bench bench(faults);
    bench.sim.SetPayload(Distinct());
    QElapsedTimer clock;
    clock.start();
    // Emitted by hand because setting the index from code does not raise activated. The handler
    // runs inside the emit, so the clock covers the whole exchange.
    emit bench.dlg->m_cbPort->activated(bench.dlg->m_cbPort->currentIndex()); // the user picks the port
    const qint64 took = clock.elapsed();

    QCOMPARE(bench.Only(), (Message{text, caption, MsgIcon(icon)}));
    QCOMPARE(bench.capture.shown[0].owner, bench.dlg.get());
    // Comparing with a one-element list also fails if a second entry was recorded.
    QCOMPARE(bench.portFreeAtReport, QList<bool>{true}); // closed before the box
    QCOMPARE(bench.sim.ReadRequests(), 1);
    const bool ok = fault == 0 || fault == 5;
    // The pages change only on full success.
    QCOMPARE(bench.dlg->m_page2.m_cbBaudRate->currentText(),
             ok ? QStringLiteral("115200") : QStringLiteral("9600"));
    QCOMPARE(bench.dlg->m_page1.m_cbGap->currentText(), ok ? QStringLiteral("7") : QStringLiteral("2"));
    QCOMPARE(bench.dlg->m_page1.m_cbGap->isEnabled(), ok);
    if (fault == 1)
        QVERIFY2(took >= 2900 && took < 4500, qPrintable(QString::number(took)));
    else if (fault != 5)
        QVERIFY2(took < 1500, qPrintable(QString::number(took)));

    // The extra bytes did not reach the next exchange, which starts once the module is quiet.
    if (fault == 5) {
        QTest::qWait(100);
        bench.sim.SetFaults({});
        // Drops the first read's box, so that the check below sees the second one alone.
        bench.capture.shown.clear();
        bench.dlg->OnReadConfig();
        QCOMPARE(bench.Only().text, QStringLiteral("获取设备的配置数据成功完成"));
    }
}

void TstWindowOutcomes::writeOutcomes_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("minMs");
    QTest::newRow("line jammed") << 0 << QStringLiteral("写入配置到设备失败，请检查设备是否正确连接") << 0x10
                                 << 0;
    QTest::newRow("incomplete reply") << 1 << kWriteReplyBad << 0x30 << 4900;
    QTest::newRow("wrong magic") << 2 << kWriteReplyBad << 0x30 << 0;
    // Same text as a wrong magic, so the icon alone tells the two apart: 0x10 here, 0x30 there.
    QTest::newRow("wrong crc") << 3 << kWriteReplyBad << 0x10 << 0;
    // A lost line is reported at once, while the incomplete reply waits about 5 s.
    QTest::newRow("hang-up") << 4 << kWriteReplyBad << 0x30 << 0;
}

void TstWindowOutcomes::writeOutcomes() {
    QFETCH(int, fault);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, minMs);
    SimFaults faults;
    faults.jamInput = fault == 0;
    faults.cutAfter = fault == 1 ? 20 : -1;
    faults.wrongMagic = fault == 2;
    faults.wrongCrc = fault == 3;
    faults.hangupAfter = fault == 4 ? 30 : -1;
    Bench bench(faults);
    // This payload differs from the pages' starting values, so a reload from the module would show
    // in the baud rate.
    bench.sim.SetPayload(Distinct());
    const QString before = bench.dlg->m_page2.m_cbBaudRate->currentText();
    QElapsedTimer clock;
    clock.start();
    bench.dlg->OnWriteConfig();
    const qint64 took = clock.elapsed();
    QCOMPARE(bench.Only(), (Message{text, kNotice, MsgIcon(icon)}));
    QCOMPARE(bench.capture.shown[0].owner, bench.dlg.get());
    if (fault != 4)
        QCOMPARE(bench.portFreeAtReport, QList<bool>{true});
    // With minMs 4900 the write must take from 4900 to 6399 ms; with 0 it must end within 1499 ms.
    QVERIFY2(took >= minMs && took < minMs + 1500, qPrintable(QString::number(took)));
    QCOMPARE(bench.dlg->m_page2.m_cbBaudRate->currentText(), before); // no page reloaded
}


// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstWindowOutcomes)
#include "tst_window_outcomes.moc"
