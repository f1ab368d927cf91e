// The configuration value: field map, lossless decode and encode, equality, payload hex text.
#include "ModuleConfig.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Copies n bytes into a QByteArray, which QCOMPARE can compare and print when they differ. The
// caller must keep n within the buffer behind p.
QByteArray Bytes(const BYTE* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// A reply as the module sends it: any head and extra bytes, the checksum in place.
ConfigFrame RandomReply(QRandomGenerator& rng) {
    ConfigFrame f{};
    for (BYTE& b : f)
        b = static_cast<BYTE>(rng.bounded(256));
    // Stops at six so the literal's terminating zero is not copied. Bytes 6 to 8 stay random, so
    // the tests that decode a reply do not depend on them.
    for (int i = 0; i < 6; ++i)
        f[static_cast<std::size_t>(i)] = static_cast<BYTE>("TOSKEV"[i]);
    // Must come last: the random fill and the head would otherwise change bytes after the checksum
    // was taken, or overwrite it.
    PlaceCrc(f.data(), 41);
    return f;
}

} // namespace

class TstModuleConfig : public QObject {
    Q_OBJECT
private slots:
    void fieldsSitAtTheirOffsets();
    void decodeEncodeIsLossless();
    void writeFrame();
    void writeTemplate();
    void equality();
    void hexText();
    void hexTextErrors_data();
    void hexTextErrors();
};

// Byte n of the payload holds n + 1, so each field shows where it was read from.
void TstModuleConfig::fieldsSitAtTheirOffsets() {
    ConfigFrame f{};
    // Index i holds the value i, so a decoded field equals its own frame offset: btr0 must read 14
    // and gap 27.
    for (int i = 9; i <= 35; ++i)
        f[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
    const ModuleConfig c = ModuleConfig::FromFrame(f.data());
    const std::pair<int, int> fields[] = {
        {c.baudCode, 9},  {c.dataBits, 10}, {c.stopBits, 11},       {c.parity, 12},      {c.flowControl, 13},
        {c.btr0, 14},     {c.btr1, 15},     {c.filterMode, 16},     {c.acr[0], 17},      {c.acr[3], 20},
        {c.amr[0], 21},   {c.amr[3], 24},   {c.conversionMode, 25}, {c.direction, 26},   {c.gap, 27},
        {c.idOffset, 28}, {c.idLength, 29}, {c.forwardFlags, 30},   {c.frameFormat, 31}, {c.txId[0], 32},
        {c.txId[3], 35},
    };
    for (const auto& [value, offset] : fields)
        QCOMPARE(value, offset);
    // The table samples only the ends of the four-byte arrays; these lines check the inner bytes
    // and their order. Offsets 17 to 20 are 0x11 to 0x14.
    QCOMPARE(Bytes(c.acr.data(), 4), QByteArray::fromHex("11121314"));
    QCOMPARE(Bytes(c.amr.data(), 4), QByteArray::fromHex("15161718"));
    QCOMPARE(Bytes(c.txId.data(), 4), QByteArray::fromHex("20212223"));
}

// Whatever a reply holds in bytes 9..35, even values no list knows, goes out again unchanged.
void TstModuleConfig::decodeEncodeIsLossless() {
    // A fixed seed gives the same 2000 replies on each run, so a failure can be repeated.
    QRandomGenerator rng(0x9C0F);
    for (int i = 0; i < 2000; ++i) {
        const ConfigFrame reply = RandomReply(rng);
        const ModuleConfig c = ModuleConfig::FromFrame(reply.data());
        const WriteFrame out = c.EncodeWriteFrame();
        // Only the 27 payload bytes can match: the reply's head is partly random, while the write
        // frame gets its own head and checksum.
        QCOMPARE(Bytes(out.data() + 9, 27), Bytes(reply.data() + 9, 27));
        QCOMPARE(ModuleConfig::FromPayload(c.ToPayload()), c);

        ConfigFrame buffer{};
        // The 0xA5 filler shows any write outside the payload. StoreInto may change 27 bytes from
        // index 9; the 9 before and the 7 after must keep the filler.
        buffer.fill(0xA5);
        c.StoreInto(buffer.data());
        QCOMPARE(Bytes(buffer.data() + 9, 27), Bytes(reply.data() + 9, 27));
        QCOMPARE(Bytes(buffer.data(), 9), QByteArray(9, '\xA5'));
        QCOMPARE(Bytes(buffer.data() + 36, 7), QByteArray(7, '\xA5'));
    }
}

void TstModuleConfig::writeFrame() {
    const WriteFrame f = ModuleConfig{}.EncodeWriteFrame();
    // The length is given because the literal holds a zero byte, which would otherwise end the
    // string after seven characters. Index 7 is the operation: 0 here, 1 in the read request.
    QCOMPARE(Bytes(f.data(), 9), QByteArray("TOSKEV\x11\x00\x10", 9));
    // The checksum starts from 0, covers bytes 0 to 35 and is stored low byte first: 0x1234 would
    // put 0x34 at index 36 and 0x12 at 37.
    std::uint16_t crc = 0;
    QVERIFY(CalcCrc16(crc, f.data(), 36));
    QCOMPARE(int(f[36]), crc & 0xFF);
    QCOMPARE(int(f[37]), crc >> 8);
    // The read request carries the same head but for the operation.
    QCOMPARE(Bytes(ReadRequest.data(), 9), QByteArray("TOSKEV\x11\x01\x10", 9));
}

// The template bytes that can reach the module, as a default configuration encodes them.
void TstModuleConfig::writeTemplate() {
    const WriteFrame t = ModuleConfig{}.EncodeWriteFrame();
    const std::pair<int, int> reaching[] = {{10, 0x08}, {11, 0x01}, {13, 0x00}, {19, 0x00}, {20, 0x00},
                                            {27, 0x02}, {28, 0x00}, {29, 0x01}, {34, 0xFF}, {35, 0xFF}};
    for (auto [offset, value] : reaching)
        QCOMPARE(int(t[static_cast<std::size_t>(offset)]), value);
}

void TstModuleConfig::equality() {
    const ModuleConfig a;
    // Flips the lowest bit of one payload byte per pass. A byte that decoding drops or the
    // comparison ignores would leave the values equal and fail, and the message gives its frame
    // offset: i = 5 reports 14, btr0.
    for (int i = 0; i < 27; ++i) {
        Payload p = a.ToPayload();
        p[static_cast<std::size_t>(i)] ^= 0x01;
        QVERIFY2(ModuleConfig::FromPayload(p) != a, qPrintable(QString::number(i + 9)));
    }
    // Shows that the round trip alone changes nothing, so the differences above come from the
    // flipped bit.
    QCOMPARE(ModuleConfig::FromPayload(a.ToPayload()), a);
}

void TstModuleConfig::hexText() {
    ModuleConfig c;
    c.btr0 = 0xAB;
    c.txId = {0x0F, 0xF0, 0x00, 0xFF};
    const QString text = c.PayloadHex();
    // Groups follow frame order from offset 9, so btr0 at offset 14 is the sixth group and txId
    // fills the last four.
    QCOMPARE(text, QStringLiteral("04 08 01 00 00 AB 7A 08 00 00 00 00 00 1F FF FF 00 03 02 00 01 00 00 "
                                  "0F F0 00 FF"));
    QCOMPARE(ModuleConfig::FromPayloadHex(text), std::optional<ModuleConfig>(c));
    QCOMPARE(ModuleConfig::FromPayloadHex(text.toLower()), std::optional<ModuleConfig>(c));
}

void TstModuleConfig::hexTextErrors_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // The valid text is 27 pairs and 26 spaces, 80 characters. Columns count from 1, so byte n
    // starts at column 3n - 2: byte 2 at column 4, its separator at 3, and surplus text at 81.
    const QString good = ModuleConfig{}.PayloadHex();
    QTest::newRow("empty") << ""
                           << "payload is empty, expected 27 bytes";
    QTest::newRow("26 bytes") << good.left(good.size() - 3) << "payload has 26 bytes, expected 27";
    QTest::newRow("28 bytes") << good + " 00"
                              << "payload: unexpected text at column 81 after 27 bytes";
    QTest::newRow("trailing space") << good + " "
                                    << "payload: unexpected text at column 81 after 27 bytes";
    QTest::newRow("leading space") << " " + good << "payload: byte 1 at column 1 is not two hex digits";
    // The first space is taken as the separator, so the second lands on column 4, where a digit is
    // due.
    QTest::newRow("two spaces") << QString(good).replace(2, 1, "  ")
                                << "payload: byte 2 at column 4 is not two hex digits";
    QTest::newRow("no space") << QString(good).remove(2, 1)
                              << "payload: expected one space before byte 2 at column 3";
    QTest::newRow("one digit") << QString(good).remove(3, 1)
                               << "payload: byte 2 at column 4 is not two hex digits";
    QTest::newRow("not hex") << QString(good).replace(3, 2, "G0")
                             << "payload: byte 2 at column 4 is not two hex digits";
    QTest::newRow("comma") << QString(good).replace(2, 1, ",")
                           << "payload: expected one space before byte 2 at column 3";
    QTest::newRow("tab") << QString(good).replace(2, 1, "\t")
                         << "payload: expected one space before byte 2 at column 3";
    // Leaves 26 pairs, each followed by a space. That gets its own message instead of the byte
    // count of the "26 bytes" row.
    QTest::newRow("ends in a space") << good.left(good.size() - 2)
                                     << "payload: byte 27 is missing after a trailing space";
}

void TstModuleConfig::hexTextErrors() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    // The preset text makes the comparison fail if a rejected payload leaves the error string
    // unwritten.
    QString got = QStringLiteral("untouched");
    QVERIFY(!ModuleConfig::FromPayloadHex(text, &got));
    QCOMPARE(got, error);
}

QTEST_GUILESS_MAIN(TstModuleConfig)
#include "tst_module_config.moc"
