// CAN page: lists, defaults, layout by frame format / filter mode / custom mask, and the texts
// each user action writes.
#include "DesignedTables.h"
#include "DlgUnits.h"
#include "Dlg_page_3.h"
#include "EditHexInput.h"
#include "ListContents.h"
#include "Payload.h"

#include "FrameDriver.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <QtTest>

namespace {

// Width and height of the filter-mode list's closed box (54 units, 1.5 px each), and half the
// width rounded toward zero.
constexpr int kW = 81;
constexpr int kH = 20;
constexpr int kHalf = 40;

// In ID order, 1005 to 1012. The last four belong to the dual filter and stay empty until the user
// first chooses that mode.
const QStringList kDefaultTexts{"81 7A", "00 00", "00 00", "00 00", "", "", "", ""};

// What the list does when the user picks an entry.
void Choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
    // signal has to be sent by hand for the page's handler to run. It is sent even when the index
    // was already current.
    emit list->activated(index);
}

void Click(QCheckBox* box) {
    // A check box reacts only inside its click area, which can be narrower than the widget, so the
    // click goes to the left end at half height, where the indicator is, and not to the widget's
    // centre.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

} // namespace

// Each test gets a newly created page from init, so no test depends on what another one chose or
// typed. Tests that need focus or real key input call Show first; the others work on the page
// while it is still hidden.
class TstCanPage : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createBuildsAHiddenPage();
    void lists();
    void defaults();
    void layout_data();
    void layout();
    void userActions_data();
    void userActions();
    void programSelectionRunsNoHandler();
    void userInputReachesHandlers();
    void tabOrder();
    void mnemonics_data();
    void mnemonics();
    void timingTooltip();

private:
    // Fields 1005 to 1012 in ID order.
    QList<CEditHexInput*> Fields() const;
    // Position in the list is the ID minus 1005, so Fields must keep its order: 1008 is at index
    // 3, the single mask field. QList::at asserts on an ID outside 1005 to 1012 in debug builds.
    CEditHexInput* Field(int id) const { return Fields().at(id - 1005); }
    void Show();

    CDlg_page_3* m_page = nullptr;
};

// QtTest calls this before every test function and every data row. When the check fails, the test
// function of that row is not run, so the tests can use m_page without testing it for null.
void TstCanPage::init() {
    m_page = new CDlg_page_3;
    QVERIFY(m_page->Create(nullptr));
}

// The page was created without a parent, so nothing else deletes it.
void TstCanPage::cleanup() {
    delete m_page;
    m_page = nullptr;
}

QList<CEditHexInput*> TstCanPage::Fields() const {
    // The order is by ID, not by kind: both single filter fields come first, then the dual codes,
    // then the dual masks.
    return {m_page->m_edBtr,  m_page->m_edTxId, m_page->m_edAcr,  m_page->m_edAmr,
            m_page->m_edAcr1, m_page->m_edAcr2, m_page->m_edAmr1, m_page->m_edAmr2};
}

void TstCanPage::Show() {
    m_page->show();
    QVERIFY(QTest::qWaitForWindowActive(m_page));
}

void TstCanPage::createBuildsAHiddenPage() {
    CDlg_page_3 page;
    QVERIFY(page.m_cbBitRate == nullptr); // construction builds nothing
    QWidget host;
    QVERIFY(page.Create(&host));
    QCOMPARE(page.parentWidget(), &host);
    QVERIFY(page.isHidden());
    QCOMPARE(page.size(), QSize(Du(251), Du(229)));
    // A page can be created once; the second call has to report failure instead of building the
    // controls again.
    QVERIFY(!page.Create(&host));
    QVERIFY(!page.autoFillBackground());
    // host is declared after page and so is destroyed first, and a QWidget deletes its children.
    // Without this line it would call delete on page, which lives on the stack.
    page.setParent(nullptr);
}

void TstCanPage::lists() {
    QCOMPARE(Texts(m_page->m_cbBitRate), DesignedRateTexts());
    QCOMPARE(Data(m_page->m_cbBitRate), DesignedRateData());
    QCOMPARE(Texts(m_page->m_cbFrameFormat), (QStringList{"标准帧", "扩展帧"}));
    // The item data are the byte values that stand for the entry in a configuration frame. The
    // codec tests use the same values: 08 for a single filter and 00 for a dual one.
    QCOMPARE(Data(m_page->m_cbFrameFormat), (QList<int>{0x00, 0x80}));
    QCOMPARE(Texts(m_page->m_cbFilterMode), (QStringList{"单滤波", "双滤波"}));
    QCOMPARE(Data(m_page->m_cbFilterMode), (QList<int>{0x08, 0x00}));
    for (QComboBox* list : {m_page->m_cbBitRate, m_page->m_cbFrameFormat, m_page->m_cbFilterMode})
        QVERIFY(!list->isEditable());
}

void TstCanPage::defaults() {
    QCOMPARE(m_page->m_cbBitRate->currentText(), "200");
    QCOMPARE(m_page->m_cbFrameFormat->currentText(), "标准帧");
    QCOMPARE(m_page->m_cbFilterMode->currentText(), "单滤波");
    QVERIFY(!m_page->m_chkCustomMask->isChecked());
    QCOMPARE(m_page->m_cbFilterMode->geometry(), QRect(Du(94), Du(90), kW, kH));

    struct Expected {
        int id;
        QString text;
        bool enabled;
        bool hidden;
        int bytes;
        QRect geometry;
    };
    // Field 1005 starts disabled because a listed rate is selected, and 1008, 1011 and 1012
    // because the box is clear. The dual fields begin as hidden 1-byte fields at their template
    // places and are resized only when the dual filter is chosen.
    const Expected expected[] = {
        {1005, "81 7A", false, false, 2, DuRect(185, 20, 25, 12)},
        {1006, "00 00", true, false, 2, QRect(Du(94), Du(72), kHalf, kH)},
        {1007, "00 00", true, false, 2, QRect(Du(94), Du(110), kHalf, kH)},
        {1008, "00 00", false, false, 2, QRect(Du(94), Du(128), kHalf, kH)},
        {1009, "", true, true, 1, DuRect(95, 149, 33, 12)},
        {1010, "", true, true, 1, DuRect(129, 149, 33, 12)},
        {1011, "", false, true, 1, DuRect(95, 166, 33, 12)},
        {1012, "", false, true, 1, DuRect(129, 166, 33, 12)},
    };
    for (const Expected& e : expected) {
        const CEditHexInput* field = Field(e.id);
        const QByteArray where = QByteArray::number(e.id);
        QVERIFY2(field->text() == e.text, where);
        QVERIFY2(field->isEnabled() == e.enabled, where);
        // isHidden tells whether the field itself was hidden. isVisible would be false for all of
        // them here, since the page is not shown.
        QVERIFY2(field->isHidden() == e.hidden, where);
        QVERIFY2(field->m_nBytes == e.bytes, where);
        // Two digits for each byte and one separator between bytes: 1 byte allows 2 characters, 2
        // bytes allow 5 and 4 bytes allow 11.
        QVERIFY2(field->GetLimitText() == 3 * e.bytes - 1, where);
        QVERIFY2(field->geometry() == e.geometry, where);
        QVERIFY2(field->IsUpperCase(), where);
    }
}

void TstCanPage::layout_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("dual");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("modeFirst");

    // Every state, reached in both orders, after a detour through the other settings.
    for (int state = 0; state < 16; ++state) {
        // Each bit of the counter is one setting. State 13 is binary 1101: extended, single,
        // ticked, mode first.
        const bool extended = state & 1, dual = state & 2, custom = state & 4, modeFirst = state & 8;
        const QByteArray name = QByteArray(extended ? "extended" : "standard") +
                                (dual ? " dual" : " single") + (custom ? " ticked" : " clear") +
                                (modeFirst ? ", mode first" : ", format first");
        QTest::newRow(name.constData()) << extended << dual << custom << modeFirst;
    }
}

void TstCanPage::layout() {
    QFETCH(bool, extended);
    QFETCH(bool, dual);
    QFETCH(bool, custom);
    QFETCH(bool, modeFirst);

    // The page is first put into the opposite format and mode, so that the state under test is
    // always reached by a change and cannot pass on the defaults alone.
    Choose(m_page->m_cbFrameFormat, extended ? 0 : 1);
    Choose(m_page->m_cbFilterMode, dual ? 0 : 1);
    Click(m_page->m_chkCustomMask);
    // The first click has ticked the box, so a row that wants it clear clicks again and thereby
    // also tests the way back.
    if (!custom)
        Click(m_page->m_chkCustomMask);
    // In the mode-first rows the mode is in place when the format changes. The mode is then picked
    // once more below, which must leave the layout as it is.
    if (modeFirst)
        Choose(m_page->m_cbFilterMode, dual ? 1 : 0);
    Choose(m_page->m_cbFrameFormat, extended ? 1 : 0);
    Choose(m_page->m_cbFilterMode, dual ? 1 : 0);
    QCOMPARE(m_page->m_chkCustomMask->isChecked(), custom);

    // 1006 to 1008 keep their template corners; only their size follows the frame format.
    const int width = extended ? kW : kHalf;
    const int bytes = extended ? 4 : 2;
    const QPoint txAt(Du(94), Du(72)), codeAt(Du(94), Du(110)), maskAt(Du(94), Du(128));
    QCOMPARE(m_page->m_edTxId->geometry(), QRect(txAt, QSize(width, kH)));
    QCOMPARE(m_page->m_edAcr->geometry(), QRect(codeAt, QSize(width, kH)));
    QCOMPARE(m_page->m_edAmr->geometry(), QRect(maskAt, QSize(width, kH)));
    for (CEditHexInput* field : {m_page->m_edTxId, m_page->m_edAcr, m_page->m_edAmr}) {
        QCOMPARE(field->m_nBytes, bytes);
        QCOMPARE(field->GetLimitText(), 3 * bytes - 1);
    }
    QVERIFY(!m_page->m_edTxId->isHidden());
    QCOMPARE(m_page->m_edAcr->isHidden(), dual);
    QCOMPARE(m_page->m_edAmr->isHidden(), dual);

    const QList<CEditHexInput*> duals{m_page->m_edAcr1, m_page->m_edAcr2, m_page->m_edAmr1, m_page->m_edAmr2};
    for (CEditHexInput* field : duals)
        QCOMPARE(field->isHidden(), !dual);
    if (dual) {
        // Each pair stands where its single field stands, 2 px apart.
        QCOMPARE(m_page->m_edAcr1->geometry(), QRect(codeAt, QSize(kHalf, kH)));
        // The second field starts one width and the gap to the right, at 40 + 2 = 42 px from the
        // first.
        QCOMPARE(m_page->m_edAcr2->geometry(), QRect(codeAt + QPoint(kHalf + 2, 0), QSize(kHalf, kH)));
        QCOMPARE(m_page->m_edAmr1->geometry(), QRect(maskAt, QSize(kHalf, kH)));
        QCOMPARE(m_page->m_edAmr2->geometry(), QRect(maskAt + QPoint(kHalf + 2, 0), QSize(kHalf, kH)));
        for (CEditHexInput* field : duals) {
            // Two bytes in both frame formats, unlike the single fields, which grow to four in the
            // extended format. The limit is 3 * 2 - 1 = 5 characters.
            QCOMPARE(field->m_nBytes, 2);
            QCOMPARE(field->GetLimitText(), 5);
        }
    }

    // Only the mask fields follow the box; identifier and code fields are always enabled.
    for (CEditHexInput* field : {m_page->m_edAmr, m_page->m_edAmr1, m_page->m_edAmr2})
        QCOMPARE(field->isEnabled(), custom);
    for (CEditHexInput* field : {m_page->m_edTxId, m_page->m_edAcr, m_page->m_edAcr1, m_page->m_edAcr2})
        QVERIFY(field->isEnabled());
    QVERIFY(m_page->m_chkCustomMask->isEnabled());
}

void TstCanPage::userActions_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("texts"); // 1005 to 1012
    QTest::addColumn<QString>("enabled");   // 1005, 1008, 1011, 1012

    // Actions: rate:N, format:N, mode:N (choose entry N), box (click 1004), type:ID:keys.
    auto texts = [](std::initializer_list<std::pair<int, QString>> changes) {
        QStringList t = kDefaultTexts;
        for (const auto& [id, text] : changes)
            t[id - 1005] = text;
        return t;
    };
    // Entry 17 is the custom entry: its own pair FF FF is written to 1005, and the field becomes
    // editable.
    QTest::newRow("custom rate") << QStringList{"rate:17"} << texts({{1005, "FF FF"}}) << "1000";
    QTest::newRow("500 after custom")
        << QStringList{"rate:17", "rate:13"} << texts({{1005, "00 1C"}}) << "0000";
    QTest::newRow("extended, box clear")
        << QStringList{"format:1"}
        << texts({{1006, "00 00 00 00"}, {1007, "00 00 00 00"}, {1008, "00 00 00 00"}}) << "0000";
    // The same format change as in the row before, but with the box ticked the mask is filled with
    // FF instead of 00.
    QTest::newRow("extended, box ticked")
        << QStringList{"box", "format:1"}
        << texts({{1006, "00 00 00 00"}, {1007, "00 00 00 00"}, {1008, "FF FF FF FF"}}) << "0111";
    // Changing the format rewrites the identifier, so the 12 34 typed before is gone after going
    // to extended and back.
    QTest::newRow("standard again, box ticked")
        << QStringList{"box", "type:1006:1234", "format:1", "format:0"} << texts({{1008, "FF FF"}}) << "0111";
    QTest::newRow("dual, box clear")
        << QStringList{"mode:1"}
        << texts({{1009, "00 00"}, {1010, "00 00"}, {1011, "00 00"}, {1012, "00 00"}}) << "0000";
    // Only the dual masks get 01 FF. The hidden 1008 keeps its 00 00, because neither ticking the
    // box nor choosing the dual filter writes to it.
    QTest::newRow("dual, box ticked")
        << QStringList{"box", "mode:1"}
        << texts({{1009, "00 00"}, {1010, "00 00"}, {1011, "01 FF"}, {1012, "01 FF"}}) << "0111";
    // Here the box is ticked after the format change, so 1008 still has the zeros written while it
    // was clear. The dual masks get the same 01 FF as in the standard format.
    QTest::newRow("extended dual") << QStringList{"format:1", "box", "mode:1"}
                                   << texts({{1006, "00 00 00 00"},
                                             {1007, "00 00 00 00"},
                                             {1008, "00 00 00 00"},
                                             {1009, "00 00"},
                                             {1010, "00 00"},
                                             {1011, "01 FF"},
                                             {1012, "01 FF"}})
                                   << "0111";
    // Going back to single writes nothing while the box is ticked: the typed code and mask survive
    // the detour through dual.
    QTest::newRow("back to single, box ticked")
        << QStringList{"box", "type:1007:12ab", "type:1008:abcd", "mode:1", "mode:0"}
        << texts({{1007, "12 AB"},
                  {1008, "AB CD"},
                  {1009, "00 00"},
                  {1010, "00 00"},
                  {1011, "01 FF"},
                  {1012, "01 FF"}})
        << "0111";
    // With the box cleared on the way, the typed mask AB CD has become zeros by the end, while the
    // typed code 12 AB stays.
    QTest::newRow("back to single, box clear")
        << QStringList{"box", "type:1007:12ab", "type:1008:abcd", "mode:1", "box", "mode:0"}
        << texts({{1007, "12 AB"}, {1009, "00 00"}, {1010, "00 00"}, {1011, "00 00"}, {1012, "00 00"}})
        << "0000";
    QTest::newRow("ticking writes nothing") << QStringList{"type:1006:1234", "type:1007:5678", "box"}
                                            << texts({{1006, "12 34"}, {1007, "56 78"}}) << "0111";
    QTest::newRow("clearing, single extended")
        << QStringList{"format:1", "box", "type:1008:ffffffff", "box"}
        << texts({{1006, "00 00 00 00"}, {1007, "00 00 00 00"}, {1008, "00 00 00 00"}}) << "0000";
    // Clearing the box sets the dual masks to zeros, both the typed 12 34 and the untouched 01 FF,
    // and disables them.
    QTest::newRow("clearing, dual")
        << QStringList{"box", "mode:1", "type:1011:1234", "box"}
        << texts({{1009, "00 00"}, {1010, "00 00"}, {1011, "00 00"}, {1012, "00 00"}}) << "0000";
    QTest::newRow("bit rate leaves the rest")
        << QStringList{"type:1006:1234", "rate:0"} << texts({{1005, "BF FF"}, {1006, "12 34"}}) << "0000";
}

void TstCanPage::userActions() {
    QFETCH(QStringList, actions);
    QFETCH(QStringList, texts);
    QFETCH(QString, enabled);

    Show();
    for (const QString& action : actions) {
        // Splits into the verb and its arguments: "rate:17" gives two parts, "type:1006:1234"
        // gives three, and "box" only one. Whatever is not rate, format, mode or box is taken as
        // typing.
        const QStringList parts = action.split(u':');
        if (parts[0] == "rate") {
            Choose(m_page->m_cbBitRate, parts[1].toInt());
        } else if (parts[0] == "format") {
            Choose(m_page->m_cbFrameFormat, parts[1].toInt());
        } else if (parts[0] == "mode") {
            Choose(m_page->m_cbFilterMode, parts[1].toInt());
        } else if (parts[0] == "box") {
            Click(m_page->m_chkCustomMask);
        } else {
            CEditHexInput* field = Field(parts[1].toInt());
            // Key events can be sent to a field that a user could not reach, so a row that types
            // into a disabled or hidden one fails here.
            QVERIFY2(field->isEnabled() && !field->isHidden(), qPrintable(action));
            // The typed keys replace the selection. Without it they would be added to the text
            // already there and run into the length limit.
            field->selectAll();
            // The keys have no separators; the field adds them, so 1234 ends as "12 34".
            QTest::keyClicks(field, parts[2]);
        }
    }

    QStringList shown;
    for (const CEditHexInput* field : Fields())
        shown << field->text();
    QCOMPARE(shown, texts);
    QString on;
    // The order must be that of the enabled column: "0111" means 1005 is disabled and the three
    // mask fields are enabled.
    for (int id : {1005, 1008, 1011, 1012})
        on += Field(id)->isEnabled() ? u'1' : u'0';
    QCOMPARE(on, enabled);
}

// The page's reactions must hang on signals that only user input sends, such as activated and
// clicked. The codec tests rely on this when they clear the box by program and expect the mask
// text to stay.
void TstCanPage::programSelectionRunsNoHandler() {
    auto snapshot = [this] {
        QStringList state;
        // Text, byte count, enabled and hidden state and width together cover what the handlers
        // change, so any handler that ran would alter at least one entry.
        for (const CEditHexInput* field : Fields()) {
            state << QString("%1|%2|%3|%4|%5")
                         .arg(field->text())
                         .arg(field->m_nBytes)
                         .arg(field->isEnabled())
                         .arg(field->isHidden())
                         .arg(field->width());
        }
        return state;
    };
    const QStringList before = snapshot();
    m_page->m_cbBitRate->setCurrentIndex(17);
    m_page->m_cbFrameFormat->setCurrentIndex(1);
    m_page->m_cbFilterMode->setCurrentIndex(1);
    m_page->m_chkCustomMask->setChecked(true);
    QCOMPARE(snapshot(), before);
}

// The counterpart of programSelectionRunsNoHandler: real key presses, not the hand-sent signal of
// Choose, must arrive at the handlers. The steps build on each other, so their order matters.
void TstCanPage::userInputReachesHandlers() {
    Show();
    QTest::keyClick(m_page->m_cbFrameFormat, Qt::Key_Down);
    QCOMPARE(m_page->m_cbFrameFormat->currentIndex(), 1);
    QCOMPARE(m_page->m_edTxId->text(), "00 00 00 00");

    QTest::keyClick(m_page->m_cbFilterMode, Qt::Key_Down);
    QVERIFY(!m_page->m_edAcr1->isHidden());

    // End picks the last entry, which is the custom one, so the field opens with FF FF.
    QTest::keyClick(m_page->m_cbBitRate, Qt::Key_End);
    QVERIFY(m_page->m_edBtr->isEnabled());
    QCOMPARE(m_page->m_edBtr->text(), "FF FF");

    QTest::keyClick(m_page->m_chkCustomMask, Qt::Key_Space);
    QVERIFY(m_page->m_chkCustomMask->isChecked());
    // The dual filter chosen above is still in effect, so the box opens the dual masks.
    QVERIFY(m_page->m_edAmr1->isEnabled());
}

void TstCanPage::tabOrder() {
    // Template order is the tab order; hidden fields are still in the chain.
    QList<QWidget*> chain;
    QWidget* w = m_page->m_cbBitRate;
    // The focus chain is a ring that starts and ends at the bit rate list, so the test comes after
    // the first step. The size limit, well above the 12 expected, ends the loop if the ring never
    // returns to its start.
    do {
        // The chain also holds widgets that Tab passes over, such as labels. Focus policy does not
        // depend on a field being enabled or visible, so those fields are counted too.
        if (w->focusPolicy() & Qt::TabFocus)
            chain << w;
        w = w->nextInFocusChain();
    } while (w != m_page->m_cbBitRate && chain.size() < 20);
    const QList<QWidget*> expected{m_page->m_cbBitRate, m_page->m_cbFrameFormat, m_page->m_edBtr,
                                   m_page->m_edTxId,    m_page->m_cbFilterMode,  m_page->m_edAcr,
                                   m_page->m_edAmr,     m_page->m_chkCustomMask, m_page->m_edAcr1,
                                   m_page->m_edAcr2,    m_page->m_edAmr1,        m_page->m_edAmr2};
    QCOMPARE(chain, expected);
}

void TstCanPage::mnemonics_data() {
    QTest::addColumn<bool>("dual");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus"); // object kind and ID of the control that gets the focus

    QTest::newRow("A") << false << false << int(Qt::Key_A) << "1000";
    QTest::newRow("T") << false << false << int(Qt::Key_T) << "1001";
    QTest::newRow("I") << false << false << int(Qt::Key_I) << "1006";
    QTest::newRow("F") << false << false << int(Qt::Key_F) << "1002";
    QTest::newRow("C") << false << false << int(Qt::Key_C) << "1007";
    QTest::newRow("M, mask editable") << false << true << int(Qt::Key_M) << "1008";
    // A disabled or hidden buddy passes the focus on in tab order, as a dialog does.
    QTest::newRow("M, mask disabled") << false << false << int(Qt::Key_M) << "1004";
    // 1007 and the next field in tab order, 1008, are both hidden in dual mode, so the focus lands
    // on the check box 1004.
    QTest::newRow("C, dual") << true << true << int(Qt::Key_C) << "1004";
}

void TstCanPage::mnemonics() {
    QFETCH(bool, dual);
    QFETCH(bool, custom);
    QFETCH(int, key);
    QFETCH(QString, focus);

    Show();
    if (custom)
        Click(m_page->m_chkCustomMask);
    if (dual)
        Choose(m_page->m_cbFilterMode, 1);
    // The focus must start on some other control than the expected one, or a key without effect
    // would pass. For the row that expects 1006 it starts on the bit rate list.
    m_page->m_edTxId->setFocus();
    if (focus == "1006")
        m_page->m_cbBitRate->setFocus();

    const QMap<QString, QWidget*> controls{
        {"1000", m_page->m_cbBitRate},    {"1001", m_page->m_cbFrameFormat},
        {"1002", m_page->m_cbFilterMode}, {"1004", m_page->m_chkCustomMask},
        {"1006", m_page->m_edTxId},       {"1007", m_page->m_edAcr},
        {"1008", m_page->m_edAmr}};
    QTest::keyClick(m_page, static_cast<Qt::Key>(key), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), controls.value(focus));
    // An Alt key that lands on the check box may only focus it. The box may be ticked only in rows
    // that ticked it themselves.
    QVERIFY(!m_page->m_chkCustomMask->isChecked() || custom); // focus only, no click
}

// Both the list and the field show the timing of the pair in effect, and follow every change:
// a chosen entry, typing under the custom entry, and a load. The window says it in its own words.
void TstCanPage::timingTooltip() {
    const auto tips = [this] {
        return QStringList{m_page->m_cbBitRate->toolTip(), m_page->m_edBtr->toolTip()};
    };
    const auto both = [](const QString& tip) { return QStringList{tip, tip}; };
    // The default pair is 81 7A. The top two bits of 81 are 2, so SJW is 3. The digits 7 and A of
    // the second byte give segments of 8 and 11 quanta, and with the sync quantum the sample point
    // is 12 of 20, or 60 %.
    QCOMPARE(tips(), both(QStringLiteral("200 kbit/s，采样点 60 %，SJW 3")));

    Choose(m_page->m_cbBitRate, 13); // "500"
    QCOMPARE(tips(), both(QStringLiteral("500 kbit/s，采样点 87.5 %，SJW 1")));
    Choose(m_page->m_cbBitRate, 17); // custom: FF FF
    // FF FF gives segments of 16 and 8 quanta, so the sample point is 17 of 25, or 68 %. The top
    // bit of the second byte is set, which adds the words for triple sampling.
    QCOMPARE(tips(), both(QStringLiteral("5 kbit/s，采样点 68 %，SJW 4，三次采样")));

    Show();
    m_page->m_edBtr->setFocus();
    m_page->m_edBtr->selectAll();
    QTest::keyClicks(m_page->m_edBtr, QStringLiteral("00"));
    // The tip is emptied while the pair is incomplete, so the timing of the former pair does not
    // linger.
    QCOMPARE(tips(), both(QString())); // one group is no pair yet
    QTest::keyClicks(m_page->m_edBtr, QStringLiteral("14"));
    QCOMPARE(m_page->m_edBtr->text(), QStringLiteral("00 14"));
    QCOMPARE(tips(), both(QStringLiteral("1000 kbit/s，采样点 75 %，SJW 1")));

    ConfigFrame f = framedriver::TemplateFrame();
    f[payload::kBtr0] = 0x01; // a pair no entry carries: shown under the custom entry
    f[payload::kBtr1] = 0x2F;
    framedriver::Load(*m_page, f);
    // The same rate as the default entry "200" but another pair, with the sample point at 17 of
    // 20. The timing comes from the pair, not from an entry with the same rate.
    QCOMPARE(tips(), both(QStringLiteral("200 kbit/s，采样点 85 %，SJW 1")));
    f[payload::kBtr0] = 0x03; // "125"
    f[payload::kBtr1] = 0x1C;
    framedriver::Load(*m_page, f);
    QCOMPARE(tips(), both(QStringLiteral("125 kbit/s，采样点 87.5 %，SJW 1")));
}

// The test class is defined in a .cpp file, so the moc output has to be included after it for its
// slots to be found and linked.
QTEST_MAIN(TstCanPage)
#include "tst_can_page.moc"
