// The simulator's protocol part without a pseudo-terminal: what it takes from its input and what
// it answers.
#include "PortExchange.h"
#include "SimProtocol.h"

#include <QtTest>

namespace {

std::vector<BYTE> Request() {
    return {ReadRequest.begin(), ReadRequest.end()};
}

// ConfigFrame has room for a 43-byte reply, while a write frame takes 38, so the unused tail is
// left out.
std::vector<BYTE> Write(const SimPayload& payload) {
    const ConfigFrame f = FrameToWrite(payload);
    return {f.begin(), f.begin() + frame::kWriteSize};
}

// The left side is taken by value, so the caller's vector stays as it was.
std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the byte vectors through QVariant.
Q_DECLARE_METATYPE(std::vector<BYTE>)

class TstSimProtocol : public QObject {
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void writeCarriesPayload();
    void replies_data();
    void replies();
};

void TstSimProtocol::scan_data() {
    // The count column is the number of bytes the scan settles at the front of the input, either
    // to drop or to take as a frame. It is 0 while more input is needed.
    QTest::addColumn<std::vector<BYTE>>("in");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");

    std::vector<BYTE> badCrc = Request();
    badCrc[frame::kRequestSize - 1] ^= 0x01;
    // The checksum is not redone after this change, yet the row expects UnknownOp, so the
    // operation has to be judged before the checksum.
    std::vector<BYTE> unknownOp = Request();
    unknownOp[frame::kOpByte] = 0x07;
    const std::vector<BYTE> write = Write(SimDefaultPayload());
    const std::vector<BYTE> request = Request();

    QTest::newRow("empty") << std::vector<BYTE>{} << int(SimScan::NeedMore) << 0;
    QTest::newRow("magic so far") << std::vector<BYTE>{'T', 'O', 'S'} << int(SimScan::NeedMore) << 0;
    // A request is 11 bytes long, so this one is a single byte short.
    QTest::newRow("head without its end")
        << std::vector<BYTE>(request.begin(), request.begin() + 10) << int(SimScan::NeedMore) << 0;
    QTest::newRow("write half in") << std::vector<BYTE>(write.begin(), write.begin() + 20)
                                   << int(SimScan::NeedMore) << 0;
    // Junk ends where a frame could start; a false start is junk too.
    QTest::newRow("junk before a request")
        << std::vector<BYTE>{0x00, 0x54} + Request() << int(SimScan::Junk) << 2;
    QTest::newRow("false start") << std::vector<BYTE>{'T', 'X'} + Request() << int(SimScan::Junk) << 2;
    // For an unknown operation or a bad checksum only one byte is given up, not a frame's length.
    // The next scan starts at the second byte and can still find a real frame that begins inside
    // the damaged one.
    QTest::newRow("unknown operation") << unknownOp << int(SimScan::UnknownOp) << 1;
    QTest::newRow("bad checksum") << badCrc << int(SimScan::BadCrc) << 1;
    // Two requests are in, but the count covers just the first; the second stays for the next
    // scan.
    QTest::newRow("read request") << Request() + Request() << int(SimScan::Request) << frame::kRequestSize;
    QTest::newRow("write frame") << write << int(SimScan::Request) << frame::kWriteSize;
}

void TstSimProtocol::scan() {
    QFETCH(std::vector<BYTE>, in);
    QFETCH(int, kind);
    QFETCH(int, count);
    const SimScan s = ScanInput(in);
    QCOMPARE(int(s.kind), kind);
    QCOMPARE(int(s.count), count);
}

void TstSimProtocol::writeCarriesPayload() {
    SimPayload payload{};
    // The values fall from 0xF0 to 0xD6 over the 27 bytes. No two are equal, so a payload that is
    // shifted or reordered cannot pass.
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<BYTE>(0xF0 - i);
    const std::vector<BYTE> write = Write(payload);
    QCOMPARE(ScanInput(write).op, frame::kOpWrite);
    QCOMPARE(WrittenPayload(write), payload);
    // Its reply carries the same payload back.
    const std::vector<BYTE> reply = BuildSimReply(frame::kOpWrite, payload, {});
    QVERIFY(std::equal(payload.begin(), payload.end(), reply.begin() + frame::kPayloadFirst));
}

void TstSimProtocol::replies_data() {
    // The fault number selects the one fault that replies() switches on, with 0 for none. The
    // swappedCrc column tells whether the checksum fits once its two bytes are exchanged.
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("magic");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("swappedCrc");

    QTest::newRow("well-behaved") << 0 << frame::kReplySize << true << true << false;
    QTest::newRow("wrong magic") << 1 << frame::kReplySize << false << true << false;
    QTest::newRow("wrong CRC") << 2 << frame::kReplySize << true << false << false;
    QTest::newRow("swapped CRC") << 3 << frame::kReplySize << true << false << true;
    // The extra bytes follow the 43 of the reply, giving 48. The checksum keeps its place, so it
    // still matches.
    QTest::newRow("extra bytes") << 4 << frame::kReplySize + 5 << true << true << false;
    // Twenty bytes include the magic but end before the checksum, so crc is false here because
    // there is none to check.
    QTest::newRow("cut") << 5 << 20 << true << false << false;
}

void TstSimProtocol::replies() {
    QFETCH(int, fault);
    QFETCH(int, size);
    QFETCH(bool, magic);
    QFETCH(bool, crc);
    QFETCH(bool, swappedCrc);
    SimFaults faults;
    faults.wrongMagic = fault == 1;
    faults.wrongCrc = fault == 2;
    faults.swapCrc = fault == 3;
    faults.extraBytes = fault == 4 ? 5 : 0;
    // -1 leaves the reply uncut.
    faults.cutAfter = fault == 5 ? 20 : -1;

    const SimPayload payload = SimDefaultPayload();
    std::vector<BYTE> r = BuildSimReply(frame::kOpRead, payload, faults);
    QCOMPARE(int(r.size()), size);
    QCOMPARE(MatchMagic(r.data()), magic);
    QCOMPARE(r[frame::kOpByte], frame::kOpRead);
    // Guards the reads at fixed offsets: in the cut row the vector ends at 20 bytes, and both the
    // checksum and the payload comparison would read past it.
    const bool whole = int(r.size()) >= frame::kReplySize;
    QCOMPARE(whole && CrcMatches(r.data(), frame::kReplyCrcLow), crc);
    if (swappedCrc) {
        std::swap(r[frame::kReplyCrcLow], r[frame::kReplyCrcLow + 1]);
        QVERIFY(CrcMatches(r.data(), frame::kReplyCrcLow));
    }
    if (whole && fault != 3)
        QVERIFY(std::equal(payload.begin(), payload.end(), r.begin() + frame::kPayloadFirst));
}

// These tests call plain functions and need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TstSimProtocol)
#include "tst_sim_protocol.moc"
