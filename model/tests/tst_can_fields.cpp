// Field texts: cutting into groups at the spaces and reading the groups as a value.
#include "CanRegisters.h"

#include <QtTest>

// Both tests are driven by rows: Qt Test runs the slot ending in _data first, then calls the test
// of the same name once per row, and QFETCH picks up the columns by name. Exact has to refuse a
// text whose group count differs from the one asked for, where Lenient pads or cuts to that count.
class TstCanFields : public QObject {
    Q_OBJECT
private slots:
    void readField_data();
    void readField();
    void readFieldLenient_data();
    void readFieldLenient();
};

void TstCanFields::readField_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("groups");
    // A value of -1 stands for a refusal. The column is 64 bits wide so that FF FF FF FF stays
    // positive and cannot be mistaken for it.
    QTest::addColumn<qint64>("value");
    QTest::newRow("two groups") << "01 23" << 2 << qint64(0x0123);
    QTest::newRow("four groups") << "12 34 56 78" << 4 << qint64(0x12345678);
    QTest::newRow("top bit of four groups") << "FF FF FF FF" << 4 << qint64(0xFFFFFFFF);
    QTest::newRow("lower case") << "ab cd" << 2 << qint64(0xABCD);
    // Empty groups survive the cut, so this text is "12" and "", and the empty one reads as 0:
    // 0x12, 0x00 gives 0x1200.
    QTest::newRow("empty last group") << "12 " << 2 << qint64(0x1200);
    QTest::newRow("empty first group") << " 12" << 2 << qint64(0x0012);
    QTest::newRow("only a space") << " " << 2 << qint64(0);
    QTest::newRow("one digit") << "1 2" << 2 << qint64(0x0102);
    QTest::newRow("last two digits count") << "412 3" << 2 << qint64(0x1203);
    QTest::newRow("long group") << "123456789ABCDEF0123456789AB 00" << 2 << qint64(0xAB00);
    QTest::newRow("very long group") << QString(5000, u'F') + "7 1" << 2 << qint64(0xF701);
    QTest::newRow("non-hex skipped") << "1G 2z3" << 2 << qint64(0x0123);
    // The first group has no digits and reads as 0. In the second the x drops out, leaving 0, 7,
    // f, of which the last two count.
    QTest::newRow("non-hex only") << "xy 0x7f" << 2 << qint64(0x007F);
    QTest::newRow("non-ASCII skipped") << QString::fromUtf8("１2 ３4") << 2 << qint64(0x0204);
    QTest::newRow("empty text is one group") << "" << 2 << qint64(-1);
    QTest::newRow("no space is one group") << "0014" << 2 << qint64(-1);
    QTest::newRow("too many groups") << "12 34 56" << 2 << qint64(-1);
    QTest::newRow("two groups where four are needed") << "12 34" << 4 << qint64(-1);
    QTest::newRow("trailing space makes five") << "12 34 56 78 " << 4 << qint64(-1);
    QTest::newRow("empty single group") << "" << 1 << qint64(0);
    QTest::newRow("no groups asked") << "" << 0 << qint64(-1);
}

void TstCanFields::readField() {
    QFETCH(QString, text);
    QFETCH(int, groups);
    QFETCH(qint64, value);
    const std::optional<std::uint32_t> got = can::ReadGroups(text).Exact(groups);
    QCOMPARE(got.has_value(), value >= 0);
    if (got)
        QCOMPARE(qint64(*got), value);
}

void TstCanFields::readFieldLenient_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("groups");
    QTest::addColumn<qint64>("value");
    QTest::newRow("complete") << "01 FF" << 2 << qint64(0x01FF);
    QTest::newRow("empty") << "" << 2 << qint64(0);
    QTest::newRow("missing group is 0") << "12" << 2 << qint64(0x1200);
    // The group present is the most significant one; missing groups are filled in at the low end.
    QTest::newRow("three missing") << "7" << 4 << qint64(0x07000000);
    QTest::newRow("extra ignored") << "12 34 56" << 2 << qint64(0x1234);
    QTest::newRow("long group") << "ABCDEF 1" << 2 << qint64(0xEF01);
}

void TstCanFields::readFieldLenient() {
    QFETCH(QString, text);
    QFETCH(int, groups);
    QFETCH(qint64, value);
    QCOMPARE(qint64(can::ReadGroups(text).Lenient(groups)), value);
}

QTEST_GUILESS_MAIN(TstCanFields)
#include "tst_can_fields.moc"
