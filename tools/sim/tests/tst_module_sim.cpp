// The simulated module against the real CSerialCom: exchanges, the reply timing rules
// the tool relies on, and the misbehaviours the simulator offers.
#include "ModuleSim.h"
#include "Payload.h"
#include "PortExchange.h"

#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SimFaults)

namespace {

constexpr std::size_t P(int offset) {
    return static_cast<std::size_t>(offset - frame::kPayloadFirst);
}

SimPayload OtherPayload(BYTE gap) {
    SimPayload p = CModuleSim::DefaultPayload();
    p[P(payload::kBaudIndex)] = 9; // 115200
    p[P(payload::kBtr0)] = 0x00;   // 500 kbit/s
    p[P(payload::kBtr1)] = 0x1C;
    p[P(payload::kFrameGap)] = gap;
    p[P(payload::kFrameFormat)] = 0x80;
    return p;
}

QByteArray GoodReplyStart(const SimPayload& payload, int count) {
    QByteArray r = Bytes(frame::kMagic) + QByteArray("\x11\x01\x10", 3) + Bytes(payload);
    return r.left(count);
}

} // namespace

class TstModuleSim : public QObject {
    Q_OBJECT

private slots:
    void readGivesDefaultConfiguration();
    void writeIsStoredAndReported();
    void adjustHookShowsInReply();
    void exchangesInARow();
    void modulesOnOneLoopAnswerAtOnce();
    void framing_data();
    void framing();

    void silenceEndsAfterOneWindow();
    void zeroSecondsReadsNothing();
    void windowRestartsWithEachByte();
    void extraBytesDoNotLeak_data();
    void extraBytesDoNotLeak();
    void piecesWithShortPausesMakeOneReply();
    void hangUpEndsReadPromptly();

    void brokenReplies_data();
    void brokenReplies();
    void jamKeepsToolWritesIn();
    void unplugAndPlug();
};

void TstModuleSim::readGivesDefaultConfiguration() {
    CModuleSim sim;
    QVERIFY(sim.Start());
    const PortReply r = ReadExchange(sim.DevicePath());
    QVERIFY(r.opened);
    QCOMPARE(r.sent, frame::kRequestSize);
    QVERIFY(IsGoodReply(r));
    QCOMPARE(r.bytes[frame::kOpByte], frame::kOpRead);
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));
    // 11 request bytes in, then 43 reply bytes out, at 9600 bit/s 8N1: about 56 ms.
    QVERIFY2(r.ms >= 54, qPrintable(QString::number(r.ms)));
    QCOMPARE(sim.ReadRequests(), 1);
    QCOMPARE(sim.Writes(), 0);
}

void TstModuleSim::writeIsStoredAndReported() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    const SimPayload sent = OtherPayload(5);
    const PortReply w = WriteExchange(sim.DevicePath(), sent);
    QCOMPARE(w.sent, frame::kWriteSize);
    QVERIFY(IsGoodReply(w));
    QCOMPARE(w.bytes[frame::kOpByte], frame::kOpWrite);
    QCOMPARE(PayloadBytes(w.bytes), Bytes(sent));
    const ConfigFrame f = FrameToWrite(sent);
    QCOMPARE(sim.LastWriteFrame(), Bytes(f.data(), frame::kWriteSize));
    QCOMPARE(Bytes(sim.Payload()), Bytes(sent));

    const PortReply r = ReadExchange(sim.DevicePath());
    QVERIFY(IsGoodReply(r));
    QCOMPARE(PayloadBytes(r.bytes), Bytes(sent));
    QCOMPARE(sim.Writes(), 1);
    QCOMPARE(sim.ReadRequests(), 1);
}

void TstModuleSim::adjustHookShowsInReply() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    // A module that allows no frame gap above 4.
    sim.SetAdjust(
        [](SimPayload& p) { p[P(payload::kFrameGap)] = std::min<BYTE>(p[P(payload::kFrameGap)], 4); });
    const PortReply w = WriteExchange(sim.DevicePath(), OtherPayload(9));
    QVERIFY(IsGoodReply(w));
    QCOMPARE(PayloadBytes(w.bytes), Bytes(OtherPayload(4)));
    QCOMPARE(static_cast<BYTE>(sim.LastWriteFrame().at(payload::kFrameGap)), BYTE{9});
    QCOMPARE(PayloadBytes(ReadExchange(sim.DevicePath()).bytes), Bytes(OtherPayload(4)));
}

void TstModuleSim::exchangesInARow() {
    CModuleSim sim;
    QVERIFY(sim.Start());
    for (BYTE gap = 2; gap <= 6; ++gap) {
        const PortReply w = WriteExchange(sim.DevicePath(), OtherPayload(gap));
        QVERIFY2(IsGoodReply(w), qPrintable(QStringLiteral("write %1: %2 bytes").arg(gap).arg(w.count)));
        // 38 bytes in and 43 out: about 84 ms on the line.
        QVERIFY2(w.ms >= 82, qPrintable(QString::number(w.ms)));
        const PortReply r = ReadExchange(sim.DevicePath());
        QVERIFY2(IsGoodReply(r), qPrintable(QStringLiteral("read %1: %2 bytes").arg(gap).arg(r.count)));
        QCOMPARE(PayloadBytes(r.bytes), Bytes(OtherPayload(gap)));
    }
    QCOMPARE(sim.Writes(), 5);
    QCOMPARE(sim.ReadRequests(), 5);
}

// Several paced modules on one loop, all asked at the same moment: each answers with its own
// configuration, none waits for another's reply to end.
void TstModuleSim::modulesOnOneLoopAnswerAtOnce() {
    constexpr int kModules = 6;
    CSimLoop loop;
    std::vector<std::unique_ptr<CModuleSim>> sims;
    for (int i = 0; i < kModules; ++i) {
        sims.push_back(std::make_unique<CModuleSim>(loop));
        sims.back()->SetPayload(OtherPayload(static_cast<BYTE>(i)));
        QVERIFY(sims.back()->Start());
    }
    // The third module is silent: its wait holds up no one.
    SimFaults silent;
    silent.silent = true;
    sims[2]->SetFaults(silent);

    std::vector<PortReply> replies(kModules);
    std::vector<std::thread> tools;
    for (int i = 0; i < kModules; ++i)
        tools.emplace_back([&, i] {
            replies[i] = i % 2 == 0 ? ReadExchange(sims[i]->DevicePath(), 1)
                                    : WriteExchange(sims[i]->DevicePath(), OtherPayload(BYTE(10 + i)));
        });
    for (std::thread& t : tools)
        t.join();
    for (int i = 0; i < kModules; ++i) {
        const PortReply& r = replies[i];
        if (i == 2) {
            QCOMPARE(r.count, 0);
            continue;
        }
        QVERIFY2(IsGoodReply(r), qPrintable(QStringLiteral("module %1: %2 bytes").arg(i).arg(r.count)));
        const BYTE gap = i % 2 == 0 ? BYTE(i) : BYTE(10 + i);
        QCOMPARE(PayloadBytes(r.bytes), Bytes(OtherPayload(gap)));
        QCOMPARE(Bytes(sims[i]->Payload()), Bytes(OtherPayload(gap)));
    }
    // Stopping one leaves the rest running.
    sims[0]->Stop();
    QVERIFY(IsGoodReply(ReadExchange(sims[3]->DevicePath())));
}

// Whatever comes first, a valid read request that follows it is answered alone.
void TstModuleSim::framing_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("pauseMs");

    ConfigFrame badWrite = FrameToWrite(OtherPayload(7));
    badWrite[frame::kWriteCrcLow] ^= 0x01;
    QByteArray badRead = Bytes(ReadRequest);
    badRead[frame::kRequestSize - 1] = static_cast<char>(badRead.at(frame::kRequestSize - 1) ^ 0x40);
    QTest::newRow("junk and a false start") << QByteArray("\x00\xA5TOSK\x55", 7) << 0;
    QTest::newRow("write frame with bad CRC") << Bytes(badWrite.data(), frame::kWriteSize) << 0;
    QTest::newRow("read request with bad CRC") << badRead << 0;
    // Without the idle drop the request would be taken as the tail of this frame.
    QTest::newRow("stalled partial frame") << Bytes(FrameToWrite(OtherPayload(7)).data(), 20) << 300;
}

void TstModuleSim::framing() {
    QFETCH(QByteArray, before);
    QFETCH(int, pauseMs);
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    CSerialCom com;
    QVERIFY(OpenPort(com, sim.DevicePath()));
    QCOMPARE(com.WriteNow(reinterpret_cast<const BYTE*>(before.constData()), static_cast<int>(before.size())),
             static_cast<int>(before.size()));
    QThread::msleep(static_cast<unsigned long>(pauseMs));
    QCOMPARE(com.WriteNow(ReadRequest.data(), frame::kRequestSize), frame::kRequestSize);
    PortReply r;
    r.count = CollectReply(com, 1000, r.bytes.data());
    com.Close();
    QVERIFY(IsGoodReply(r));
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));
    QCOMPARE(sim.ReadRequests(), 1);
    QCOMPARE(sim.Writes(), 0);
}

void TstModuleSim::silenceEndsAfterOneWindow() {
    CModuleSim sim;
    SimFaults f;
    f.silent = true;
    sim.SetFaults(f);
    QVERIFY(sim.Start());
    const PortReply r = ReadExchange(sim.DevicePath(), 1);
    QCOMPARE(r.count, 0);
    QVERIFY2(r.ms >= 990 && r.ms < 1500, qPrintable(QString::number(r.ms)));
    QCOMPARE(sim.ReadRequests(), 1);
}

void TstModuleSim::zeroSecondsReadsNothing() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    const PortReply r = ReadExchange(sim.DevicePath(), 0);
    QCOMPARE(r.count, 0);
    QVERIFY2(r.ms < 50, qPrintable(QString::number(r.ms)));
}

void TstModuleSim::windowRestartsWithEachByte() {
    // Ten bytes at once, ten more 400 ms later, then nothing.
    CModuleSim sim;
    SimFaults f;
    f.chunkSize = 10;
    f.chunkPauseMs = 400;
    f.cutAfter = 20;
    sim.SetFaults(f);
    QVERIFY(sim.Start());
    const PortReply r = ReadExchange(sim.DevicePath(), 1);
    QCOMPARE(r.count, 20);
    QCOMPARE(Bytes(r.bytes.data(), 20), GoodReplyStart(CModuleSim::DefaultPayload(), 20));
    // One window after the 20th byte (~420 ms), not one after the call.
    QVERIFY2(r.ms >= 1380 && r.ms < 2000, qPrintable(QString::number(r.ms)));
}

void TstModuleSim::extraBytesDoNotLeak_data() {
    QTest::addColumn<bool>("paced");
    // Unpaced, the extra bytes are already in when the tool stops reading;
    // paced, they arrive after it has closed the port.
    QTest::newRow("unpaced") << false;
    QTest::newRow("paced") << true;
}

void TstModuleSim::extraBytesDoNotLeak() {
    QFETCH(bool, paced);
    CModuleSim sim;
    SimFaults f;
    f.extraBytes = 7;
    sim.SetFaults(f);
    QVERIFY(sim.Start(paced));
    for (int i = 0; i < 2; ++i) {
        const PortReply r = ReadExchange(sim.DevicePath(), 1);
        QVERIFY2(IsGoodReply(r), qPrintable(QStringLiteral("read %1: %2 bytes, %3")
                                                .arg(i)
                                                .arg(r.count)
                                                .arg(QString::fromLatin1(Bytes(r.bytes).toHex(' ')))));
        QThread::msleep(30); // the extra bytes are surely sent by now
    }
}

void TstModuleSim::piecesWithShortPausesMakeOneReply() {
    CModuleSim sim;
    SimFaults f;
    f.chunkSize = 15;
    f.chunkPauseMs = 400;
    sim.SetFaults(f);
    QVERIFY(sim.Start());
    const PortReply r = ReadExchange(sim.DevicePath(), 1);
    QVERIFY(IsGoodReply(r));
    QVERIFY2(r.ms >= 800, qPrintable(QString::number(r.ms)));
}

void TstModuleSim::hangUpEndsReadPromptly() {
    CModuleSim sim;
    SimFaults f;
    f.hangupAfter = 10;
    sim.SetFaults(f);
    QVERIFY(sim.Start());
    const QString path = sim.DevicePath();
    // Held to the end: the pty's number then stays taken, so no other program's new pty can
    // appear under this path while it is checked gone.
    const int hold = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(hold >= 0);
    const auto release = qScopeGuard([hold] { ::close(hold); });
    const PortReply r = ReadExchange(path, 3);
    QCOMPARE(r.count, 10);
    QCOMPARE(Bytes(r.bytes.data(), 10), GoodReplyStart(CModuleSim::DefaultPayload(), 10));
    // Well inside the window, and sleeping rather than spinning on the dead port.
    QVERIFY2(r.ms < 700, qPrintable(QString::number(r.ms)));
    QVERIFY2(r.cpuMs < 100, qPrintable(QString::number(r.cpuMs)));
    QVERIFY(!sim.IsRunning());
    QVERIFY(!sim.Start());
    CSerialCom com;
    QVERIFY(!OpenPort(com, path));
}

void TstModuleSim::brokenReplies_data() {
    QTest::addColumn<SimFaults>("faults");
    QTest::addColumn<bool>("magicOk");
    QTest::addColumn<bool>("crcOk");
    QTest::addColumn<bool>("crcOkSwapped");
    SimFaults magic;
    magic.wrongMagic = true;
    SimFaults crc;
    crc.wrongCrc = true;
    SimFaults swapped;
    swapped.swapCrc = true;
    QTest::newRow("wrong magic") << magic << false << true << false;
    QTest::newRow("wrong CRC") << crc << true << false << false;
    QTest::newRow("swapped CRC") << swapped << true << false << true;
}

void TstModuleSim::brokenReplies() {
    QFETCH(SimFaults, faults);
    QFETCH(bool, magicOk);
    QFETCH(bool, crcOk);
    QFETCH(bool, crcOkSwapped);
    CModuleSim sim;
    sim.SetFaults(faults);
    QVERIFY(sim.Start(false));
    PortReply r = ReadExchange(sim.DevicePath(), 1);
    QCOMPARE(r.count, frame::kReplySize);
    QCOMPARE(MatchMagicTail(r.bytes.data()), true); // only the first letter is ever changed
    QCOMPARE(MatchMagic(r.bytes.data()), magicOk);
    QCOMPARE(CrcMatches(r.bytes.data(), frame::kReplyCrcLow), crcOk);
    std::swap(r.bytes[frame::kReplyCrcLow], r.bytes[frame::kReplyCrcLow + 1]);
    QCOMPARE(CrcMatches(r.bytes.data(), frame::kReplyCrcLow), crcOkSwapped);
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));
}

void TstModuleSim::jamKeepsToolWritesIn() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    SimFaults f;
    f.jamInput = true;
    sim.SetFaults(f);
    const ConfigFrame frame = FrameToWrite(OtherPayload(5));
    // Twice: the jam outlasts the tool's flush and close.
    for (int i = 0; i < 2; ++i) {
        CSerialCom com;
        QVERIFY(OpenPort(com, sim.DevicePath()));
        const int sent = std::max(0, com.WriteNow(frame.data(), frame::kWriteSize));
        QVERIFY2(sent < frame::kWriteSize,
                 qPrintable(QStringLiteral("attempt %1: %2 sent").arg(i).arg(sent)));
        com.Close();
    }
    QCOMPARE(sim.Writes(), 0);

    sim.SetFaults(SimFaults{});
    const PortReply w = WriteExchange(sim.DevicePath(), OtherPayload(5));
    QCOMPARE(w.sent, frame::kWriteSize);
    QVERIFY(IsGoodReply(w));
    QCOMPARE(sim.Writes(), 1);
    QCOMPARE(Bytes(sim.Payload()), Bytes(OtherPayload(5)));
}

// Pulled while a write comes in: nothing kept and nothing said, later requests dropped; plugged
// again, a new module that holds the start-up configuration, not what the last one was sent.
void TstModuleSim::unplugAndPlug() {
    CModuleSim sim;
    QVERIFY(sim.Start());
    const SimPayload written = OtherPayload(7);
    QVERIFY(IsGoodReply(WriteExchange(sim.DevicePath(), written)));
    QCOMPARE(sim.Payload(), written);
    sim.SetAdjust([&sim](SimPayload&) { sim.Unplug(); });
    // Nothing comes back; a short window is enough to see that.
    QCOMPARE(WriteExchange(sim.DevicePath(), OtherPayload(9), 1).count, 0);
    QVERIFY(!sim.IsPlugged());
    QCOMPARE(sim.Payload(), written);
    sim.SetAdjust({});
    QCOMPARE(ReadExchange(sim.DevicePath(), 1).count, 0);

    sim.Plug();
    const PortReply r = ReadExchange(sim.DevicePath());
    QVERIFY(IsGoodReply(r));
    QCOMPARE(PayloadBytes(r.bytes), Bytes(CModuleSim::DefaultPayload()));
}

QTEST_GUILESS_MAIN(TstModuleSim)
#include "tst_module_sim.moc"
