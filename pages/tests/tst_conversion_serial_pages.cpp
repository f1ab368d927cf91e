// Conversion and serial pages: lists, defaults, the enable rule, loading and storing.
#include "CaptureReporter.h"
#include "Dlg_page_1.h"
#include "Dlg_page_2.h"
#include "Frame.h"
#include "ListContents.h"

#include <QCheckBox>
#include <QComboBox>
#include "FrameDriver.h"

#include <QtTest>

namespace {
// Returns the item data of the current entry, or -1 when nothing is selected. Without the check an
// empty selection would read as 0, because an invalid QVariant converts to 0, and 0 is a real
// value in several lists.
int Selected(const QComboBox* list) {
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

// A reply whose conversion bytes (25..30) and serial bytes (9, 12) are given; the rest is noise.
ConfigFrame Reply(std::initializer_list<std::pair<int, int>> bytes) {
    // The noise is written first and the given pairs overwrite it, so a page reading a byte the
    // test did not name gets a value such as 0xBC at offset 25 (0xA5 ^ 0x19). Offsets must lie
    // within the frame.
    ConfigFrame f{};
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<BYTE>(0xA5 ^ i);
    for (auto [offset, value] : bytes)
        f[static_cast<std::size_t>(offset)] = static_cast<BYTE>(value);
    return f;
}
} // namespace

// Qt Test runs init and cleanup around every test and every data row, and a _data slot fills the
// table for the test named like it. Both pages are therefore new for each row, and no row sees
// selections left by another.
class TstConversionSerialPages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void conversionDefaults();
    void enableRuleFollowsUserChoice();
    void conversionLoad_data();
    void conversionLoad();
    void flagsRoundTrip();
    void conversionStore_data();
    void conversionStore();
    void conversionRefusals_data();
    void conversionRefusals();
    void mnemonicsAndTabOrder();
    void serialDefaults();
    void serialLoad_data();
    void serialLoad();
    void serialStoreAndRefusals();

private:
    // Owned here: created without a parent in init and deleted in cleanup, so the pointers are
    // valid only in between.
    CDlg_page_1* m_p1 = nullptr;
    CDlg_page_2* m_p2 = nullptr;
};

void TstConversionSerialPages::init() {
    m_p1 = new CDlg_page_1;
    m_p1->Create(nullptr);
    m_p2 = new CDlg_page_2;
    m_p2->Create(nullptr);
}

void TstConversionSerialPages::cleanup() {
    delete m_p1;
    delete m_p2;
}

void TstConversionSerialPages::conversionDefaults() {
    QCOMPARE(Texts(m_p1->m_cbMode), (QStringList{"透明转换", "透明带标识转换"}));
    QCOMPARE(Data(m_p1->m_cbMode), (QList<int>{0, 1}));
    QCOMPARE(Texts(m_p1->m_cbDirection), (QStringList{"双向", "仅串口 → CAN", "仅串口 ← CAN"}));
    // The entry order differs from the values here: index 0 carries 3, index 1 carries 1 and index
    // 2 carries 2. A test that sets this list by index has to expect the value, not the index, in
    // the frame.
    QCOMPARE(Data(m_p1->m_cbDirection), (QList<int>{3, 1, 2}));
    QCOMPARE(Texts(m_p1->m_cbOffset), (QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}));
    QCOMPARE(Data(m_p1->m_cbLength), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(Texts(m_p1->m_cbGap), (QStringList{"2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    QCOMPARE(Data(m_p1->m_cbGap), (QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));

    QCOMPARE(m_p1->m_cbMode->currentText(), QStringLiteral("透明转换"));
    QCOMPARE(m_p1->m_cbDirection->currentText(), QStringLiteral("双向"));
    QVERIFY(!m_p1->m_chkFrameInfo->isChecked() && !m_p1->m_chkFrameId->isChecked());
    QCOMPARE(m_p1->m_cbOffset->currentText(), QStringLiteral("0"));
    QCOMPARE(m_p1->m_cbLength->currentText(), QStringLiteral("1"));
    QCOMPARE(m_p1->m_cbGap->currentText(), QStringLiteral("2"));
    QVERIFY(!m_p1->m_cbOffset->isEnabled() && !m_p1->m_cbLength->isEnabled() && !m_p1->m_cbGap->isEnabled());
}

void TstConversionSerialPages::enableRuleFollowsUserChoice() {
    // The user's choice arrives as `activated`; a program selection alone changes nothing.
    m_p1->m_cbMode->setCurrentIndex(1);
    QVERIFY(!m_p1->m_cbOffset->isEnabled());
    // setCurrentIndex emits currentIndexChanged but not activated, so the signal is emitted by
    // hand to act as the user's pick.
    emit m_p1->m_cbMode->activated(1);
    QVERIFY(m_p1->m_cbOffset->isEnabled() && m_p1->m_cbLength->isEnabled() && m_p1->m_cbGap->isEnabled());
    m_p1->m_chkFrameInfo->setChecked(true);
    m_p1->m_cbMode->setCurrentIndex(0);
    emit m_p1->m_cbMode->activated(0);
    QVERIFY(!m_p1->m_cbOffset->isEnabled() && !m_p1->m_cbLength->isEnabled() && !m_p1->m_cbGap->isEnabled());
    QVERIFY(m_p1->m_chkFrameInfo->isEnabled() && m_p1->m_chkFrameInfo->isChecked());
    QCOMPARE(m_p1->m_cbOffset->currentIndex(), 0); // the rule never changes a selection
}

void TstConversionSerialPages::conversionLoad_data() {
    QTest::addColumn<QList<int>>("bytes"); // 25 mode, 26 direction, 27 gap, 28 offset, 29 length
    QTest::addColumn<QList<int>>("shown"); // mode, direction, gap, offset, length after loading
    QTest::addColumn<bool>("enabled");
    // Start state for every row: mode 1, direction 1, gap 5, offset 3, length 2 (lists enabled).
    QTest::newRow("mode 0 still loads the disabled lists")
        << QList<int>{0, 2, 10, 7, 4} << QList<int>{0, 2, 10, 7, 4} << false;
    QTest::newRow("mode 1") << QList<int>{1, 3, 2, 0, 1} << QList<int>{1, 3, 2, 0, 1} << true;
    // Each byte lies outside its list: mode 5, direction 0, gap 11 just above 10, offset 8 just
    // above 7, length 0 just below 1. The lists keep the start values, and the kept mode 1 leaves
    // the three dependent lists enabled.
    QTest::newRow("nothing matches") << QList<int>{5, 0, 11, 8, 0} << QList<int>{1, 1, 5, 3, 2} << true;
    QTest::newRow("gap 0, length 5") << QList<int>{1, 0, 0, 8, 5} << QList<int>{1, 1, 5, 3, 2} << true;
    // Bytes with the top bit set have to be compared whole. If that bit were dropped, 0x83 would
    // select direction 3, 0x80 offset 0 and 0x84 length 4, whereas the row expects 1, 3 and 2 to
    // stay.
    QTest::newRow("gap 1, high bytes")
        << QList<int>{0x81, 0x83, 1, 0x80, 0x84} << QList<int>{1, 1, 5, 3, 2} << true;
}

void TstConversionSerialPages::conversionLoad() {
    QFETCH(QList<int>, bytes);
    QFETCH(QList<int>, shown);
    QFETCH(bool, enabled);
    framedriver::Load(*m_p1, Reply({{25, 1}, {26, 1}, {27, 5}, {28, 3}, {29, 2}, {30, 0}}));
    // The start state must have the lists enabled; otherwise the row that expects them disabled
    // would pass without the second load doing anything.
    QVERIFY(m_p1->m_cbGap->isEnabled());
    framedriver::Load(*m_p1, Reply({{25, bytes[0]}, {26, bytes[1]}, {27, bytes[2]}, {28, bytes[3]}, {29, bytes[4]}, {30, 0}})
            );
    QCOMPARE(Selected(m_p1->m_cbMode), shown[0]);
    QCOMPARE(Selected(m_p1->m_cbDirection), shown[1]);
    QCOMPARE(Selected(m_p1->m_cbGap), shown[2]);
    QCOMPARE(Selected(m_p1->m_cbOffset), shown[3]);
    QCOMPARE(Selected(m_p1->m_cbLength), shown[4]);
    QCOMPARE(m_p1->m_cbOffset->isEnabled(), enabled);
    QCOMPARE(m_p1->m_cbLength->isEnabled(), enabled);
    QCOMPARE(m_p1->m_cbGap->isEnabled(), enabled);
}

void TstConversionSerialPages::flagsRoundTrip() {
    // Bit 1 of byte 30 drives m_chkFrameInfo and bit 0 drives m_chkFrameId. 0xFC has both bits
    // clear, so neither box is checked although the six upper bits are set.
    const std::pair<int, std::pair<bool, bool>> rows[] = {
        {0xFF, {true, true}}, {0x02, {true, false}}, {0x01, {false, true}}, {0xFC, {false, false}}};
    for (auto [flags, boxes] : rows) {
        framedriver::Load(*m_p1, Reply({{25, 0}, {26, 3}, {30, flags}}));
        QCOMPARE(m_p1->m_chkFrameInfo->isChecked(), boxes.first);
        QCOMPARE(m_p1->m_chkFrameId->isChecked(), boxes.second);
        ConfigFrame out = framedriver::TemplateFrame();
        QVERIFY(framedriver::Store(*m_p1, out));
        // The stored byte is built from the two boxes alone: loading 0xFF gives 2 | 1 = 3 and
        // loading 0xFC gives 0, so the upper bits of a reply do not reach the stored frame.
        QCOMPARE(int(out[30]), (boxes.first ? 2 : 0) | (boxes.second ? 1 : 0));
    }
}

void TstConversionSerialPages::conversionStore_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("directionIndex");
    QTest::addColumn<QList<int>>("expected"); // bytes 25..29
    // Lists show offset 7, length 4, gap 10 in every row.
    QTest::newRow("transparent keeps the template") << 0 << 2 << QList<int>{0, 2, 2, 0, 1};
    // With mode 1 the lists are enabled and stored: gap 10, offset 7 and length 4 replace the 2, 0
    // and 1 that the mode 0 row expects to keep.
    QTest::newRow("with identifier writes the lists") << 1 << 0 << QList<int>{1, 3, 10, 7, 4};
    QTest::newRow("serial to CAN") << 1 << 1 << QList<int>{1, 1, 10, 7, 4};
}

void TstConversionSerialPages::conversionStore() {
    QFETCH(int, mode);
    QFETCH(int, directionIndex);
    QFETCH(QList<int>, expected);
    framedriver::Load(*m_p1, Reply({{25, 1}, {26, 3}, {27, 10}, {28, 7}, {29, 4}, {30, 0}}));
    m_p1->m_cbMode->setCurrentIndex(mode);
    // The signal makes the page enable or disable the dependent lists, which decides whether Store
    // takes their values. The index can double as the mode because index and data are equal in
    // this list.
    emit m_p1->m_cbMode->activated(mode);
    m_p1->m_cbDirection->setCurrentIndex(directionIndex);

    ConfigFrame out = framedriver::TemplateFrame();
    for (int i = 0; i < 9; ++i)
        out[static_cast<std::size_t>(i)] = 0xEE; // the head is rewritten whatever it held
    QVERIFY(framedriver::Store(*m_p1, out));
    // The length 9 is given explicitly because the head contains a zero byte, at which a
    // null-terminated construction would stop.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out.data()), 9), QByteArray("TOSKEV\x11\x00\x10", 9));
    QCOMPARE((QList<int>{out[25], out[26], out[27], out[28], out[29]}), expected);
    // Nothing outside its bytes is touched.
    const ConfigFrame t = framedriver::TemplateFrame();
    for (int i = 9; i < 25; ++i)
        QCOMPARE(out[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i)]);
}

void TstConversionSerialPages::conversionRefusals_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("mode") << 0 << QStringLiteral("转换模式没有设置或设置出错");
    QTest::newRow("direction") << 1 << QStringLiteral("转换方向没有设置或设置出错");
    QTest::newRow("offset") << 2 << QStringLiteral("起始偏移没有设置或设置出错");
    QTest::newRow("length") << 3 << QStringLiteral("长度没有设置或设置出错");
    QTest::newRow("gap") << 4 << QStringLiteral("时间间隔没有设置或设置出错");
}

void TstConversionSerialPages::conversionRefusals() {
    QFETCH(int, which);
    QFETCH(QString, text);
    CaptureReporter capture;
    m_p1->m_cbMode->setCurrentIndex(1);
    // Mode 1 enables offset, length and gap. This has to happen before a selection is removed,
    // since Store does not examine disabled lists and would not refuse rows 2 to 4.
    m_p1->OnSelchangeMode();
    QComboBox* lists[] = {m_p1->m_cbMode, m_p1->m_cbDirection, m_p1->m_cbOffset, m_p1->m_cbLength,
                          m_p1->m_cbGap};
    lists[which]->setCurrentIndex(-1);
    if (which == 4)
        m_p1->m_cbLength->setCurrentIndex(-1); // an earlier refusal wins: only one message
    ConfigFrame out = framedriver::TemplateFrame();
    QVERIFY(!framedriver::Store(*m_p1, out));
    // Store stops at the first problem: in row 4 both length and gap are empty, yet one message is
    // expected, the one about the length.
    QCOMPARE(capture.shown.size(), 1);
    QCOMPARE(capture.shown[0].owner, m_p1);
    const QString expectedText = which == 4 ? QStringLiteral("长度没有设置或设置出错") : text;
    QCOMPARE(capture.shown[0].message, (Message{expectedText, QStringLiteral("友情提示"), MsgIcon::Error}));

    // A disabled list without a selection is not examined.
    if (which >= 2) {
        capture.shown.clear();
        m_p1->m_cbMode->setCurrentIndex(0);
        m_p1->OnSelchangeMode();
        // The list cleared above is still empty, but mode 0 has disabled it. Mode and direction
        // are left out of this part because they are stored in either mode.
        QVERIFY(framedriver::Store(*m_p1, out));
        QVERIFY(capture.shown.isEmpty());
    }
}

void TstConversionSerialPages::mnemonicsAndTabOrder() {
    m_p1->show();
    QApplication::setActiveWindow(m_p1);
    QVERIFY(QTest::qWaitForWindowActive(m_p1));
    QTest::keyClick(m_p1, Qt::Key_I, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), m_p1->m_cbDirection);
    QTest::keyClick(m_p1, Qt::Key_M, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), m_p1->m_cbMode);

    // Tab walks the controls in template order.
    m_p1->m_cbMode->setCurrentIndex(1);
    // Tab passes over disabled widgets, so mode 1 must be in force for the last three lists to be
    // reached. The walk starts at m_cbMode, which Alt+M left focused.
    m_p1->OnSelchangeMode();
    const QList<QWidget*> order{m_p1->m_cbDirection, m_p1->m_chkFrameInfo, m_p1->m_chkFrameId,
                                m_p1->m_cbOffset,    m_p1->m_cbLength,     m_p1->m_cbGap};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TstConversionSerialPages::serialDefaults() {
    QCOMPARE(Texts(m_p2->m_cbBaudRate), (QStringList{"600", "1200", "2400", "4800", "9600", "14400", "19200",
                                                     "38400", "57600", "115200"}));
    QCOMPARE(Data(m_p2->m_cbBaudRate), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Two stop bits are chosen through the parity list, as value 3, and not through m_cbStopBits,
    // which stays at 1.
    QCOMPARE(Texts(m_p2->m_cbParity), (QStringList{"无校验", "奇校验", "偶校验", "2个停止位"}));
    QCOMPARE(Data(m_p2->m_cbParity), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(m_p2->m_cbBaudRate->currentText(), QStringLiteral("9600"));
    QCOMPARE(m_p2->m_cbParity->currentText(), QStringLiteral("无校验"));
    const std::pair<QComboBox*, QString> fixed[] = {
        {m_p2->m_cbDataBits, "8"}, {m_p2->m_cbStopBits, "1"}, {m_p2->m_cbFlowControl, "无"}};
    for (const auto& [list, text] : fixed) {
        QCOMPARE(list->currentText(), text);
        QVERIFY(!list->isEnabled());
    }
    QCOMPARE(Selected(m_p2->m_cbDataBits), 8);
    QCOMPARE(Selected(m_p2->m_cbStopBits), 1);
    QCOMPARE(Selected(m_p2->m_cbFlowControl), 0);
}

void TstConversionSerialPages::serialLoad_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<QString>("parityText");
    QTest::newRow("115200, two stop bits") << 9 << 3 << "115200"
                                           << "2个停止位";
    QTest::newRow("600, odd") << 0 << 1 << "600"
                              << "奇校验";
    QTest::newRow("out of range keeps both") << 10 << 4 << "9600"
                                             << "无校验";
    QTest::newRow("high bytes keep both") << 0xFF << 0x80 << "9600"
                                          << "无校验";
}

void TstConversionSerialPages::serialLoad() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(QString, baudText);
    QFETCH(QString, parityText);
    // Bytes 10, 11 and 13 disagree with the fixed lists: 7 against 8, 2 against 1 and 1 against 0.
    // Had the page loaded byte 10, the data bits check below would fail.
    framedriver::Load(*m_p2, Reply({{9, baud}, {10, 7}, {11, 2}, {12, parity}, {13, 1}}));
    QCOMPARE(m_p2->m_cbBaudRate->currentText(), baudText);
    QCOMPARE(m_p2->m_cbParity->currentText(), parityText);
    QCOMPARE(m_p2->m_cbDataBits->currentText(), QStringLiteral("8"));
}

void TstConversionSerialPages::serialStoreAndRefusals() {
    CaptureReporter capture;
    framedriver::Load(*m_p2, Reply({{9, 9}, {10, 7}, {11, 2}, {12, 3}, {13, 1}}));
    ConfigFrame out = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(*m_p2, out));
    QCOMPARE(int(out[9]), 9);
    QCOMPARE(int(out[12]), 3);
    QCOMPARE((QList<int>{out[10], out[11], out[13]}), (QList<int>{8, 1, 0})); // never the reply's values
    QVERIFY(capture.shown.isEmpty());

    const std::pair<QComboBox*, QString> refusals[] = {
        {m_p2->m_cbBaudRate, QStringLiteral("串口参数中波特率没有设置或设置出错")},
        {m_p2->m_cbParity, QStringLiteral("串口参数奇偶校验没有设置或设置出错")}};
    for (const auto& [list, text] : refusals) {
        capture.shown.clear();
        const int kept = list->currentIndex();
        list->setCurrentIndex(-1);
        QVERIFY(!framedriver::Store(*m_p2, out));
        QCOMPARE(capture.shown.size(), 1);
        QCOMPARE(capture.shown[0].owner, m_p2);
        QCOMPARE(capture.shown[0].message, (Message{text, QStringLiteral("友情提示"), MsgIcon::Error}));
        // Puts the selection back so that the next pass has one empty list, not two; otherwise the
        // parity pass would also find the baud rate missing.
        list->setCurrentIndex(kept);
    }
}

QTEST_MAIN(TstConversionSerialPages)
#include "tst_conversion_serial_pages.moc"
