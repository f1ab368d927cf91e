// String rules of the hex field: character filter, regrouping, typing limit.
#include "HexText.h"

#include <QtTest>

using hextext::Edit;

Q_DECLARE_METATYPE(std::optional<QString>)

class TstHexText : public QObject {
    Q_OBJECT
private slots:
    void charFilter();
    void reformat_data();
    void reformat();
    void readsOnly254Characters();
    void limitInsertion_data();
    void limitInsertion();
};

void TstHexText::charFilter() {
    // Every code below 0x200 and a few far ones: exactly the hex digits and backspace pass.
    const QString passing = QStringLiteral("0123456789ABCDEFabcdef\b");
    QList<char16_t> codes;
    for (char16_t c = 0; c < 0x200; ++c)
        codes << c;
    codes << u'\uFF10' /* full-width 0 */ << u'\uFF21' /* full-width A */ << u'\u3000';
    for (char16_t c : codes) {
        if (hextext::PassesCharFilter(c) != passing.contains(QChar(c)))
            QFAIL(qPrintable(QString("wrong answer for U+%1").arg(int(c), 4, 16, QChar('0'))));
    }
}

void TstHexText::reformat_data() {
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("expected"); // nullopt: left as it is

    const std::optional<QString> kept;
    auto row = [](const char* name, int bytes, const QString& text, std::optional<QString> expected) {
        QTest::newRow(name) << bytes << 3 * bytes - 1 << text << expected;
    };
    // Texts the program writes.
    row("4 zeros", 4, "00000000", QString("00 00 00 00"));
    row("4 ones", 4, "FFFFFFFF", QString("FF FF FF FF"));
    row("2 plain", 2, "01FF", QString("01 FF"));
    row("2 btr", 2, "817A", QString("81 7A"));
    row("1 longer than limit", 1, "817A", kept);
    row("4 cut to limit", 4, "123456789A", QString("12 34 56 78"));
    row("2 dash", 2, "12-34", QString("12 34"));
    row("4 colons", 4, "12:34:56:78", QString("12 34 56 78"));
    row("2 too many spaces", 2, "12 34 56 78", QString("12 34"));
    // Case is never changed; other characters drop out, only U+0020 counts as a space.
    row("2 lower case", 2, "abcd", QString("ab cd"));
    row("2 tab and ideographic space", 2, QString::fromUtf16(u"12\t3\u30004"), QString("12 34"));
    row("4 letters past F", 4, "g1h2", QString("12"));
    // The separator comes with the 3rd digit, never after the 2nd.
    row("4 one digit", 4, "1", QString("1"));
    row("4 two digits", 4, "12", QString("12"));
    row("4 three digits", 4, "123", QString("12 3"));
    // Counts only: a text with m_nBytes - 1 spaces is never rewritten, well-formed or not.
    row("2 one space", 2, "1 234", kept);
    row("2 short group", 2, "2 34", kept);
    row("4 single digits", 4, "1 2 3 4", kept);
    row("4 trailing space", 4, "12 34 56 ", kept);
    row("4 non-hex kept", 4, "zz yy xx ww", kept);
    row("1 empty", 1, "", kept);
    row("2 empty", 2, "", QString(""));
    row("4 only junk", 4, "xyz", QString(""));
    // The cut comes after the trailing space is dropped, so an odd limit can leave one.
    QTest::newRow("limit 3 cut") << 2 << 3 << QString("123456") << std::optional<QString>("12 ");
}

void TstHexText::reformat() {
    QFETCH(int, bytes);
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, expected);

    QCOMPARE(hextext::Reformatted(text, bytes, limit), expected);

    hextext::ReformatWork work;
    work.text.fill(u'#');
    work.digits.fill(u'#');
    const bool changed = hextext::Reformat(text, bytes, limit, work);
    QCOMPARE(changed, expected.has_value());
    if (changed) {
        // The buffers are zero-filled before use, so the result is terminated.
        QCOMPARE(work.text[static_cast<std::size_t>(work.length)], u'\0');
        QCOMPARE(work.digits.back(), u'\0');
    }
}

void TstHexText::readsOnly254Characters() {
    // Characters past the 254th are neither digits nor spaces for the rule.
    const QString digits254(254, u'A');
    QCOMPARE(hextext::Reformatted(digits254 + "BBBB", 200, 1000), hextext::Reformatted(digits254, 200, 1000));
    QCOMPARE(hextext::Reformatted(digits254, 200, 1000)->size(), 254 + 126);
    QVERIFY(!hextext::Reformatted(digits254, 200, 1000)->contains(u'B'));

    // The one space at index 254 is not counted, so a 2-byte field regroups.
    QVERIFY(hextext::Reformatted(QString(254, u'1') + " 2", 2, 5).has_value());
    QVERIFY(!hextext::Reformatted(QString(253, u'1') + " 2", 2, 5).has_value());
}

void TstHexText::limitInsertion_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected"); // empty with cursor -1: the edit stands
    QTest::addColumn<int>("cursor");

    QTest::newRow("typing with room") << "12 3" << 4 << 4 << "12 34" << 5 << "" << -1;
    QTest::newRow("typing into full field") << "12 34" << 5 << 5 << "12 345" << 5 << "12 34" << 5;
    QTest::newRow("paste cut to room") << "" << 0 << 0 << "1-2-3-4-5-6-7-8" << 11 << "1-2-3-4-5-6" << 11;
    QTest::newRow("paste in the middle") << "12 3" << 2 << 2 << "12ABCD 3" << 5 << "12A 3" << 3;
    QTest::newRow("paste over selection fits") << "12 34" << 0 << 5 << "ABCDE" << 5 << "" << -1;
    QTest::newRow("paste over selection cut") << "12 34" << 3 << 5 << "12 ABCD" << 5 << "12 AB" << 5;
    // Program text over the limit: typing adds nothing, a replaced selection still goes.
    QTest::newRow("over limit, typed") << "817A" << 4 << 4 << "817A1" << 2 << "817A" << 4;
    QTest::newRow("over limit, over selection") << "817A" << 1 << 2 << "8A7A" << 2 << "87A" << 1;
    QTest::newRow("over limit, all replaced") << "817A" << 0 << 4 << "1" << 2 << "" << -1;
    // Deleting is never limited.
    QTest::newRow("backspace over limit") << "817A" << 4 << 4 << "817" << 2 << "" << -1;
    QTest::newRow("delete selection") << "817A" << 1 << 3 << "8A" << 2 << "" << -1;
    QTest::newRow("not at the selection") << "12" << 2 << 2 << "312" << 2 << "" << -1;
}

void TstHexText::limitInsertion() {
    QFETCH(QString, before);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, after);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QFETCH(int, cursor);

    const std::optional<Edit> edit = hextext::LimitInsertion(before, selStart, selEnd, after, limit);
    if (cursor < 0) {
        QVERIFY(!edit.has_value());
        return;
    }
    QVERIFY(edit.has_value());
    QCOMPARE(edit->text, expected);
    QCOMPARE(edit->cursor, cursor);
}

QTEST_APPLESS_MAIN(TstHexText)
#include "tst_hex_text.moc"
