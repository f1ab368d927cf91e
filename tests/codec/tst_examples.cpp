// The CAN page's store and load, composed from the register rules the way the page does it,
// checked against known frames and back again.
#include "CanCodec.h"
#include "Frame.h"

#include <QtTest>

using can::Layout;

namespace {

// Position is the meaning here: an item's index is the bit-rate selection used by Page and Shown,
// so reordering the list breaks k125, k1000 and kCustom. The high byte is stored first: index 9,
// 0x031C, puts 03 and 1C in the frame. The closing -1 is no register value but marks the custom
// entry.
const QList<int> kBitRateItems{0xBFFF, 0x30AC, 0x27AF, 0x1FAF, 0x53AF, 0x87FF, 0x091C, 0x837F, 0x041C,
                               0x031C, 0x817A, 0x0167, 0x802F, 0x001C, 0x0018, 0x0016, 0x0014, -1};
constexpr int k125 = 9;
constexpr int k1000 = 16;
constexpr int kCustom = 17;

// What the page's controls hold. The single-filter fields are 4 bytes exactly with extended frames.
struct Page {
    int bitRate = k125;
    QString btr;
    BYTE format = can::kStandardFrame;
    BYTE mode = can::kSingleFilter;
    QString tx, code, mask, code1, code2, mask1, mask2;
    bool box = false;
};

// What a load shows: field texts as written (no spaces), the bit-rate entry and the box.
struct Shown {
    int bitRate = -1;
    QString btr, tx, code, mask, code1, code2, mask1, mask2;
    bool box = false;
};

// Only the template bytes that the CAN page may leave alone matter here.
ConfigFrame Template() {
    // Standard-frame fields cover two bytes, so the other two keep what the template gave them.
    // That is why the expected transmit bytes are 2460FFFF, with FFFF coming from here, and the
    // single-filter code bytes are 24600000.
    ConfigFrame f{};
    f[frame::kAcr0 + 2] = 0x00;
    f[frame::kAcr0 + 3] = 0x00;
    f[frame::kTxId0 + 2] = 0xFF;
    f[frame::kTxId0 + 3] = 0xFF;
    return f;
}

// Returns false at the first field text that is refused. Bytes stored before that stay in f, so
// the frame is usable only after a true result.
bool StorePage(const Page& p, BYTE* f) {
    const int item = kBitRateItems[p.bitRate];
    // Only the custom entry reads p.btr; for a list entry the text is ignored and may stay empty.
    if (item == -1) {
        if (!can::StoreField(Layout::Plain16, p.btr, f + frame::kBtr0))
            return false;
    } else {
        can::Store(Layout::Plain16, std::uint32_t(item), f + frame::kBtr0);
    }
    f[frame::kFrameFormat] = p.format;
    f[frame::kFilterMode] = p.mode;
    const bool extended = p.format == can::kExtendedFrame;
    if (!can::StoreField(can::IdLayout(extended, false), p.tx, f + frame::kTxId0))
        return false;
    if (p.mode == can::kSingleFilter) {
        if (!can::StoreField(can::IdLayout(extended, false), p.code, f + frame::kAcr0))
            return false;
    } else {
        // Each dual-filter code takes two bytes, hence the second at offset 2. Standard codes are
        // shifted left by five bits (0x0456 becomes 8AC0), while extended ones are stored as typed
        // (12 34 becomes 1234).
        const Layout l = can::DualLayout(extended, false);
        if (!can::StoreField(l, p.code1, f + frame::kAcr0) ||
            !can::StoreField(l, p.code2, f + frame::kAcr0 + 2))
            return false;
    }
    // All four mask bytes are written before the box is looked at, because a custom mask may
    // replace only some of them. For a standard single filter this gives 001FFFFF; the mask 07 F0
    // then turns the first two bytes into FE1F and leaves FFFF from here.
    const std::array<BYTE, 4> clear = can::ClearBoxMask(p.mode, p.format);
    std::copy(clear.begin(), clear.end(), f + frame::kAmr0);
    if (!p.box)
        return true;
    if (p.mode == can::kSingleFilter)
        return can::StoreField(can::IdLayout(extended, true), p.mask, f + frame::kAmr0);
    // The mask variant of the layout sets the bits below the ID as well: 00 0F shifted by five is
    // 01E0, and the stored value is 01FF.
    const Layout l = can::DualLayout(extended, true);
    return can::StoreField(l, p.mask1, f + frame::kAmr0) && can::StoreField(l, p.mask2, f + frame::kAmr0 + 2);
}

Shown LoadPage(const BYTE* f) {
    Shown s;
    s.bitRate = can::FindBtrEntry(f[frame::kBtr0], f[frame::kBtr1], kBitRateItems);
    // A register pair that matches no entry selects the custom one. A pair typed as custom that
    // does match, such as 00 14, therefore loads as that entry and not as custom.
    if (s.bitRate < 0)
        s.bitRate = int(kBitRateItems.indexOf(-1));
    s.btr = can::Load(Layout::Plain16, f + frame::kBtr0);
    const bool extended = f[frame::kFrameFormat] == can::kExtendedFrame;
    s.tx = can::Load(can::IdLayout(extended, false), f + frame::kTxId0);
    if (f[frame::kFilterMode] == can::kDualFilter) {
        const Layout l = can::DualLayout(extended, false);
        s.code1 = can::Load(l, f + frame::kAcr0);
        s.code2 = can::Load(l, f + frame::kAcr0 + 2);
        s.mask1 = can::Load(l, f + frame::kAmr0);
        s.mask2 = can::Load(l, f + frame::kAmr0 + 2);
    } else {
        s.code = can::Load(can::IdLayout(extended, false), f + frame::kAcr0);
        // Masks are read with the code layout, which drops the filler bits below the ID: FE1F
        // shows as 07F0, and the clear-box 001F shows as 0000.
        s.mask = can::Load(can::IdLayout(extended, false), f + frame::kAmr0);
    }
    // The box state is worked out from the mask bytes alone, so a ticked box survives a store and
    // load only if its mask has an ID bit set.
    s.box = can::MaskOpensIdBits(f[frame::kFilterMode], f[frame::kFrameFormat], f + frame::kAmr0);
    return s;
}

QByteArray Bytes(const BYTE* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}
QString Digits(QString text) {
    return text.remove(u' ');
}
// Empty text does not count as zero, so a mask field that was never loaded fails the check.
bool AllZero(const QString& text) {
    return !text.isEmpty() && text.count(u'0') == text.size();
}

Page StdSingle() {
    Page p;
    p.tx = "01 23";
    p.code = "01 23";
    return p;
}
Page ExtSingle() {
    Page p;
    p.format = can::kExtendedFrame;
    p.tx = "12 34 56 78";
    p.code = "12 34 56 78";
    return p;
}
Page StdDual() {
    Page p;
    p.mode = can::kDualFilter;
    p.tx = "01 23";
    p.code1 = "01 23";
    p.code2 = "04 56";
    return p;
}
Page ExtDual() {
    Page p;
    p.format = can::kExtendedFrame;
    p.mode = can::kDualFilter;
    p.tx = "12 34 56 78";
    p.code1 = "12 34";
    p.code2 = "AB CD";
    return p;
}
// Works on a copy and picks the mask field from p.mode, so the mode must be set before the call.
// With a single filter, mask2 stays empty.
Page Checked(Page p, const QString& mask, const QString& mask2 = {}) {
    p.box = true;
    (p.mode == can::kSingleFilter ? p.mask : p.mask1) = mask;
    p.mask2 = mask2;
    return p;
}

} // namespace

// Qt Test carries each Page through QVariant, which needs this declaration; it has to stand at
// global scope, before the first addColumn<Page>.
Q_DECLARE_METATYPE(Page)

class TestExamples : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot named with the suffix _data first and then calls the matching test once
    // per row.
    void workedExamples_data();
    void workedExamples();
    void zeroCustomMaskIsClearBox_data();
    void zeroCustomMaskIsClearBox();
};

void TestExamples::workedExamples_data() {
    QTest::addColumn<Page>("page");
    QTest::addColumn<QByteArray>("regs"); // bytes 14..24
    QTest::addColumn<int>("format");      // byte 31
    QTest::addColumn<QByteArray>("txId"); // bytes 32..35
    QTest::addColumn<int>("loadedBitRate");

    QTest::newRow("std single") << StdSingle() << QByteArray::fromHex("031C0824600000001FFFFF") << 0x00
                                << QByteArray::fromHex("2460FFFF") << k125;
    QTest::newRow("std single, mask")
        << Checked(StdSingle(), "07 F0") << QByteArray::fromHex("031C0824600000FE1FFFFF") << 0x00
        << QByteArray::fromHex("2460FFFF") << k125;
    QTest::newRow("ext single") << ExtSingle() << QByteArray::fromHex("031C0891A2B3C000000007") << 0x80
                                << QByteArray::fromHex("91A2B3C0") << k125;
    // The 29-bit mask is shifted left by three: 0xFF becomes 07F8, and the three filler bits make
    // it 07FF. The ID 12345678 becomes 91A2B3C0 the same way.
    QTest::newRow("ext single, mask")
        << Checked(ExtSingle(), "00 00 00 FF") << QByteArray::fromHex("031C0891A2B3C0000007FF") << 0x80
        << QByteArray::fromHex("91A2B3C0") << k125;
    QTest::newRow("std dual") << StdDual() << QByteArray::fromHex("031C0024608AC0001F001F") << 0x00
                              << QByteArray::fromHex("2460FFFF") << k125;
    QTest::newRow("std dual, masks") << Checked(StdDual(), "00 0F", "07 FF")
                                     << QByteArray::fromHex("031C0024608AC001FFFFFF") << 0x00
                                     << QByteArray::fromHex("2460FFFF") << k125;
    QTest::newRow("ext dual") << ExtDual() << QByteArray::fromHex("031C001234ABCD00000000") << 0x80
                              << QByteArray::fromHex("91A2B3C0") << k125;
    QTest::newRow("ext dual, masks") << Checked(ExtDual(), "00 FF", "FF 00")
                                     << QByteArray::fromHex("031C001234ABCD00FFFF00") << 0x80
                                     << QByteArray::fromHex("91A2B3C0") << k125;
    Page custom = StdSingle();
    custom.bitRate = kCustom;
    custom.btr = "00 14";
    QTest::newRow("custom BTR equal to an entry") << custom << QByteArray::fromHex("00140824600000001FFFFF")
                                                  << 0x00 << QByteArray::fromHex("2460FFFF") << k1000;
    custom.btr = "01 1C";
    QTest::newRow("custom BTR") << custom << QByteArray::fromHex("011C0824600000001FFFFF") << 0x00
                                << QByteArray::fromHex("2460FFFF") << kCustom;
}

void TestExamples::workedExamples() {
    QFETCH(Page, page);
    QFETCH(QByteArray, regs);
    QFETCH(int, format);
    QFETCH(QByteArray, txId);
    QFETCH(int, loadedBitRate);

    ConfigFrame f = Template();
    QVERIFY(StorePage(page, f.data()));
    // Eleven bytes are the two bit-timing bytes, the filter mode, four code bytes and four mask
    // bytes.
    QCOMPARE(Bytes(f.data() + frame::kBtr0, 11), regs);
    QCOMPARE(int(f[frame::kFrameFormat]), format);
    QCOMPARE(Bytes(f.data() + frame::kTxId0, 4), txId);

    const Shown s = LoadPage(f.data());
    QCOMPARE(s.bitRate, loadedBitRate);
    // Every row that does not use the custom entry is at 125, so the fixed text holds for them; a
    // new row with another rate would need its own.
    QCOMPARE(s.btr, Digits(page.bitRate == kCustom ? page.btr : QStringLiteral("03 1C")));
    QCOMPARE(s.tx, Digits(page.tx));
    QCOMPARE(s.box, page.box);
    if (page.mode == can::kSingleFilter) {
        QCOMPARE(s.code, Digits(page.code));
        if (page.box)
            QCOMPARE(s.mask, Digits(page.mask));
        else
            QVERIFY2(AllZero(s.mask), qPrintable(s.mask));
    } else {
        QCOMPARE(s.code1, Digits(page.code1));
        QCOMPARE(s.code2, Digits(page.code2));
        if (page.box) {
            QCOMPARE(s.mask1, Digits(page.mask1));
            QCOMPARE(s.mask2, Digits(page.mask2));
        } else {
            QVERIFY(AllZero(s.mask1) && AllZero(s.mask2));
        }
    }
}

// A custom mask of zeros is sent exactly like the clear-box mask and loads with the box clear.
void TestExamples::zeroCustomMaskIsClearBox_data() {
    QTest::addColumn<Page>("page");
    QTest::newRow("std single") << Checked(StdSingle(), "00 00");
    QTest::newRow("ext single") << Checked(ExtSingle(), "00 00 00 00");
    QTest::newRow("std dual") << Checked(StdDual(), "00 00", "00 00");
    QTest::newRow("ext dual") << Checked(ExtDual(), "00 00", "00 00");
}

void TestExamples::zeroCustomMaskIsClearBox() {
    QFETCH(Page, page);
    ConfigFrame custom = Template();
    QVERIFY(StorePage(page, custom.data()));
    Page clear = page;
    // With the box clear, StorePage returns before it reads the mask texts, so the zeros left in
    // the copy play no part.
    clear.box = false;
    ConfigFrame plain = Template();
    QVERIFY(StorePage(clear, plain.data()));
    // Comparing the whole reply length also shows that the custom mask changed nothing outside the
    // mask bytes.
    QCOMPARE(Bytes(custom.data(), frame::kReplySize), Bytes(plain.data(), frame::kReplySize));
    QVERIFY(!LoadPage(custom.data()).box);
}

// The codec needs no widgets, so a main without a GUI application is enough. The moc include below
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestExamples)
#include "tst_examples.moc"
