// The pages' rules as values: what each store writes or refuses, and what each load selects.
#include "DesignedTables.h"
#include "FormRules.h"

#include <QtTest>

namespace {

// Copies the bytes out of the register array, so a later store into the same config does not
// change them.
QByteArray Bytes(const BYTE* p, int n) {
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// What a write starts from before the pages store.
ModuleConfig Template() {
    // A fresh config holds the defaults, so a test can tell bytes a page wrote from bytes it left
    // alone.
    return ModuleConfig{};
}

// Takes byte numbers as the frame counts them, both ends included. The payload begins at byte 9,
// so 14 to 24 means 11 bytes from offset 5. The range has to lie inside the payload, since nothing
// checks it here.
QByteArray PayloadBytes(const ModuleConfig& c, int first, int last) {
    const Payload p = c.ToPayload();
    return Bytes(p.data() + first - 9, last - first + 1);
}

// A hex field holding `text`.
can::FieldValue F(const QString& text) {
    // Parsing does not judge the text. A wrong number of groups stays in the value and is refused
    // later by Store, which the refusal rows depend on.
    return can::ReadGroups(text);
}

// ---- CAN page states ----
constexpr int k125 = 9;
// These constants are positions in the bit-rate list, not rates or register values: entry 16 is
// 1000k, and its registers are 00 14.
constexpr int k1000 = 16;
constexpr int kCustom = 17;

// Sets the bit rate, identifier and code and leaves the rest to the defaults: standard frames, a
// single filter, a clear box and two-byte fields.
CanForm StdSingle() {
    CanForm s;
    s.bitRate = k125;
    s.txId = F("01 23");
    s.code = F("01 23");
    return s;
}
// Changes the selection and the three field widths but not the texts. The caller has to supply
// four-group texts afterwards, or Store refuses the two-group ones still in the form.
CanForm Extended(CanForm s) {
    s.frameFormat = 1;
    s.txIdBytes = s.codeBytes = s.maskBytes = 4;
    return s;
}
CanForm ExtSingle() {
    CanForm s = Extended(StdSingle());
    s.txId = F("12 34 56 78");
    s.code = F("12 34 56 78");
    return s;
}
// Position 1 of the filter list is dual. The text in the single code field stays behind, but a
// dual store reads code1 and code2 instead.
CanForm StdDual() {
    CanForm s = StdSingle();
    s.filterMode = 1;
    s.code1 = F("01 23");
    s.code2 = F("04 56");
    return s;
}
// With two filters, each code is two groups long even for extended frames, so code1 and code2 do
// not follow the four-byte width of the identifier.
CanForm ExtDual() {
    CanForm s = Extended(StdDual());
    s.txId = F("12 34 56 78");
    s.code1 = F("12 34");
    s.code2 = F("AB CD");
    return s;
}
// Fills the mask field that fits the filter mode, so the mode has to be set before this is called.
// Without a second mask, mask2 becomes an empty text; a single filter does not read it, but a dual
// one is refused for it.
CanForm Checked(CanForm s, const QString& mask, const QString& mask2 = {}) {
    s.customMask = true;
    (s.filterMode == 0 ? s.mask : s.mask1) = F(mask);
    s.mask2 = F(mask2);
    return s;
}

} // namespace

// Needed for whole forms and refusals to be columns in the tables below.
Q_DECLARE_METATYPE(CanForm)
Q_DECLARE_METATYPE(ConversionForm)
Q_DECLARE_METATYPE(Refusal)

class TstFormRules : public QObject {
    Q_OBJECT
private slots:
    void defaultsStoreTheDefaultConfig();

    void conversionStore_data();
    void conversionStore();
    void conversionEnableRule();
    void conversionLoad();
    void serialStoreAndLoad();

    void canWorkedExamples_data();
    void canWorkedExamples();
    void canZeroCustomMaskIsClearBox();
    void canStoreEdges();
    void canLoadEdges();

    void refusals_data();
    void refusals();
};

// An untouched window sends exactly the default configuration.
void TstFormRules::defaultsStoreTheDefaultConfig() {
    // The three pages store into one config in turn, as each of them fills its own part of it.
    ModuleConfig c = Template();
    // Store returns a Refusal, and its negation holds when nothing was refused.
    QVERIFY(!ConversionForm{}.Store(c));
    QVERIFY(!SerialForm{}.Store(c));
    QVERIFY(!CanForm{}.Store(c));
    QCOMPARE(c, ModuleConfig{});
}

void TstFormRules::conversionStore_data() {
    QTest::addColumn<ConversionForm>("settings");
    QTest::addColumn<QByteArray>("bytes"); // 25..30
    ConversionForm transparent;
    // The form holds list positions: length 3 is the entry for 4 bytes, and gap 8 is the entry for
    // 10.
    transparent.idOffset = 7;
    transparent.idLength = 3;
    transparent.gap = 8;
    transparent.direction = 2;
    // Bytes 27 to 29 are gap, offset and length. Their lists are disabled in this mode, so the
    // default 02 00 01 stays although other entries are selected.
    QTest::newRow("transparent keeps 27..29") << transparent << QByteArray::fromHex("000202000100");
    ConversionForm withId = transparent;
    withId.mode = 1;
    // The enable flags do not follow the mode by themselves, so they are set along with it here.
    withId.enabled = *ConversionEnables::ForMode(1);
    withId.direction = 0;
    // Now the positions turn into data: direction 0 gives 03, gap 8 gives 0A, offset 7 gives 07
    // and length 3 gives 04.
    QTest::newRow("with id writes them") << withId << QByteArray::fromHex("01030A070400");
    ConversionForm flags;
    flags.forwardFrameInfo = flags.forwardCanId = true;
    QTest::newRow("both flags") << flags << QByteArray::fromHex("000302000103");
    // Each row got its own copy of the form, so changing it here does not touch the row before.
    flags.enabled.canId = false;
    // The box for the identifier is still ticked but disabled, so bit 0 drops out and 03 becomes
    // 02.
    QTest::newRow("disabled box sets no bit") << flags << QByteArray::fromHex("000302000102");
    flags.direction = 1;
    // The first flag belongs to the frame info box, so this time bit 1 is missing and the flag
    // byte is 01.
    flags.enabled = {false, true, false, false, false};
    QTest::newRow("frame info disabled") << flags << QByteArray::fromHex("000102000101");
}

void TstFormRules::conversionStore() {
    QFETCH(ConversionForm, settings);
    QFETCH(QByteArray, bytes);
    ModuleConfig c = Template();
    const ModuleConfig before = c;
    QVERIFY(!settings.Store(c));
    QCOMPARE(PayloadBytes(c, 25, 30), bytes);
    // Bytes on either side of 25 to 30 belong to the other pages and must come through unchanged.
    QCOMPARE(PayloadBytes(c, 9, 24), PayloadBytes(before, 9, 24));
    QCOMPARE(PayloadBytes(c, 31, 35), PayloadBytes(before, 31, 35));
}

void TstFormRules::conversionEnableRule() {
    QCOMPARE(ConversionEnables::ForMode(0),
             std::optional(ConversionEnables{true, true, false, false, false}));
    QCOMPARE(ConversionEnables::ForMode(1), std::optional(ConversionEnables{true, true, true, true, true}));
    // With no mode selected, or a position past the two modes, there is no rule to apply, so the
    // result is empty rather than a set of disabled flags.
    QCOMPARE(ConversionEnables::ForMode(std::nullopt), std::nullopt);
    QCOMPARE(ConversionEnables::ForMode(2), std::nullopt);
    // The default form has to agree with the rule for its own mode, or an untouched page would
    // start with the wrong controls enabled.
    QCOMPARE(ConversionForm{}.enabled, *ConversionEnables::ForMode(0));
}

void TstFormRules::conversionLoad() {
    ModuleConfig c;
    c.conversionMode = 0;
    c.direction = 2;
    c.idOffset = 7;
    c.idLength = 4;
    c.gap = 10;
    c.forwardFlags = 0xFF;
    ConversionLoad l = ConversionForm::Load(c);
    // Transparent mode still selects the values of the lists it disables.
    QCOMPARE(l.mode, Selection(0));
    QCOMPARE(l.direction, Selection(2));
    QCOMPARE(l.idOffset, Selection(7));
    // Loading goes the other way, from data to position: length 4 is entry 3, and gap 10 below is
    // entry 8.
    QCOMPARE(l.idLength, Selection(3));
    QCOMPARE(l.gap, Selection(8));
    QVERIFY(l.forwardFrameInfo && l.forwardCanId);

    // Storing what that load showed writes only the two defined flag bits.
    ConversionForm s;
    s.forwardFrameInfo = l.forwardFrameInfo;
    s.forwardCanId = l.forwardCanId;
    QVERIFY(!s.Store(c));
    // The config still held FF from above, so this shows that Store replaces the flag byte and
    // does not merge into it.
    QCOMPARE(int(c.forwardFlags), 0x03);

    // Bytes no entry carries leave the lists as they were.
    const std::tuple<int, int, int, int, int> unmatched[] = {
        {5, 0, 8, 0, 0}, {2, 4, 9, 5, 1}, {0xFF, 0xFF, 0xFF, 0xFF, 11}};
    // The rows step just outside the lists as well as far beyond them: directions 0 and 4 around 1
    // to 3, lengths 0 and 5 around 1 to 4, gaps 1 and 11 around 2 to 10.
    for (const auto& [mode, direction, offset, length, gap] : unmatched) {
        c.conversionMode = BYTE(mode);
        c.direction = BYTE(direction);
        c.idOffset = BYTE(offset);
        c.idLength = BYTE(length);
        c.gap = BYTE(gap);
        c.forwardFlags = 0x02;
        l = ConversionForm::Load(c);
        QCOMPARE(l.mode, std::nullopt);
        QCOMPARE(l.direction, std::nullopt);
        QCOMPARE(l.idOffset, std::nullopt);
        QCOMPARE(l.idLength, std::nullopt);
        QCOMPARE(l.gap, std::nullopt);
        // The boxes have no unmatched state. They follow their bits even when no list finds its
        // value: 0x02 is frame info alone.
        QVERIFY(l.forwardFrameInfo && !l.forwardCanId);
    }
}

void TstFormRules::serialStoreAndLoad() {
    ModuleConfig c = Template();
    c.dataBits = 7; // a reply's fixed bytes are no business of the serial page
    c.stopBits = 2;
    c.flowControl = 1;
    SerialForm s;
    s.baudRate = 9;
    s.parity = 3;
    QVERIFY(!s.Store(c));
    // Baud rate and parity are the first and fourth bytes, 09 and 03. The 07, 02 and 01 around
    // them are the values set above, which Store leaves as they were.
    QCOMPARE(PayloadBytes(c, 9, 13), QByteArray::fromHex("0907020301"));

    SerialLoad l = SerialForm::Load(c);
    QCOMPARE(choices::BaudRates()[*l.baudRate].Name(), QStringLiteral("115200"));
    QCOMPARE(choices::Parities()[*l.parity].Name(), QStringLiteral("two_stop_bits"));
    // Both values are one past the highest item data of their list, 9 for baud and 3 for parity.
    c.baudCode = 10;
    c.parity = 4;
    l = SerialForm::Load(c);
    QCOMPARE(l.baudRate, std::nullopt);
    QCOMPARE(l.parity, std::nullopt);
    QCOMPARE(SerialForm{}.baudRate, Selection(4));
}

void TstFormRules::canWorkedExamples_data() {
    QTest::addColumn<CanForm>("page");
    QTest::addColumn<QByteArray>("regs"); // bytes 14..24
    QTest::addColumn<int>("format");      // byte 31
    QTest::addColumn<QByteArray>("txId"); // bytes 32..35
    QTest::addColumn<int>("loadedBitRate");

    const auto grouped = [](const QString& digits) { return F(Grouped(digits)); };
    for (const CanWorkedExample& e : kCanWorkedExamples) {
        // Starting from the standard or extended state sets the field widths to suit the texts of
        // the example.
        CanForm s = e.extended ? Extended(StdSingle()) : StdSingle();
        s.filterMode = e.dual ? 1 : 0;
        s.txId = grouped(QString::fromLatin1(e.txId));
        const QStringList codes = WorkedTexts(e.codes);
        const QStringList masks = WorkedTexts(e.masks);
        (e.dual ? s.code1 : s.code) = grouped(codes[0]);
        if (e.dual)
            s.code2 = grouped(codes[1]);
        // Comes after the filter mode is set, because Checked picks the mask field by it.
        if (e.customMask)
            s = e.dual ? Checked(s, Grouped(masks[0]), Grouped(masks[1])) : Checked(s, Grouped(masks[0]));
        QTest::newRow(e.name) << s << QByteArray::fromHex(e.bytes14to24) << e.byte31
                              << QByteArray::fromHex(e.bytes32to35) << k125;
    }
    CanForm custom = StdSingle();
    // The pair 00 14 is typed under the custom entry but equals the data of the 1000k entry. The
    // config keeps the bytes and not the way they were chosen, so loading selects entry 16.
    custom.bitRate = kCustom;
    custom.btr = F("00 14");
    // Read from byte 14: BTR pair 00 14, filter mode 08, code 24 60 00 00 and the clear-box mask
    // 00 1F FF FF. The code is 0x0123 << 5.
    QTest::newRow("custom BTR equal to an entry") << custom << QByteArray::fromHex("00140824600000001FFFFF")
                                                  << 0x00 << QByteArray::fromHex("2460FFFF") << k1000;
    // No entry has 0x011C, so loading returns to the custom entry.
    custom.btr = F("01 1C");
    QTest::newRow("custom BTR") << custom << QByteArray::fromHex("011C0824600000001FFFFF") << 0x00
                                << QByteArray::fromHex("2460FFFF") << kCustom;
}

// Each state stores to the known bytes, and loading them gives back what was typed.
void TstFormRules::canWorkedExamples() {
    QFETCH(CanForm, page);
    QFETCH(QByteArray, regs);
    QFETCH(int, format);
    QFETCH(QByteArray, txId);
    QFETCH(int, loadedBitRate);

    ModuleConfig c = Template();
    // Kept to prove that the CAN page leaves the serial and conversion bytes alone.
    const ModuleConfig before = c;
    QCOMPARE(page.Store(c), Refusal{});
    QCOMPARE(PayloadBytes(c, 14, 24), regs);
    QCOMPARE(int(c.frameFormat), format);
    QCOMPARE(Bytes(c.txId.data(), 4), txId);
    QCOMPARE(PayloadBytes(c, 9, 13), PayloadBytes(before, 9, 13));
    QCOMPARE(PayloadBytes(c, 25, 30), PayloadBytes(before, 25, 30));

    // Loaded onto the page's start-up state.
    const CanLoad l = CanForm::Load(c, CanForm{});
    QCOMPARE(l.bitRate, Selection(loadedBitRate));
    // A text for the BTR field comes back just for a pair that is not in the list.
    QCOMPARE(l.btr.has_value(), loadedBitRate == kCustom);
    if (l.btr)
        QCOMPARE(*l.btr, page.btr);
    QCOMPARE(l.frameFormat, page.frameFormat);
    QCOMPARE(l.filterMode, page.filterMode);
    QCOMPARE(l.txId, page.txId);
    // The config has no byte for the box. Its state is worked out from the mask, which is why a
    // mask of zeros needs a test of its own.
    QCOMPARE(l.customMask, std::optional<bool>(page.customMask));
    QCOMPARE(l.dual, page.filterMode == 1);
    const can::FieldValue zero2 = F("00 00");
    if (!l.dual) {
        QCOMPARE(l.code, page.code);
        // With a clear box the mask shows as zeros, with as many groups as the code field: 00 00
        // or 00 00 00 00.
        QCOMPARE(l.mask, page.customMask ? page.mask : can::FieldValue::Of(0, page.code.groups));
    } else {
        QCOMPARE(l.code1, page.code1);
        QCOMPARE(l.code2, page.code2);
        QCOMPARE(l.mask1, page.customMask ? page.mask1 : zero2);
        QCOMPARE(l.mask2, page.customMask ? page.mask2 : zero2);
    }
}

// A custom mask of zeros goes out exactly like the clear-box mask and comes back as a clear box.
void TstFormRules::canZeroCustomMaskIsClearBox() {
    // The four pages pair both frame formats with both filter modes, because the clear-box mask
    // differs for each pair.
    const CanForm pages[] = {Checked(StdSingle(), "00 00"), Checked(ExtSingle(), "00 00 00 00"),
                             Checked(StdDual(), "00 00", "00 00"), Checked(ExtDual(), "00 00", "00 00")};
    for (const CanForm& page : pages) {
        ModuleConfig custom = Template();
        QVERIFY(!page.Store(custom));
        CanForm clear = page;
        clear.customMask = false;
        ModuleConfig plain = Template();
        QVERIFY(!clear.Store(plain));
        QCOMPARE(custom, plain);
        // The page passed in has its box ticked, so the false here comes from the mask and not
        // from the old state.
        QCOMPARE(CanForm::Load(custom, page).customMask, std::optional<bool>(false));
    }
}

void TstFormRules::canStoreEdges() {
    // The dual-filter default mask, stored with the box checked and standard frames.
    ModuleConfig c = Template();
    QVERIFY(!Checked(StdDual(), "01 FF", "01 FF").Store(c));
    // For each filter 0x01FF << 5 is 0x3FE0, and the five filler bits make it 3FFF.
    QCOMPARE(Bytes(c.amr.data(), 4), QByteArray::fromHex("3FFF3FFF"));

    // A dual standard mask of zeros loads as a clear box; storing that sends the clear-box mask.
    c = Template();
    QVERIFY(!StdDual().Store(c));
    // These bytes lack the filler bits that a store would set. Loading shifts those bits out, so
    // 0000 and 001F both show as 00 00.
    c.amr = {0, 0, 0, 0};
    const CanLoad l = CanForm::Load(c, CanForm{});
    QCOMPARE(l.customMask, std::optional<bool>(false));
    QCOMPARE(l.mask1, F("00 00"));
    QCOMPARE(l.mask2, F("00 00"));
    QVERIFY(!StdDual().Store(c));
    // Loading and storing again is therefore not byte for byte here: 00000000 has become 001F001F.
    QCOMPARE(Bytes(c.amr.data(), 4), QByteArray::fromHex("001F001F"));

    // The field byte counts, not the frame format, decide how many groups the fields need.
    CanForm wide = StdSingle();
    // Makes the fields wide while the format stays standard, a mix that tells apart which rule
    // follows which setting.
    wide.txIdBytes = wide.codeBytes = 4;
    wide.txId = wide.code = F("12 34 56 78");
    c = Template();
    QVERIFY(!wide.Store(c));
    // Four groups use the extended layout, 0x12345678 << 3, while the format byte and the
    // clear-box mask below still follow the frame format.
    QCOMPARE(Bytes(c.txId.data(), 4), QByteArray::fromHex("91A2B3C0"));
    QCOMPARE(int(c.frameFormat), 0x00);
    QCOMPARE(Bytes(c.amr.data(), 4), QByteArray::fromHex("001FFFFF"));

    // A refused store keeps what it wrote before the refusal.
    CanForm half = StdDual();
    half.code2 = F("04");
    c = Template();
    QCOMPARE(half.Store(c), (Refusal{RefusalReason::Incomplete, Field::Code2}));
    // The bit rate 03 1C, dual mode 00 and first code 24 60 are already written. The last two
    // bytes still hold the starting value, as the store ended at the second code. A caller that
    // needs all or nothing has to store into a copy.
    QCOMPARE(PayloadBytes(c, 14, 20), QByteArray::fromHex("031C0024600000"));

    // The BTR field counts only under the custom entry.
    CanForm listed = StdSingle();
    // This text has one group and would be refused if it were read.
    listed.btr = F("zz");
    c = Template();
    QVERIFY(!listed.Store(c));
    QCOMPARE(PayloadBytes(c, 14, 15), QByteArray::fromHex("031C"));
}

void TstFormRules::canLoadEdges() {
    ModuleConfig c = Template();
    QVERIFY(!StdSingle().Store(c));

    // FF FF is the custom entry's own data, whose handler shows FF FF; an unknown pair also goes to
    // the custom entry, and its text follows the handler.
    c.btr0 = c.btr1 = 0xFF;
    CanLoad l = CanForm::Load(c, CanForm{});
    QCOMPARE(l.bitRate, Selection(kCustom));
    QCOMPARE(l.btr, std::nullopt);
    c.btr0 = 0x01;
    c.btr1 = 0x1C;
    l = CanForm::Load(c, CanForm{});
    QCOMPARE(l.bitRate, Selection(kCustom));
    QCOMPARE(l.btr, std::optional<can::FieldValue>(F("01 1C")));

    // Unknown frame-format byte: the list stays, the identifier shows in the standard layout.
    c = Template();
    // Stores a proper extended state first, so that the format byte changed below is the one thing
    // that does not fit.
    QVERIFY(!ExtSingle().Store(c));
    c.frameFormat = 0x40;
    l = CanForm::Load(c, ExtSingle());
    QCOMPARE(l.frameFormat, std::nullopt);
    QCOMPARE(l.txId, F("04 8D")); // 91 A2 >> 5
    // The code field kept its four bytes, so code and mask show in the extended layout.
    QCOMPARE(l.code, F("12 34 56 78"));
    // The mask bytes are 00000007. The extended layout drops the low three bits, which leaves zero
    // and so a clear box.
    QCOMPARE(l.customMask, std::optional<bool>(false));

    // Unknown filter-mode byte: code and mask show as for a single filter.
    c = Template();
    QVERIFY(!Checked(StdSingle(), "07 F0").Store(c));
    // Matches neither 08 nor 00, so the filter list keeps the selection of the page passed in.
    c.filterMode = 0x05;
    l = CanForm::Load(c, StdSingle());
    QCOMPARE(l.filterMode, std::nullopt);
    QVERIFY(!l.dual);
    QCOMPARE(l.code, F("01 23"));
    QCOMPARE(l.mask, F("07 F0"));
    QCOMPARE(l.customMask, std::optional<bool>(true));
    // ... while the dual list stays shown: the box follows the dual mask fields as the user left them.
    CanForm dual = StdDual();
    // An empty text and a lone "00" both count as zero, so incomplete fields do not make the box
    // ticked.
    dual.mask1 = F("");
    dual.mask2 = F("00");
    QCOMPARE(CanForm::Load(c, dual).customMask, std::optional<bool>(false));
    dual.mask2 = F("00 01");
    QCOMPARE(CanForm::Load(c, dual).customMask, std::optional<bool>(true));
    // One group is too short for a store, but it is not zero, and that is enough here.
    dual.mask2 = F("01");
    QCOMPARE(CanForm::Load(c, dual).customMask, std::optional<bool>(true));

    // No list selection to read the box against: the box is left alone.
    CanForm none = StdSingle();
    // The unknown filter byte selects nothing either, so neither the config nor the page says
    // which mask fields to look at.
    none.filterMode = std::nullopt;
    QCOMPARE(CanForm::Load(c, none).customMask, std::nullopt);
}

void TstFormRules::refusals_data() {
    QTest::addColumn<Refusal>("got");
    QTest::addColumn<Refusal>("expected");
    using R = RefusalReason;
    // Shared by the three helpers below. The stores run while the table is being built and a row
    // holds just the returned Refusal, so bytes left over from earlier rows do not matter.
    ModuleConfig c;
    const auto conv = [&c](auto change) {
        ConversionForm s;
        // Enables the three identifier lists, which the default mode would leave disabled and
        // untested.
        s.enabled = *ConversionEnables::ForMode(1);
        change(s);
        return s.Store(c);
    };
    const auto serial = [&c](auto change) {
        SerialForm s;
        change(s);
        return s.Store(c);
    };
    // Hides the namespace of the same name for the rest of this function, so the rows below build
    // field values through F.
    const auto can = [&c](CanForm s, auto change) {
        change(s);
        return s.Store(c);
    };
    // Each row empties a control, and also a later one, to show which is tested first.
    QTest::newRow("mode") << conv([](auto& s) { s.mode = s.direction = std::nullopt; })
                          << Refusal{R::NoSelection, Field::ConversionMode};
    QTest::newRow("direction") << conv([](auto& s) { s.direction = s.idOffset = std::nullopt; })
                               << Refusal{R::NoSelection, Field::Direction};
    QTest::newRow("offset") << conv([](auto& s) { s.idOffset = s.gap = std::nullopt; })
                            << Refusal{R::NoSelection, Field::IdOffset};
    QTest::newRow("length") << conv([](auto& s) { s.idLength = s.gap = std::nullopt; })
                            << Refusal{R::NoSelection, Field::IdLength};
    // There are nine gaps, at positions 0 to 8. A position past the end is refused just like an
    // empty selection.
    QTest::newRow("gap") << conv([](auto& s) { s.gap = 9; }) << Refusal{R::NoSelection, Field::Gap};
    // The same empty lists as in the rows above, now disabled, so the store is accepted.
    QTest::newRow("disabled lists are not tested") << conv([](auto& s) {
        s.idOffset = s.idLength = s.gap = std::nullopt;
        s.enabled = *ConversionEnables::ForMode(0);
    }) << Refusal{};
    QTest::newRow("baud") << serial([](auto& s) { s.baudRate = s.parity = std::nullopt; })
                          << Refusal{R::NoSelection, Field::BaudRate};
    QTest::newRow("parity") << serial([](auto& s) { s.parity = 4; })
                            << Refusal{R::NoSelection, Field::Parity};

    QTest::newRow("bit rate, silent") << can(StdSingle(), [](auto& s) { s.bitRate = std::nullopt; })
                                      << Refusal{R::NoSelection, Field::BitRate};
    // "0014" has the right digits but is one group where two are needed. The empty identifier
    // shows that the BTR field is tested before it.
    QTest::newRow("BTR without a space") << can(StdSingle(), [](auto& s) {
        s.bitRate = kCustom;
        s.btr = F("0014");
        s.txId = F("");
    }) << Refusal{R::Incomplete, Field::Btr};
    QTest::newRow("frame format, silent")
        << can(StdSingle(), [](auto& s) { s.frameFormat = s.filterMode = std::nullopt; })
        << Refusal{R::NoSelection, Field::FrameFormat};
    QTest::newRow("filter mode, silent") << can(StdSingle(), [](auto& s) {
        s.filterMode = std::nullopt;
        s.txId = F("");
    }) << Refusal{R::NoSelection, Field::FilterMode};
    QTest::newRow("transmit id empty")
        << can(StdSingle(), [](auto& s) { s.txId = s.code = F(""); }) << Refusal{R::Incomplete, Field::TxId};
    QTest::newRow("transmit id short of four")
        << can(ExtSingle(), [](auto& s) { s.txId = F("12 34"); }) << Refusal{R::Incomplete, Field::TxId};
    // Three groups are refused as well as too few. The box is ticked with an empty mask, so the
    // row also shows that the code is tested first.
    QTest::newRow("code") << can(Checked(StdSingle(), ""), [](auto& s) { s.code = F("01 23 45"); })
                          << Refusal{R::Incomplete, Field::Code};
    QTest::newRow("code 1") << can(StdDual(), [](auto& s) { s.code1 = F("12"); })
                            << Refusal{R::Incomplete, Field::Code1};
    // Four groups would fit an extended identifier, but a dual filter code takes exactly two.
    QTest::newRow("code 2") << can(ExtDual(), [](auto& s) { s.code2 = F("12 34 56 78"); })
                            << Refusal{R::Incomplete, Field::Code2};
    QTest::newRow("mask") << can(Checked(ExtSingle(), "00 FF"), [](auto&) {})
                          << Refusal{R::Incomplete, Field::Mask};
    QTest::newRow("mask 1") << can(Checked(StdDual(), "", "01 FF"), [](auto&) {})
                            << Refusal{R::Incomplete, Field::Mask1};
    // Has all four digits but no space, so it counts as one group.
    QTest::newRow("mask 2") << can(Checked(StdDual(), "01 FF", "01FF"), [](auto&) {})
                            << Refusal{R::Incomplete, Field::Mask2};
    // Both masks are empty, which would be refused with the box ticked.
    QTest::newRow("clear box: masks not read")
        << can(Checked(StdDual(), "", ""), [](auto& s) { s.customMask = false; }) << Refusal{};
}

void TstFormRules::refusals() {
    QFETCH(Refusal, got);
    QFETCH(Refusal, expected);
    QCOMPARE(got, expected);
    // A command line says it in English: the field and why.
    QCOMPARE(got.Describe().isEmpty(), !expected.Refused());
}

// Runs the tests under QCoreApplication, so the page rules need no window or display.
QTEST_GUILESS_MAIN(TstFormRules)
#include "tst_form_rules.moc"
