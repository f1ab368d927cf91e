// The hex input field: typing, program writes, editing, pasting, and keys it leaves alone.
#include "EditHexInput.h"

#include <QClipboard>
#include <QDialog>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// Keeps the byte count and the limit in step. The limit counts two characters per byte and one
// space between bytes: 4 bytes give 3 * 4 - 1 = 11, as in "12 34 56 78", and 1 byte gives 2.
void SetBytes(CEditHexInput* field, int bytes) {
    field->m_nBytes = bytes;
    field->SetLimitText(3 * bytes - 1);
}

void Select(CEditHexInput* field, int start, int length) {
    if (length > 0)
        field->setSelection(start, length);
    else
        field->setCursorPosition(start);
}

} // namespace

// Covers the routes by which text reaches the field: keys, program writes, paste and input method
// commits. Fields from Make are children of m_window, so deleting the window in cleanup deletes
// them too.
class TstEditHexInput : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void attachDefaults();
    void typing_data();
    void typing();
    void programWrites_data();
    void programWrites();
    void sameTextWriteStillRegroups();
    void editing_data();
    void editing();
    void discardedKeys_data();
    void discardedKeys();
    void keyStrokesAreNotFiltered();
    void paste_data();
    void paste();
    void inputMethodCommit();
    void dialogKeysPassOn();
    void reformatFlagIsShared();

private:
    // A page-like field: upper case, shown in its own window.
    CEditHexInput* Make(int bytes, bool upper = true);

    QWidget* m_window = nullptr;
};

void TstEditHexInput::init() {
    m_window = new QWidget;
    m_window->resize(200, 60);
    QGuiApplication::clipboard()->clear();
}

void TstEditHexInput::cleanup() {
    delete m_window;
    m_window = nullptr;
    // The flag is shared by all fields, so a test that left it false would stop the regrouping in
    // the tests after it.
    QVERIFY(CEditHexInput::ReformatFlag());
}

CEditHexInput* TstEditHexInput::Make(int bytes, bool upper) {
    auto* field = new CEditHexInput(m_window);
    field->setGeometry(10, 10, 120, 20);
    field->SetUpperCase(upper);
    SetBytes(field, bytes);
    m_window->show();
    return field;
}

void TstEditHexInput::attachDefaults() {
    CEditHexInput field;
    QCOMPARE(field.m_nBytes, 1);
    QCOMPARE(field.GetLimitText(), 2);
    QVERIFY(!field.IsUpperCase());
    // The field keeps its own limit; QLineEdit's would cut program text.
    QCOMPARE(field.maxLength(), QLineEdit().maxLength());
}

void TstEditHexInput::typing_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("texts"); // after each keystroke

    QTest::newRow("1 byte") << 1 << true << "1a3" << QStringList{"1", "1A", "1A"};
    // The separator appears with the third digit, not after the second: "1A" plus 3 becomes "1A
    // 3". The fifth key finds 5 characters, which is the limit 3 * 2 - 1, and is refused.
    QTest::newRow("2 bytes") << 2 << true << "1a345" << QStringList{"1", "1A", "1A 3", "1A 34", "1A 34"};
    QTest::newRow("4 bytes") << 4 << true << "123456789"
                             << QStringList{"1",        "12",         "12 3",        "12 34",      "12 34 5",
                                            "12 34 56", "12 34 56 7", "12 34 56 78", "12 34 56 78"};
    QTest::newRow("case kept without the style") << 2 << false << "aBc" << QStringList{"a", "aB", "aB c"};
    QTest::newRow("non-hex discarded")
        << 4 << true << "1g 2:Z3" << QStringList{"1", "1", "1", "12", "12", "12", "12 3"};
}

void TstEditHexInput::typing() {
    QFETCH(int, bytes);
    QFETCH(bool, upper);
    QFETCH(QString, keys);
    QFETCH(QStringList, texts);

    CEditHexInput* field = Make(bytes, upper);
    for (int i = 0; i < keys.size(); ++i) {
        QTest::keyClick(field, keys.at(i).toLatin1());
        QCOMPARE(field->text(), texts.at(i));
        QCOMPARE(field->cursorPosition(), field->text().size());
    }
    QCOMPARE(field->m_nBytes, bytes);
    QCOMPARE(field->GetLimitText(), 3 * bytes - 1);
}

void TstEditHexInput::programWrites_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");

    QTest::newRow("4 zeros") << 4 << true << "00000000"
                             << "00 00 00 00";
    QTest::newRow("4 ones") << 4 << true << "FFFFFFFF"
                            << "FF FF FF FF";
    QTest::newRow("2 mask") << 2 << true << "01FF"
                            << "01 FF";
    QTest::newRow("2 btr") << 2 << true << "817A"
                           << "81 7A";
    // The limit of 2 restrains typing but not this program write, and one byte needs no separator,
    // so all four digits stay.
    QTest::newRow("1 byte is not cut by its limit") << 1 << true << "817A"
                                                    << "817A";
    // Ten digits regroup to "12 34 56 78 9A", which is 14 characters, and the cut to the limit of
    // 11 leaves four whole bytes.
    QTest::newRow("4 cut to the limit") << 4 << true << "123456789A"
                                        << "12 34 56 78";
    QTest::newRow("2 dash dropped") << 2 << true << "12-34"
                                    << "12 34";
    QTest::newRow("2 upper case") << 2 << true << "abcd"
                                  << "AB CD";
    QTest::newRow("2 case kept without the style") << 2 << false << "abcd"
                                                   << "ab cd";
    // Two bytes need one space and this text already has one, so it is not regrouped even though
    // the space is in the wrong place.
    QTest::newRow("2 malformed, has its space") << 2 << true << "1 234"
                                                << "1 234";
    QTest::newRow("2 empty") << 2 << true << ""
                             << "";
}

void TstEditHexInput::programWrites() {
    QFETCH(int, bytes);
    QFETCH(bool, upper);
    QFETCH(QString, written);
    QFETCH(QString, shown);

    CEditHexInput* field = Make(bytes, upper);
    field->SetWindowText(written);
    QCOMPARE(field->text(), shown);
    QCOMPARE(field->cursorPosition(), shown.size());
    QCOMPARE(field->m_nBytes, bytes);
    QCOMPARE(field->GetLimitText(), 3 * bytes - 1);
}

void TstEditHexInput::sameTextWriteStillRegroups() {
    // One byte keeps "1234" ungrouped, so the last write below repeats exactly the text shown.
    // QLineEdit on its own emits no textChanged when the text stays the same, so the field itself
    // has to treat that write as a change.
    CEditHexInput* field = Make(1);
    field->SetWindowText("1234");
    QCOMPARE(field->text(), "1234");

    // A new byte count alone leaves the text as it is...
    SetBytes(field, 2);
    QCOMPARE(field->text(), "1234");
    // ...and writing the very same text is still a change that regroups it.
    field->SetWindowText("1234");
    QCOMPARE(field->text(), "12 34");
    QCOMPARE(field->cursorPosition(), 5);
}

void TstEditHexInput::editing_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("selStart");
    // Positions refer to the text as shown after regrouping: "1234" in a 2-byte field is "12 34"
    // and ends at 5. Length 0 means a bare caret.
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QStringList>("texts"); // after each key
    QTest::addColumn<int>("caret");         // at the end

    const int bs = Qt::Key_Backspace;
    const int del = Qt::Key_Delete;
    // Removing the space leaves "1234", which lacks its separator, so the field puts it back. The
    // text looks unchanged, but the caret moves from 3 to the end.
    QTest::newRow("backspace the separator")
        << 2 << "1234" << 3 << 0 << QList{bs} << QStringList{"12 34"} << 5;
    // One space survives in "2 34", which is enough for 2 bytes, so the digits do not shift to "23
    // 4" and the caret stays where the digit was.
    QTest::newRow("backspace the first digit")
        << 2 << "1234" << 1 << 0 << QList{bs} << QStringList{"2 34"} << 0;
    // The second backspace leaves "12 34 56 " with all three spaces, so the trailing one stays
    // until the third backspace takes it.
    QTest::newRow("backspace thrice at the end") << 4 << "12345678" << 11 << 0 << QList{bs, bs, bs}
                                                 << QStringList{"12 34 56 7", "12 34 56 ", "12 34 56"} << 8;
    QTest::newRow("delete the separator") << 2 << "1234" << 2 << 0 << QList{del} << QStringList{"12 34"} << 5;
    QTest::newRow("home, then delete")
        << 2 << "1234" << 5 << 0 << QList<int>{Qt::Key_Home, del} << QStringList{"12 34", "2 34"} << 0;
    QTest::newRow("empty a 2-byte field") << 2 << "1234" << 0 << 5 << QList{del} << QStringList{""} << 0;
    QTest::newRow("empty a 4-byte field") << 4 << "12345678" << 0 << 11 << QList{del} << QStringList{""} << 0;
    QTest::newRow("empty a 1-byte field") << 1 << "7F" << 0 << 2 << QList{del} << QStringList{""} << 0;
    QTest::newRow("type over a selection")
        << 2 << "1234" << 0 << 2 << QList<int>{Qt::Key_A} << QStringList{"A 34"} << 1;
    QTest::newRow("full field refuses typing")
        << 4 << "12345678" << 2 << 0 << QList<int>{Qt::Key_9} << QStringList{"12 34 56 78"} << 2;
    // The program write left 4 characters in a field whose limit is 2. Further digits are refused,
    // while the next row shows that deleting still works.
    QTest::newRow("over the limit refuses typing")
        << 1 << "817A" << 4 << 0 << QList<int>{Qt::Key_1} << QStringList{"817A"} << 4;
    QTest::newRow("over the limit still deletes")
        << 1 << "817A" << 4 << 0 << QList{bs} << QStringList{"817"} << 3;
}

void TstEditHexInput::editing() {
    QFETCH(int, bytes);
    QFETCH(QString, written);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, texts);
    QFETCH(int, caret);

    CEditHexInput* field = Make(bytes);
    field->SetWindowText(written);
    Select(field, selStart, selLength);
    for (int i = 0; i < keys.size(); ++i) {
        QTest::keyClick(field, static_cast<Qt::Key>(keys.at(i)));
        QCOMPARE(field->text(), texts.at(i));
    }
    QCOMPARE(field->cursorPosition(), caret);
}

void TstEditHexInput::discardedKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl;
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl;
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl;
    // The 1 is a hex digit, but with Ctrl held it must not be inserted.
    QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl;
    QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl;
    QTest::newRow("Alt+1") << int(Qt::Key_1) << int(Qt::AltModifier);
    QTest::newRow("space") << int(Qt::Key_Space) << 0;
    QTest::newRow("g") << int(Qt::Key_G) << 0;
    QTest::newRow("colon") << int(Qt::Key_Colon) << int(Qt::ShiftModifier);
}

void TstEditHexInput::discardedKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);

    CEditHexInput* field = Make(4);
    field->SetWindowText("1234");
    // The selection and the known clipboard text make side effects visible: Ctrl+C or Ctrl+X would
    // put "12" on the clipboard, Ctrl+V would replace the selection with "5678", and Ctrl+A would
    // widen it.
    field->setSelection(0, 2);
    QGuiApplication::clipboard()->setText("5678");

    QTest::keyClick(field, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(field->text(), "12 34");
    QCOMPARE(field->selectedText(), "12");
    QCOMPARE(QGuiApplication::clipboard()->text(), "5678");
}

void TstEditHexInput::keyStrokesAreNotFiltered() {
    CEditHexInput* field = Make(4);
    field->SetWindowText("12345678");
    QClipboard* clipboard = QGuiApplication::clipboard();

    field->setSelection(0, 2);
    QTest::keyClick(field, Qt::Key_Insert, Qt::ControlModifier); // copy
    QCOMPARE(clipboard->text(), "12");

    // Three spaces are what 4 bytes need, so the text left by the cut is not regrouped and keeps
    // its leading space.
    QTest::keyClick(field, Qt::Key_Delete, Qt::ShiftModifier); // cut: " 34 56 78" has 3 spaces
    QCOMPARE(field->text(), " 34 56 78");

    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(field->selectedText(), "7");
}

void TstEditHexInput::paste_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("byKey"); // Shift+Insert rather than the context menu's paste
    QTest::addColumn<QString>("shown");

    QTest::newRow("colons into an empty 4-byte field")
        << 4 << "" << 0 << 0 << "12:34:56:78" << false << "12 34 56 78";
    // The clipboard text is cut to the 11 free characters before the dashes go: "1-2-3-4-5-6"
    // holds six digits, which become three bytes.
    QTest::newRow("only what fits goes in") << 4 << "" << 0 << 0 << "1-2-3-4-5-6-7-8" << false << "12 34 56";
    QTest::newRow("Shift+Insert is limited too")
        << 4 << "" << 0 << 0 << "1-2-3-4-5-6-7-8" << true << "12 34 56";
    QTest::newRow("a full field takes nothing") << 2 << "1234" << 5 << 0 << "5" << false << "12 34";
    // Replacing the 2 selected characters leaves room for "a-". The result already has its one
    // space, so no regrouping takes place and the dash stays.
    QTest::newRow("over a selection") << 2 << "1234" << 3 << 2 << "a-b" << false << "12 A-";
    QTest::newRow("lower case shows upper") << 1 << "" << 0 << 0 << "ab" << false << "AB";
}

void TstEditHexInput::paste() {
    QFETCH(int, bytes);
    QFETCH(QString, written);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, clip);
    QFETCH(bool, byKey);
    QFETCH(QString, shown);

    CEditHexInput* field = Make(bytes);
    field->SetWindowText(written);
    Select(field, selStart, selLength);
    QGuiApplication::clipboard()->setText(clip);
    if (byKey)
        QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
    else
        field->paste(); // what the context menu's Paste runs
    QCOMPARE(field->text(), shown);
}

void TstEditHexInput::inputMethodCommit() {
    CEditHexInput* field = Make(4);
    QInputMethodEvent commit;
    // Committed text is filtered like typed keys: g and the colon drop out, and 1, 2 and a are
    // grouped to "12 A".
    commit.setCommitString("1g2:a");
    QApplication::sendEvent(field, &commit);
    QCOMPARE(field->text(), "12 A");

    // Room for one more character only.
    SetBytes(field, 2);
    field->SetWindowText("123");
    QCOMPARE(field->text(), "12 3");
    QInputMethodEvent more;
    more.setCommitString("456");
    // "12 3" uses 4 of the 5 allowed characters, so the 4 of "456" goes in and the rest is
    // dropped.
    QApplication::sendEvent(field, &more);
    QCOMPARE(field->text(), "12 34");
}

void TstEditHexInput::dialogKeysPassOn() {
    QDialog dialog;
    auto* field = new CEditHexInput(&dialog);
    auto* next = new QLineEdit(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    // Return in the field must reach the dialog, which then clicks its default button and so
    // accepts.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(accepted.count(), 1);

    // Accepting hid the dialog, so it has to be shown and active again before Escape is tried.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(field->text(), "");
}

void TstEditHexInput::reformatFlagIsShared() {
    CEditHexInput* a = Make(2);
    CEditHexInput* b = Make(2);
    QList<bool> flagSeen;
    connect(a, &QLineEdit::textChanged, this, [&] {
        // Runs twice for one write to a: first for "1234" with the flag true, then for the
        // regrouped "12 34" with the flag false. b is written during the second call and therefore
        // keeps "5678" ungrouped.
        flagSeen << CEditHexInput::ReformatFlag();
        // While a writes back its regrouped text, no field regroups.
        if (!CEditHexInput::ReformatFlag())
            b->SetWindowText("5678");
    });

    a->SetWindowText("1234");
    QCOMPARE(a->text(), "12 34");
    QCOMPARE(flagSeen, (QList<bool>{true, false}));
    QCOMPARE(b->text(), "5678");
    QVERIFY(CEditHexInput::ReformatFlag());

    // The flag turning true again does not regroup b by itself; a new write does, even with the
    // same text.
    b->SetWindowText("5678");
    QCOMPARE(b->text(), "56 78");
}

// QTEST_MAIN supplies main with the application object that widgets need. The moc file is included
// after it because a Q_OBJECT class defined in a .cpp file needs its meta-object code in the same
// translation unit.
QTEST_MAIN(TstEditHexInput)
#include "tst_edit_hex_input.moc"
