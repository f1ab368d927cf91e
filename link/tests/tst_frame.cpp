// Checksum, fixed frames, the message table and the port ordering rule.
#include "Exchange.h"
#include "Frame.h"
#include "PortList.h"

#include <QtTest>

// Compares the checksum, the frame checks, the port name order and the port list with values known
// beforehand. QtTest runs a slot once for each row its `_data` partner lays out, so most cases are
// added as a row and not as code. The reply test builds a good frame, damages it as its row says
// and asks each check in turn. No slot leaves state in this class; the port list slot alone
// depends on its order of calls, since it lists before it prefetches.
class TstFrame : public QObject {
    Q_OBJECT
private slots:
    void crcTable_data();
    void crcTable();
    void crcNullAndEmpty();
    void readRequestIsFixed();
    void replyChecks_data();
    void replyChecks();
    void magicTailIgnoresFirstByte();
    void naturalOrder_data();
    void naturalOrder();
    void prefetchedPortListIsTheSame();
};

void TstFrame::crcTable_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check value") << QByteArray("123456789") << 0x4B37;
    // An empty QByteArray still gives a non-null pointer, so this row tests a length of zero and
    // not the refusal of null.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << 0x40BF;
    QTest::newRow("read head") << QByteArray("TOSKEV\x11\x01\x10", 9) << -1; // checked against ReadRequest
}

void TstFrame::crcTable() {
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    std::uint16_t result = 0;
    QVERIFY(
        CalcCrc16(result, reinterpret_cast<const BYTE*>(data.constData()), static_cast<int>(data.size())));
    // A negative value marks the row whose checksum is read from the request itself, low byte
    // first: bytes 0x37, 0x4B would give 0x4B37.
    if (crc >= 0)
        QCOMPARE(int(result), crc);
    else
        QCOMPARE(int(result), ReadRequest[9] | (ReadRequest[10] << 8));
}

void TstFrame::crcNullAndEmpty() {
    std::uint16_t result = 0x1234;
    // Null is refused and the result left alone, which the odd start value shows. A negative
    // length with a valid pointer counts as empty instead, and gives the start value 0xFFFF.
    QVERIFY(!CalcCrc16(result, nullptr, 5));
    QCOMPARE(int(result), 0x1234);
    const BYTE one = 0x55;
    QVERIFY(CalcCrc16(result, &one, -3));
    QCOMPARE(int(result), 0xFFFF);

    // The check value travels low byte first.
    QByteArray digits("123456789\0\0", 11);
    // The 9 is both the number of bytes summed and the index of the first checksum byte, so the
    // buffer needs two more bytes after the data.
    PlaceCrc(reinterpret_cast<BYTE*>(digits.data()), 9);
    QCOMPARE(BYTE(digits[9]), BYTE(0x37));
    QCOMPARE(BYTE(digits[10]), BYTE(0x4B));
}

void TstFrame::readRequestIsFixed() {
    const QByteArray expected("TOSKEV\x11\x01\x10", 9);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(ReadRequest.data()), 9), expected);
    QVERIFY(CrcMatches(ReadRequest.data(), 9));
}

void TstFrame::replyChecks_data() {
    QTest::addColumn<int>("mutation");
    QTest::addColumn<bool>("magicOk");
    QTest::addColumn<bool>("crcOk");
    QTest::newRow("good") << 0 << true << true;
    QTest::newRow("first letter") << 1 << false << false;
    QTest::newRow("sixth letter") << 2 << false << false;
    QTest::newRow("crc swapped") << 3 << true << false;
    QTest::newRow("head and extra bytes") << 4 << true << true;
}

void TstFrame::replyChecks() {
    QFETCH(int, mutation);
    QFETCH(bool, magicOk);
    QFETCH(bool, crcOk);
    ConfigFrame reply{};
    for (int i = 0; i < 6; ++i)
        reply[static_cast<std::size_t>(i)] = frame::kMagic[static_cast<std::size_t>(i)];
    // The cast keeps the low byte only: 36 gives 252, 37 gives 259 and so 3.
    for (int i = 9; i < 41; ++i)
        reply[static_cast<std::size_t>(i)] = static_cast<BYTE>(i * 7);
    // Changed before the checksum is placed, so the frame stays valid: none of these bytes belongs
    // to the magic. The other mutations come after it and so break the checksum too.
    if (mutation == 4) {
        reply[6] = 0xAA;
        reply[7] = 0xBB;
        reply[8] = 0xCC;
        reply[38] = 0xDD;
    }
    PlaceCrc(reply.data(), frame::kReplyCrcLow);
    if (mutation == 1)
        reply[0] = 't';
    if (mutation == 2)
        reply[5] = 'W';
    if (mutation == 3)
        std::swap(reply[41], reply[42]);
    QCOMPARE(MatchMagic(reply.data()), magicOk);
    QCOMPARE(CrcMatches(reply.data(), frame::kReplyCrcLow), crcOk);
    // The checks run in the order count, magic, checksum.
    QCOMPARE(CheckReply(frame::kReplySize, reply.data()),
             !magicOk ? Cause::BadMagic : !crcOk ? Cause::BadCrc : Cause::Ok);
    // The count is judged first, so these two results hold in the rows with a damaged frame as
    // well.
    QCOMPARE(CheckReply(frame::kReplySize - 1, reply.data()), Cause::ShortReply);
    QCOMPARE(CheckReply(0, reply.data()), Cause::NoReply);
}

void TstFrame::magicTailIgnoresFirstByte() {
    const BYTE f[] = {'X', 'O', 'S', 'K', 'E', 'V'};
    QVERIFY(MatchMagicTail(f));
    QVERIFY(!MatchMagic(f));
}

void TstFrame::naturalOrder_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("numbers by value")
        << QStringList{"ttyS10", "ttyS2", "ttyS1"} << QStringList{"ttyS1", "ttyS2", "ttyS10"};
    QTest::newRow("kinds by name") << QStringList{"ttyUSB0", "ttyACM1", "ttyS0", "ttyACM0"}
                                   << QStringList{"ttyACM0", "ttyACM1", "ttyS0", "ttyUSB0"};
    // The long number does not fit in 64 bits, so digits cannot be compared by converting them.
    // Leading zeros do not count: 010 is ten and follows 9.
    QTest::newRow("leading zeros and long runs") << QStringList{"tty99999999999999999999", "tty010", "tty9"}
                                                 << QStringList{"tty9", "tty010", "tty99999999999999999999"};
    QTest::newRow("prefix first") << QStringList{"ttyS1a", "ttyS1"} << QStringList{"ttyS1", "ttyS1a"};
}

void TstFrame::naturalOrder() {
    QFETCH(QStringList, input);
    QFETCH(QStringList, sorted);
    std::sort(input.begin(), input.end(), NaturalLess);
    QCOMPARE(input, sorted);
}

namespace {
// One string per port, so that a failed comparison prints the rows that differ.
QStringList Rows(const QList<PortEntry>& ports) {
    QStringList rows;
    for (const PortEntry& p : ports)
        rows << p.text + u'|' + p.path + u'|' + p.tooltip;
    return rows;
}
} // namespace

void TstFrame::prefetchedPortListIsTheSame() {
    const QStringList extra{QStringLiteral("/dev/pts/7"), QStringLiteral("/dev/serial/by-id/b")};
    // Taken before the prefetch, as the reference for both later calls. The ports of the machine
    // must not change in between.
    const QStringList listed = Rows(ListSerialPorts(extra));
    // The worker's list is taken once, with the extras after it; later calls list afresh.
    PrefetchSerialPorts();
    QCOMPARE(Rows(ListSerialPorts(extra)), listed);
    QCOMPARE(Rows(ListSerialPorts(extra)), listed);
    QCOMPARE(listed.mid(listed.size() - 2),
             QStringList({"/dev/pts/7|/dev/pts/7|/dev/pts/7",
                          "/dev/serial/by-id/b|/dev/serial/by-id/b|/dev/serial/by-id/b"}));
}

QTEST_GUILESS_MAIN(TstFrame)
#include "tst_frame.moc"
