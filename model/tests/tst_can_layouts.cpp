// The five register layouts both ways, the clear-box masks, the mask test and the BTR match.
#include "CanRegisters.h"
#include "Choices.h"

#include <QRandomGenerator>
#include <QtTest>

using can::Layout;
// Makes the enum known to QMetaType, which the typed columns behind addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(can::Layout)

namespace {

// Copies the bytes, so the result stays valid when the register buffer changes, and a failed
// comparison can print them.
QByteArray Bytes(const BYTE* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// The hex field regroups a plain digit string into two-digit groups.
QString Regroup(const QString& digits) {
    // The last group may be shorter if the digit count is odd, but the callers here pass two
    // digits per byte: "01234567" becomes "01 23 45 67".
    QStringList groups;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        groups << digits.mid(i, 2);
    return groups.join(u' ');
}

// loadAfterStore loops over this list, so a layout missing here gets no round-trip check.
const Layout kAllLayouts[] = {Layout::StandardId, Layout::StandardMask, Layout::ExtendedId,
                              Layout::ExtendedMask, Layout::Plain16};

// Gives the value bits that survive a store: 11 for the standard layouts, 29 for the extended ones
// and 16 for the plain one. The switch has no default, which lets a compiler warn about an
// enumerator that is not handled; Plain16 leaves it and takes the final return.
std::uint32_t FieldBits(Layout layout) {
    switch (layout) {
    case Layout::StandardId:
    case Layout::StandardMask:
        return 0x7FFu;
    case Layout::ExtendedId:
    case Layout::ExtendedMask:
        return 0x1FFFFFFFu;
    case Layout::Plain16:
        break;
    }
    return 0xFFFFu;
}

// The window's bit-rate list, item data in list order.
QList<int> BitRateItems() {
    // The order must stay that of the list, because findBtrEntry_data expects positions in it,
    // such as 9 for 125k.
    QList<int> items;
    for (const Choice& c : choices::CanBitRates().Items())
        items << c.data;
    return items;
}
const QList<int> kBitRateItems = BitRateItems();

} // namespace

// The store and load rows pin down known bytes in one direction at a time, and loadAfterStore then
// joins both directions with the text parser over many values. The last two tests cover choosing a
// mask for an unchecked box and finding a register pair in the bit-rate list.
class TstCanLayouts : public QObject {
    Q_OBJECT
private slots:
    void store_data();
    void store();
    void load_data();
    void load();
    void loadAfterStore();
    void clearBoxMask_data();
    void clearBoxMask();
    void findBtrEntry_data();
    void findBtrEntry();
};

void TstCanLayouts::store_data() {
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QByteArray>("bytes");
    // The 11 bits sit at the top of the two bytes: 0x0123 << 5 is 0x2460.
    QTest::newRow("std id") << Layout::StandardId << 0x0123u << QByteArray::fromHex("2460");
    QTest::newRow("std id, bit 11 lost") << Layout::StandardId << 0x0FFFu << QByteArray::fromHex("FFE0");
    QTest::newRow("std id, high bits lost")
        << Layout::StandardId << 0xFFFFFFFFu << QByteArray::fromHex("FFE0");
    // Mask layouts also set the unused low bits: 0x01FF << 5 is 0x3FE0, and with 0x1F added it is
    // 0x3FFF.
    QTest::newRow("std mask, dual default") << Layout::StandardMask << 0x01FFu << QByteArray::fromHex("3FFF");
    QTest::newRow("std mask") << Layout::StandardMask << 0x07F0u << QByteArray::fromHex("FE1F");
    QTest::newRow("std mask zero") << Layout::StandardMask << 0u << QByteArray::fromHex("001F");
    // The 29 bits sit at the top of four bytes, high byte first: 0x12345678 << 3 is 0x91A2B3C0.
    QTest::newRow("ext id") << Layout::ExtendedId << 0x12345678u << QByteArray::fromHex("91A2B3C0");
    QTest::newRow("ext id, bits above 28 lost")
        << Layout::ExtendedId << 0xFFFFFFFFu << QByteArray::fromHex("FFFFFFF8");
    QTest::newRow("ext mask") << Layout::ExtendedMask << 0xFFu << QByteArray::fromHex("000007FF");
    QTest::newRow("ext mask zero") << Layout::ExtendedMask << 0u << QByteArray::fromHex("00000007");
    // The top three bits fall out of the 32-bit shift by 3, so just the filler bits 0x07 remain.
    QTest::newRow("ext mask, only lost bits")
        << Layout::ExtendedMask << 0xE0000000u << QByteArray::fromHex("00000007");
    QTest::newRow("plain") << Layout::Plain16 << 0xABCDu << QByteArray::fromHex("ABCD");
    QTest::newRow("plain, high half lost") << Layout::Plain16 << 0x1234ABCDu << QByteArray::fromHex("ABCD");
}

void TstCanLayouts::store() {
    QFETCH(Layout, layout);
    QFETCH(uint, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(can::ByteCount(layout), int(bytes.size()));
    // One guard byte stands before the register, and at least one after it even when the layout
    // takes four bytes.
    BYTE buf[6] = {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    can::Store(layout, value, buf + 1);
    QCOMPARE(Bytes(buf + 1, int(bytes.size())), bytes);
    // Neighbouring bytes belong to other registers.
    QCOMPARE(buf[0], BYTE{0x5A});
    // The guard tail starts right behind the register. It is 3 bytes long for a two-byte layout
    // and 1 byte for a four-byte one.
    QCOMPARE(Bytes(buf + 1 + bytes.size(), 5 - int(bytes.size())), QByteArray(5 - bytes.size(), '\x5A'));
}

void TstCanLayouts::load_data() {
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("std id") << Layout::StandardId << QByteArray::fromHex("2460") << "0123";
    QTest::newRow("std id, top") << Layout::StandardId << QByteArray::fromHex("FFE0") << "07FF";
    QTest::newRow("std id, low bits dropped") << Layout::StandardId << QByteArray::fromHex("FFFF") << "07FF";
    // 0x8000 >> 5 must give 0x0400. A shift that carried the sign along would show FC00.
    QTest::newRow("std id, logical shift") << Layout::StandardId << QByteArray::fromHex("8000") << "0400";
    QTest::newRow("std clear-box mask") << Layout::StandardMask << QByteArray::fromHex("001F") << "0000";
    QTest::newRow("std mask") << Layout::StandardMask << QByteArray::fromHex("3FFF") << "01FF";
    QTest::newRow("ext id") << Layout::ExtendedId << QByteArray::fromHex("91A2B3C0") << "12345678";
    QTest::newRow("ext id, top") << Layout::ExtendedId << QByteArray::fromHex("FFFFFFF8") << "1FFFFFFF";
    QTest::newRow("ext id, low bits dropped")
        << Layout::ExtendedId << QByteArray::fromHex("FFFFFFFF") << "1FFFFFFF";
    // The same sign check on 32 bits: 0x80000000 >> 3 is 0x10000000, not 0xF0000000.
    QTest::newRow("ext id, logical shift")
        << Layout::ExtendedId << QByteArray::fromHex("80000000") << "10000000";
    QTest::newRow("ext mask") << Layout::ExtendedMask << QByteArray::fromHex("000007FF") << "000000FF";
    QTest::newRow("plain") << Layout::Plain16 << QByteArray::fromHex("abcd") << "ABCD";
    QTest::newRow("plain zero") << Layout::Plain16 << QByteArray::fromHex("0000") << "0000";
}

void TstCanLayouts::load() {
    QFETCH(Layout, layout);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // Trailing bytes that a too-wide read would pull in.
    const QByteArray buf = bytes + QByteArray::fromHex("FFFF");
    const std::uint32_t value = can::Load(layout, reinterpret_cast<const BYTE*>(buf.constData()));
    // The text is two digits per byte with leading zeros, so the width is checked along with the
    // value. arg() writes lower-case hex, hence toUpper().
    QCOMPARE(QStringLiteral("%1").arg(value, 2 * can::ByteCount(layout), 16, QLatin1Char('0')).toUpper(), text);
}

// Storing what a load showed gives back the same register bytes, and the shown value is the
// stored one less the bits that do not fit.
void TstCanLayouts::loadAfterStore() {
    // The fixed seed gives the same values in every run, so a failure can be repeated.
    QRandomGenerator rng(0x7011);
    // Edges of the three field widths: the highest value that fits and the first one that does
    // not, plus the extremes of 32 bits.
    QList<std::uint32_t> values{0u,       1u,          0x7FFu,      0x800u,      0xFFFFu,
                                0x10000u, 0x1FFFFFFFu, 0x20000000u, 0x80000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 20000; ++i)
        values << rng.generate();
    for (const Layout layout : kAllLayouts) {
        for (const std::uint32_t v : values) {
            // Zeroed because a two-byte layout leaves the other two bytes alone, yet the
            // comparison below covers all four.
            BYTE stored[4] = {};
            can::Store(layout, v, stored);
            const std::uint32_t shown = can::Load(layout, stored);
            QCOMPARE(shown, v & FieldBits(layout));
            const QString text = QStringLiteral("%1").arg(shown, 2 * can::ByteCount(layout), 16, QLatin1Char('0'));
            BYTE again[4] = {};
            // The text takes the same way as typed input: split into groups, checked against the
            // byte count of the layout, then stored.
            QVERIFY(can::StoreField(layout, can::ReadGroups(Regroup(text)), again));
            QCOMPARE(Bytes(again, 4), Bytes(stored, 4));
        }
    }
}

void TstCanLayouts::clearBoxMask_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("amr");
    // A single standard filter masks with the first two bytes; the other two are filled with FF.
    QTest::newRow("single, standard") << 0x08 << 0x00 << QByteArray::fromHex("001FFFFF");
    QTest::newRow("single, extended") << 0x08 << 0x80 << QByteArray::fromHex("00000007");
    QTest::newRow("dual, standard") << 0x00 << 0x00 << QByteArray::fromHex("001F001F");
    QTest::newRow("dual, extended") << 0x00 << 0x80 << QByteArray::fromHex("00000000");
    // Mode 0x05 and format 0x40 match no list entry and must give the same mask as dual and
    // standard.
    QTest::newRow("other bytes: dual, standard") << 0x05 << 0x40 << QByteArray::fromHex("001F001F");
}

void TstCanLayouts::clearBoxMask() {
    QFETCH(int, mode);
    QFETCH(int, format);
    QFETCH(QByteArray, amr);
    const std::array<BYTE, 4> mask = can::ClearBoxMask(BYTE(mode), BYTE(format));
    QCOMPARE(Bytes(mask.data(), 4), amr);
}

void TstCanLayouts::findBtrEntry_data() {
    QTest::addColumn<QList<int>>("items");
    QTest::addColumn<int>("btr0");
    QTest::addColumn<int>("btr1");
    QTest::addColumn<int>("index");
    // BTR0 is the high byte of the item data, so 03 and 1C look for 0x031C. The swapped row below
    // looks for 0x1C03 and finds nothing.
    QTest::newRow("125") << kBitRateItems << 0x03 << 0x1C << 9;
    QTest::newRow("first entry") << kBitRateItems << 0xBF << 0xFF << 0;
    QTest::newRow("1000") << kBitRateItems << 0x00 << 0x14 << 16;
    QTest::newRow("no entry") << kBitRateItems << 0x01 << 0x1C << -1;
    QTest::newRow("swapped pair") << kBitRateItems << 0x1C << 0x03 << -1;
    // The custom entry has negative item data, but the comparison covers its low 16 bits, which
    // are FFFF.
    QTest::newRow("FF FF is the custom entry") << kBitRateItems << 0xFF << 0xFF << 17;
    QTest::newRow("first of equal entries") << QList<int>{0x11, 0x0014, 0x0014} << 0x00 << 0x14 << 1;
    // 0x7F031C cut to 16 bits is 0x031C, so the entry matches.
    QTest::newRow("bits above 16 ignored") << QList<int>{0x7F031C} << 0x03 << 0x1C << 0;
    QTest::newRow("empty list") << QList<int>{} << 0x03 << 0x1C << -1;
}

void TstCanLayouts::findBtrEntry() {
    QFETCH(QList<int>, items);
    QFETCH(int, btr0);
    QFETCH(int, btr1);
    QFETCH(int, index);
    QCOMPARE(can::FindBtrEntry(BYTE(btr0), BYTE(btr1), items), index);
}

QTEST_GUILESS_MAIN(TstCanLayouts)
#include "tst_can_layouts.moc"
