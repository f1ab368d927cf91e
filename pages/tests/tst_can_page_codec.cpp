// The CAN page's register codec, driven through the page as a user sets it: worked examples
// both ways, refusals, load after store over generated states, and odd replies.
#include "CaptureReporter.h"
#include "DesignedTables.h"
#include "Frame.h"
#include "FrameDriver.h"
#include "PageDriver.h"
#include "Payload.h"

#include <QApplication>
#include <QRandomGenerator>

using namespace canpage;

// Lets a PageState travel through QVariant, which addColumn and QFETCH need. It has to stand
// outside every namespace and before the first use of the type in a test table.
Q_DECLARE_METATYPE(canpage::PageState)

namespace {

// Indexed by the enum below and listed in the order in which a store tests the fields;
// firstRefusalWins depends on both. They are the untranslated source texts from the table in
// Wording.cpp.
const QStringList kMessages{
    QStringLiteral("CAN参数选项卡BTR 0/1 填写不完整"),
    QStringLiteral("CAN参数选项卡发送标识符项填写不完整"),
    QStringLiteral("CAN参数选项卡过滤验收码项填写不完整"),
    QStringLiteral("CAN参数选项卡过滤屏蔽码项填写不完整"),
};
enum Refusal { kBtr, kTxId, kCode, kMask };

QByteArray Bytes(const QString& hex) {
    return QByteArray::fromHex(hex.toLatin1());
}

// Copies count bytes starting at frame offset from. The caller keeps the range inside the frame,
// as nothing is checked here.
QByteArray Slice(const ConfigFrame& f, int from, int count) {
    return QByteArray(reinterpret_cast<const char*>(f.data()) + from, count);
}

// The length of bytes decides how much is overwritten: the 11 bytes of a CAN block put at offset
// 14 fill 14 to 24.
void Put(ConfigFrame& f, int from, const QByteArray& bytes) {
    for (int i = 0; i < bytes.size(); ++i)
        f[static_cast<std::size_t>(from + i)] = static_cast<BYTE>(bytes[i]);
}

// Upper case with single spaces, the same form as the table columns, so results compare as text
// and a failure shows readable bytes.
QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A reply that carries the given CAN bytes; everything else as the template has it.
ConfigFrame Reply(const QString& bytes14to24, int byte31, const QString& bytes32to35) {
    // Starting from the template keeps bytes 25 to 30 and everything else outside the three blocks
    // at the values that a store also starts from.
    ConfigFrame f = framedriver::TemplateFrame();
    Put(f, payload::kBtr0, Bytes(bytes14to24));
    f[payload::kFrameFormat] = static_cast<BYTE>(byte31);
    Put(f, payload::kTxId0, Bytes(bytes32to35));
    return f;
}

// Standard single filter, "125", 1006 and 1007 = 01 23, box clear: the first worked example.
PageState Plain() {
    PageState s;
    // A standard identifier is stored left-aligned in two bytes: 0x123 shifted left by 5 is
    // 0x2460, the 24 60 seen throughout these tests.
    s.txId = "0123";
    s.codes = {"0123"};
    return s;
}

// The page has no parent, so the returned pointer is its only owner.
std::unique_ptr<CDlg_page_3> NewPage() {
    auto page = std::make_unique<CDlg_page_3>();
    page->Create(nullptr);
    return page;
}

} // namespace

// Every test drives a page with Apply or Type and then has framedriver store it into a template
// frame, load a frame into it, or both. CaptureReporter records the message boxes, so a test can
// check which one appeared, or that none did.
class TstCanPageCodec : public QObject {
    Q_OBJECT
private slots:
    void workedExamples_data();
    void workedExamples();
    void refusals_data();
    void refusals();
    void firstRefusalWins();
    void maskTestedOnlyWhileBoxChecked();
    void noSelectionRefusesSilently();
    void loadAfterStore_data();
    void loadAfterStore();
    void btrPairLoads_data();
    void btrPairLoads();
    void btrFieldTexts_data();
    void btrFieldTexts();
    void identifierBitsAboveTheLayoutAreLost_data();
    void identifierBitsAboveTheLayoutAreLost();
    void unmatchedFrameFormatByte_data();
    void unmatchedFrameFormatByte();
    void unmatchedFilterModeByte();
    void unmatchedFilterModeWithShortDualMasks_data();
    void unmatchedFilterModeWithShortDualMasks();
    void dualStandardMaskAllZeros();
};

void TstCanPageCodec::workedExamples_data() {
    QTest::addColumn<PageState>("state");
    QTest::addColumn<QString>("bytes14to24");
    QTest::addColumn<int>("byte31");
    QTest::addColumn<QString>("bytes32to35");

    auto row = [](const char* name, int format, int mode, bool box, const QString& tx,
                  const QStringList& codes, const QStringList& masks, const char* b14, int b31,
                  const char* b32) {
        PageState s;
        s.format = format;
        s.mode = mode;
        s.box = box;
        s.txId = tx;
        s.codes = codes;
        s.masks = masks;
        QTest::newRow(name) << s << QString(b14) << b31 << QString(b32);
    };
    // Hex columns are read with QByteArray::fromHex, which passes over spaces.
    for (const CanWorkedExample& e : kCanWorkedExamples)
        row(e.name, e.extended ? 1 : 0, e.dual ? 1 : 0, e.customMask, e.txId, WorkedTexts(e.codes),
            WorkedTexts(e.masks), e.bytes14to24, e.byte31, e.bytes32to35);
    // The table's examples all use the listed "125", so the typed pair needs a row of its own.
    // Only the first two bytes differ from the plain example.
    PageState custom = Plain();
    custom.rate = kCustomIndex;
    custom.btr = "0014";
    QTest::newRow("custom 00 14") << custom << QString("00 14 08 24 60 00 00 00 1F FF FF") << 0x00
                                  << QString("24 60 FF FF");
}

// Checks one state in both directions: the stored frame must equal the expected bytes, and loading
// that frame must show the state again.
void TstCanPageCodec::workedExamples() {
    QFETCH(PageState, state);
    QFETCH(QString, bytes14to24);
    QFETCH(int, byte31);
    QFETCH(QString, bytes32to35);
    CaptureReporter capture;

    auto source = NewPage();
    Apply(*source, state);
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(*source, f));
    QVERIFY(capture.shown.isEmpty());
    const ConfigFrame expected = Reply(bytes14to24, byte31, bytes32to35);
    // The whole reply is compared, not just the CAN bytes, so a store that touched another page's
    // bytes would fail too.
    QCOMPARE(Hex(Slice(f, 0, frame::kReplySize)), Hex(Slice(expected, 0, frame::kReplySize)));

    // Back on a fresh page, and on one left in the opposite layout with other values typed.
    const bool custom = state.rate == kCustomIndex;
    auto grouped = [](const QStringList& digits) {
        QStringList out;
        for (const QString& d : digits)
            out << Grouped(d);
        return out;
    };
    // A single extended mask has four bytes; all other masks have two.
    const QString zeros = state.mode == 0 && state.format == 1 ? "00 00 00 00" : "00 00";
    // With the box clear the mask fields show zeros whatever the state holds, one field for single
    // and two for dual.
    const QStringList masks = state.box ? grouped(state.masks) : QStringList(state.mode == 0 ? 1 : 2, zeros);
    const QStringList want =
        ExpectedView(custom ? "1000" : "125", custom ? "00 14" : "03 1C", state.format, state.mode, state.box,
                     Grouped(state.txId), grouped(state.codes), masks);

    PageState other;
    other.rate = kCustomIndex;
    other.btr = "ABCD";
    // Format, mode and box are all reversed, so the load has to change each of them and overwrite
    // every text left from before.
    other.format = 1 - state.format;
    other.mode = 1 - state.mode;
    other.box = !state.box;
    other.txId = "7";
    other.codes = {"77", "77"};
    other.masks = {"7", "7"};
    auto fresh = NewPage();
    auto used = NewPage();
    Apply(*used, other);
    for (CDlg_page_3* page : {fresh.get(), used.get()}) {
        framedriver::Load(*page, f);
        QCOMPARE(View(*page), want);
    }
    QVERIFY(capture.shown.isEmpty());
}

// One PageState is altered from row to row, and each row stores a copy. Resetting it to Plain
// starts a new group, so a row inserted between two others inherits the changes made above it.
void TstCanPageCodec::refusals_data() {
    QTest::addColumn<PageState>("state");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<int>("focusField");  // 1005 or 1006; 0: focus and caret stay
    QTest::addColumn<QString>("written"); // "offset:bytes" written before the refusal, or empty

    PageState s = Plain();
    s.rate = kCustomIndex;
    s.btr = "12";
    QTest::newRow("btr one group") << s << int(kBtr) << 1005 << QString();
    s.btr = "";
    QTest::newRow("btr empty") << s << int(kBtr) << 1005 << QString();

    s = Plain();
    s.txId = "01";
    // The bit rate is handled before the identifier, so the pair 03 1C of "125" is already in the
    // frame when the refusal comes.
    QTest::newRow("tx id std one group") << s << int(kTxId) << 1006 << QString("14:03 1C");
    s.format = 1;
    s.codes = {"12345678"};
    s.txId = "1234";
    QTest::newRow("tx id ext two groups") << s << int(kTxId) << 1006 << QString();
    // Five digits make the groups 12 34 5: three of the four that the extended format needs.
    s.txId = "12345";
    QTest::newRow("tx id ext three groups") << s << int(kTxId) << 1006 << QString();

    s = Plain();
    s.codes = {""};
    QTest::newRow("code single empty") << s << int(kCode) << 0 << QString();
    s.format = 1;
    s.txId = "12345678";
    s.codes = {"1234"};
    QTest::newRow("code single ext two groups") << s << int(kCode) << 0 << QString();
    s = Plain();
    s.mode = 1;
    s.codes = {"1", "0456"};
    QTest::newRow("code dual first") << s << int(kCode) << 0 << QString();
    s.codes = {"0123", "4"};
    // The first code went in as 24 60 before the second was refused, so the second one's two bytes
    // still read 00 00.
    QTest::newRow("code dual second") << s << int(kCode) << 0 << QString("17:24 60 00 00");

    s = Plain();
    s.box = true;
    s.masks = {"7"};
    QTest::newRow("mask single") << s << int(kMask) << 0 << QString();
    s.format = 1;
    s.txId = "12345678";
    s.codes = {"12345678"};
    s.masks = {"0000FF"};
    QTest::newRow("mask single ext three groups") << s << int(kMask) << 0 << QString();
    s = Plain();
    s.mode = 1;
    s.box = true;
    s.codes = {"0123", "0456"};
    s.masks = {"000F", ""};
    // The first mask is in the frame: 0x00F shifted left by 5, with the low five bits set, is 01
    // FF. The refused second mask leaves 00 1F after it.
    QTest::newRow("mask dual second") << s << int(kMask) << 0 << QString("21:01 FF 00 1F");
}

void TstCanPageCodec::refusals() {
    QFETCH(PageState, state);
    QFETCH(int, refusal);
    QFETCH(int, focusField);
    QFETCH(QString, written);

    auto page = NewPage();
    // Focus can only be checked in an active window, so the page is shown here.
    page->show();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    Apply(*page, state);
    const QList<CEditHexInput*> fields{page->m_edBtr,  page->m_edTxId, page->m_edAcr,  page->m_edAmr,
                                       page->m_edAcr1, page->m_edAcr2, page->m_edAmr1, page->m_edAmr2};
    // Every caret starts at 0 and the focus on the bit rate list, so that a move made by the
    // refusal can be told from the state before it.
    for (CEditHexInput* field : fields)
        field->setCursorPosition(0);
    page->m_cbBitRate->setFocus();
    QCOMPARE(QApplication::focusWidget(), page->m_cbBitRate);
    const QStringList before = View(*page);

    CaptureReporter capture;
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(!framedriver::Store(*page, f));
    QCOMPARE(capture.shown.size(), 1);
    QCOMPARE(capture.shown[0].owner, page.get());
    QCOMPARE(capture.shown[0].message,
             (Message{kMessages[refusal], QStringLiteral("友情提示"), MsgIcon::Error}));
    // A refusal leaves all that the page shows unchanged; the user's incomplete text stays for
    // correction.
    QCOMPARE(View(*page), before);

    if (focusField != 0) {
        // The list is in ID order from 1005, so 1006 takes index 1.
        CEditHexInput* field = fields[focusField - 1005];
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->cursorPosition(), int(field->text().size()));
    } else {
        // Refused code and mask fields move neither the focus nor a caret, in line with their
        // false flag in the table of Wording.cpp.
        QCOMPARE(QApplication::focusWidget(), page->m_cbBitRate);
        for (CEditHexInput* field : fields)
            QCOMPARE(field->cursorPosition(), 0);
    }
    // A store writes as it goes and does not undo, so a refused frame can hold some new bytes and
    // must not be used as a result.
    if (!written.isEmpty()) {
        const int at = written.section(u':', 0, 0).toInt();
        const QByteArray bytes = Bytes(written.section(u':', 1));
        QCOMPARE(Hex(Slice(f, at, int(bytes.size()))), Hex(bytes));
    }
}

void TstCanPageCodec::firstRefusalWins() {
    // Every tested field incomplete; each store names the first, and the user completes it.
    PageState s = Plain();
    s.rate = kCustomIndex;
    s.btr = "1";
    s.txId = "01";
    s.codes = {""};
    s.box = true;
    s.masks = {"7"};
    auto page = NewPage();
    Apply(*page, s);
    CaptureReporter capture;
    // Listed in the order of the tests and of kMessages, so the index i names both the expected
    // message and the field to complete next.
    const QList<std::pair<CEditHexInput*, QString>> fixes{
        {page->m_edBtr, "011C"}, {page->m_edTxId, "0123"}, {page->m_edAcr, "0456"}, {page->m_edAmr, "07F0"}};
    for (int i = 0; i < fixes.size(); ++i) {
        ConfigFrame f = framedriver::TemplateFrame();
        QVERIFY(!framedriver::Store(*page, f));
        QCOMPARE(capture.shown.size(), i + 1);
        QCOMPARE(capture.shown.last().message.text, kMessages[i]);
        Type(fixes[i].first, fixes[i].second);
    }
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(*page, f));
    QCOMPARE(capture.shown.size(), fixes.size());
    // The code 0456 shifted left by 5 is 8A C0. The mask 07F0 shifted the same way is FE 00, and
    // with the low five bits set it becomes FE 1F.
    QCOMPARE(Hex(Slice(f, payload::kBtr0, 11)), QString("01 1C 08 8A C0 00 00 FE 1F FF FF"));
}

void TstCanPageCodec::maskTestedOnlyWhileBoxChecked() {
    // The box cleared by program keeps the incomplete mask text; the codec must not read it.
    PageState s = Plain();
    s.box = true;
    s.masks = {"7"};
    auto page = NewPage();
    Apply(*page, s);
    // setChecked does not send clicked, so the handler that would write zeros into the mask does
    // not run and the 7 stays in the field.
    page->m_chkCustomMask->setChecked(false);
    QCOMPARE(page->m_edAmr->text(), QString("7"));
    CaptureReporter capture;
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(*page, f));
    QVERIFY(capture.shown.isEmpty());
    // This is what a clear box writes for a standard single filter: zeros for the 11 identifier
    // bits and ones for all the rest.
    QCOMPARE(Hex(Slice(f, payload::kAmr0, 4)), QString("00 1F FF FF"));
}

void TstCanPageCodec::noSelectionRefusesSilently() {
    CaptureReporter capture;
    for (int list = 0; list < 3; ++list) {
        // A new page for each list, so that exactly one selection is missing at a time.
        auto page = NewPage();
        Apply(*page, Plain());
        QComboBox* lists[] = {page->m_cbBitRate, page->m_cbFrameFormat, page->m_cbFilterMode};
        lists[list]->setCurrentIndex(-1);
        ConfigFrame f = framedriver::TemplateFrame();
        QVERIFY2(!framedriver::Store(*page, f), qPrintable(QString::number(list)));
        // The store fails without a message: these lists have no row in the refusal table, so no
        // text and no box are made.
        QVERIFY(capture.shown.isEmpty());
    }
}

void TstCanPageCodec::loadAfterStore_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("box");
    for (int format : {0, 1})
        for (int mode : {0, 1})
            for (bool box : {false, true})
                QTest::addRow("%s %s box %d", format ? "ext" : "std", mode ? "dual" : "single", int(box))
                    << format << mode << box;
}

// Stores random states from one page and loads them into another, then compares with a view worked
// out here from the numbers alone. Bits that the register layout has no room for must be gone, and
// the box must follow from the mask that is left.
void TstCanPageCodec::loadAfterStore() {
    QFETCH(int, format);
    QFETCH(int, mode);
    QFETCH(bool, box);
    // The seed is fixed for each row, from 0x3A4 to 0x3A4 + 7, so the eight rows see different
    // values and a failure can be repeated.
    QRandomGenerator rng(0x3A4u + quint32(format * 4 + mode * 2 + int(box)));
    QList<int> pairs;
    // The low 16 bits of an entry's data are its pair, with BTR0 in the upper byte. The list index
    // stays the same as the entry index.
    for (const DesignedRate& r : kDesignedBitRates)
        pairs << (r.data & 0xFFFF);
    const bool ext = format == 1;
    // Bits a field keeps through its register layout.
    const quint32 txKeep = ext ? 0x1FFFFFFFu : 0x7FFu;
    // Dual filters have two bytes each: an extended one keeps all 16 bits, a standard one the 11
    // identifier bits. A single filter keeps the same bits as the identifier.
    const quint32 filterKeep = mode == 1 ? (ext ? 0xFFFFu : 0x7FFu) : txKeep;
    const int filterDigits = mode == 0 && ext ? 8 : 4;
    const int filterFields = mode == 0 ? 1 : 2;

    auto source = NewPage();
    auto target = NewPage(); // keeps the previous round's state
    CaptureReporter capture;
    auto hex = [](quint32 v, int digits) {
        return QString::number(v, 16).toUpper().rightJustified(digits, u'0');
    };
    // One value in eight is zero and one in eight has only bits that the layout drops. These are
    // the cases in which a filled mask comes back as zero; plain random numbers would seldom reach
    // them.
    auto value = [&](int digits, quint32 keep) {
        quint32 v = rng.generate();
        if (digits == 4)
            v &= 0xFFFFu;
        switch (rng.bounded(8)) {
        case 0:
            return 0u;
        case 1:
            return v & ~keep; // only bits the layout drops
        default:
            return v;
        }
    };

    for (int round = 0; round < 24; ++round) {
        PageState s;
        s.format = format;
        s.mode = mode;
        s.box = box;
        s.rate = rng.bounded(18);
        int pair = pairs[s.rate];
        if (s.rate == kCustomIndex) {
            // About a quarter of the custom rounds type a pair taken from the list, which must
            // load as that entry and not as custom.
            pair = rng.bounded(4) == 0 ? pairs[rng.bounded(pairs.size())] : int(rng.bounded(0x10000));
            s.btr = hex(quint32(pair), 4);
        }
        const quint32 tx = value(ext ? 8 : 4, txKeep);
        s.txId = hex(tx, ext ? 8 : 4);
        QList<quint32> codes, masks;
        for (int i = 0; i < filterFields; ++i) {
            codes << value(filterDigits, filterKeep);
            masks << (box ? value(filterDigits, filterKeep) : 0u);
            s.codes << hex(codes[i], filterDigits);
            s.masks << hex(masks[i], filterDigits);
        }
        // With the box clear the mask fields are disabled, so the state gives no texts for them.
        if (!box)
            s.masks.clear();
        Apply(*source, s);
        ConfigFrame f = framedriver::TemplateFrame();
        QVERIFY(framedriver::Store(*source, f));
        framedriver::Load(*target, f);

        // A pair that is not in the list gives -1 and is expected under the custom entry.
        const int listed = int(pairs.indexOf(pair));
        const int entry = listed < 0 ? kCustomIndex : listed;
        const QString rateText = source->m_cbBitRate->itemText(entry);
        QStringList codeTexts, maskTexts;
        bool maskOpen = false;
        for (int i = 0; i < filterFields; ++i) {
            codeTexts << Grouped(hex(codes[i] & filterKeep, filterDigits));
            // The box is not stored but inferred from the mask bits that survive. A standard mask
            // F800 leaves 0 after & 07FF, so the box comes back clear although it was ticked.
            maskOpen = maskOpen || (masks[i] & filterKeep) != 0;
        }
        // A second loop is needed because one nonzero mask opens both fields, so no mask text is
        // known before all masks have been looked at.
        for (int i = 0; i < filterFields; ++i)
            maskTexts << Grouped(hex(maskOpen ? masks[i] & filterKeep : 0u, filterDigits));
        const QStringList want =
            ExpectedView(rateText, Grouped(hex(quint32(pair), 4)), format, mode, maskOpen,
                         Grouped(hex(tx & txKeep, ext ? 8 : 4)), codeTexts, maskTexts);
        QCOMPARE(View(*target), want);
    }
    QVERIFY(capture.shown.isEmpty());
}

void TstCanPageCodec::btrPairLoads_data() {
    QTest::addColumn<QString>("pair");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("listed") << QString("00 1C") << QString("500") << false;
    QTest::newRow("unlisted") << QString("01 1C") << QString("自定义") << true;
    // FF FF is found in the list like any other pair, and the entry found is the custom one, so
    // the field is editable.
    QTest::newRow("FF FF is the custom entry's data") << QString("FF FF") << QString("自定义") << true;
}

void TstCanPageCodec::btrPairLoads() {
    QFETCH(QString, pair);
    QFETCH(QString, rate);
    QFETCH(bool, enabled);
    auto page = NewPage();
    framedriver::Load(*page, Reply(pair + " 08 24 60 00 00 00 1F FF FF", 0x00, "24 60 FF FF"));
    QCOMPARE(page->m_cbBitRate->currentText(), rate);
    QCOMPARE(page->m_edBtr->text(), pair);
    // Field 1005 is open only under the custom entry; for a listed rate it just shows the pair.
    QCOMPARE(page->m_edBtr->isEnabled(), enabled);
}

void TstCanPageCodec::btrFieldTexts_data() {
    QTest::addColumn<QString>("keys"); // how the user leaves field 1005
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("bytes"); // 14..15, empty when refused
    QTest::newRow("complete") << QString("type 0014") << QString("00 14") << QString("00 14");
    QTest::newRow("empty") << QString("type") << QString("") << QString();
    // Two backspaces remove 34 but leave the separator. A second group that is present but empty
    // counts as 0, so the store succeeds with 12 00.
    QTest::newRow("second group empty") << QString("type 1234,bs,bs") << QString("12 ") << QString("12 00");
    // A digit typed at the start makes the first group 412, and only its low byte 12 is stored.
    // The single digit 3 is stored as 03.
    QTest::newRow("long group") << QString("type 123,home,4") << QString("412 3") << QString("12 03");
    // A text without separator, as a 1-byte field keeps it.
    QTest::newRow("no separator") << QString("plain 0014") << QString("0014") << QString();
}

void TstCanPageCodec::btrFieldTexts() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, bytes);
    PageState s = Plain();
    s.rate = kCustomIndex;
    s.btr = "ABCD";
    auto page = NewPage();
    Apply(*page, s);
    CEditHexInput* field = page->m_edBtr;
    // The steps run from left to right: type replaces the whole text, bs and home press a key,
    // plain sets the text by program, and anything else is typed at the caret.
    for (const QString& step : keys.split(u',')) {
        if (step.startsWith("type"))
            Type(field, step.mid(5));
        else if (step == "bs")
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (step == "home")
            QTest::keyClick(field, Qt::Key_Home);
        else if (step.startsWith("plain")) {
            // Made a 1-byte field, it keeps 0014 without a separator. With only one group the text
            // counts as incomplete and is refused, though it has four digits.
            field->m_nBytes = 1;
            field->SetLimitText(2);
            field->SetWindowText(step.mid(6));
        } else
            QTest::keyClicks(field, step);
    }
    QCOMPARE(field->text(), shown);

    CaptureReporter capture;
    ConfigFrame f = framedriver::TemplateFrame();
    QCOMPARE(framedriver::Store(*page, f), !bytes.isEmpty());
    if (bytes.isEmpty()) {
        QCOMPARE(capture.shown.size(), 1);
        QCOMPARE(capture.shown[0].message.text, kMessages[kBtr]);
    } else {
        QVERIFY(capture.shown.isEmpty());
        QCOMPARE(Hex(Slice(f, payload::kBtr0, 2)), bytes);
    }
}

void TstCanPageCodec::identifierBitsAboveTheLayoutAreLost_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("bytes32to35");
    QTest::addColumn<QString>("loaded");
    // 0x0FFF shifted left by 5 is 0x1FFE0, and the 16 bits kept are FF E0. Shifted back they give
    // 07 FF, so the top typed bit is lost.
    QTest::newRow("standard") << 0 << QString("0FFF") << QString("FF E0 FF FF") << QString("07 FF");
    // The extended layout shifts by 3: FFFFFFFF becomes FFFFFFF8 and comes back as 1FFFFFFF, which
    // is 29 bits.
    QTest::newRow("extended") << 1 << QString("FFFFFFFF") << QString("FF FF FF F8") << QString("1F FF FF FF");
}

void TstCanPageCodec::identifierBitsAboveTheLayoutAreLost() {
    QFETCH(int, format);
    QFETCH(QString, typed);
    QFETCH(QString, bytes32to35);
    QFETCH(QString, loaded);
    PageState s = Plain();
    s.format = format;
    s.txId = typed;
    // The code must be complete for the chosen format, or the store would be refused before there
    // is anything to compare.
    s.codes = {format ? "00000000" : "0000"};
    auto page = NewPage();
    Apply(*page, s);
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(*page, f));
    QCOMPARE(Hex(Slice(f, payload::kTxId0, 4)), bytes32to35);
    auto fresh = NewPage();
    framedriver::Load(*fresh, f);
    QCOMPARE(fresh->m_edTxId->text(), loaded);
}

void TstCanPageCodec::unmatchedFrameFormatByte_data() {
    QTest::addColumn<int>("shownFormat");
    QTest::addColumn<QString>("code"); // 1007 follows its own byte count
    QTest::newRow("list shows standard") << 0 << QString("01 23");
    // A 4-byte code field reads all four bytes in the extended layout: 0x24600000 shifted right by
    // 3 is 0x048C0000.
    QTest::newRow("list shows extended") << 1 << QString("04 8C 00 00");
}

void TstCanPageCodec::unmatchedFrameFormatByte() {
    QFETCH(int, shownFormat);
    QFETCH(QString, code);
    PageState s = Plain();
    s.format = shownFormat;
    s.txId = shownFormat ? "11111111" : "0111";
    s.codes = {shownFormat ? "11111111" : "0111"};
    auto page = NewPage();
    Apply(*page, s);
    const QString formatBefore = page->m_cbFrameFormat->currentText();
    // Byte 31 is 0x40, which is neither entry's data, so the list keeps its selection. The
    // identifier is then read in the standard layout, whatever the list shows.
    framedriver::Load(*page, Reply("03 1C 08 24 60 00 00 00 1F FF FF", 0x40, "24 60 AB CD"));
    QCOMPARE(page->m_cbFrameFormat->currentText(), formatBefore);
    // Standard layout: 24 60 only, shown as 01 23; AB CD is not shown.
    QCOMPARE(page->m_edTxId->text(), QString("01 23"));
    QCOMPARE(page->m_edAcr->text(), code);
}

void TstCanPageCodec::unmatchedFilterModeByte() {
    auto page = NewPage();
    Apply(*page, Plain());
    framedriver::Load(*page, Reply("03 1C 04 24 60 8A C0 FE 1F FF FF", 0x00, "24 60 FF FF"));
    // The mode byte 04 matches no entry and the list stays on single. Only the first code, 24 60,
    // is shown; the mask FE 1F reads as 07 F0, and being nonzero it ticks the box.
    QCOMPARE(View(*page), ExpectedView("125", "03 1C", 0, 0, true, "01 23", {"01 23"}, {"07 F0"}));
}

void TstCanPageCodec::unmatchedFilterModeWithShortDualMasks_data() {
    QTest::addColumn<QString>("mask1"); // what the user leaves in 1011 and 1012
    QTest::addColumn<QString>("mask2");
    QTest::addColumn<QStringList>("shown"); // box, 1011, 1012 after the load
    QTest::newRow("both emptied") << QString("") << QString("")
                                  << QStringList{"box:0", "1011:00 00:off", "1012:00 00:off"};
    // The single digit 1 is nonzero, so the box stays ticked, and both fields stay open with the
    // texts the user left.
    QTest::newRow("one digit left") << QString("") << QString("1")
                                    << QStringList{"box:1", "1011::on", "1012:1:on"};
}

void TstCanPageCodec::unmatchedFilterModeWithShortDualMasks() {
    // Neither list byte of the reply matches an entry, so no handler rewrites the dual fields:
    // the list still shows "双滤波" and the box is inferred from 1011 and 1012 as the user left
    // them, with missing groups read as 0.
    QFETCH(QString, mask1);
    QFETCH(QString, mask2);
    QFETCH(QStringList, shown);
    PageState s = Plain();
    s.mode = 1;
    s.box = true;
    s.codes = {"0123", "0456"};
    s.masks = {mask1, mask2};
    auto page = NewPage();
    Apply(*page, s);
    QCOMPARE(page->m_edAmr1->text(), mask1);
    QCOMPARE(page->m_edAmr2->text(), mask2);
    framedriver::Load(*page, Reply("03 1C 04 24 60 00 00 00 1F FF FF", 0x40, "24 60 FF FF"));
    const QStringList view = View(*page);
    QCOMPARE(view.at(3), QString("双滤波"));
    // Entry 4 of the view is the box, and the last two are fields 1011 and 1012, each as ID, text
    // and on or off.
    QCOMPARE((QStringList{view.at(4), view.at(view.size() - 2), view.last()}), shown);
}

void TstCanPageCodec::dualStandardMaskAllZeros() {
    // Remote-frame bits compared: not what a clear box writes, yet the box comes back clear.
    auto page = NewPage();
    framedriver::Load(*page, Reply("03 1C 00 24 60 8A C0 00 00 00 00", 0x00, "24 60 FF FF"));
    QCOMPARE(View(*page),
             ExpectedView("125", "03 1C", 0, 1, false, "01 23", {"01 23", "04 56"}, {"00 00", "00 00"}));
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(*page, f));
    // Storing the loaded page does not give back the four zero bytes: a clear box sets the low
    // five bits of each half, hence 00 1F twice.
    QCOMPARE(Hex(Slice(f, payload::kAmr0, 4)), QString("00 1F 00 1F"));
}

QTEST_MAIN(TstCanPageCodec)
#include "tst_can_page_codec.moc"
