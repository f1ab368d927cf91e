// The window's lists as data: figures, item data, names, initial entries and the lookups.
#include "Choices.h"
#include "DesignedTables.h"

#include <QSet>
#include <QtTest>

// Lets a whole list be a column of the test table.
Q_DECLARE_METATYPE(ChoiceList)

namespace {

// "figure=data" in list order, data in hex where the frame carries register bits. An entry the
// window words has no figure and shows as "(name)".
QString Contents(const ChoiceList& list, bool hex) {
    // Negative item data is written in decimal even when hex is asked for, so that its sign stays
    // visible.
    QStringList parts;
    for (const Choice& c : list.Items())
        parts << (c.figure != nullptr ? c.Figure() : u'(' + c.Name() + u')') + u'=' +
                     (hex && c.data >= 0 ? QString::number(c.data, 16) : QString::number(c.data));
    return parts.join(u", ");
}

} // namespace

// The contents rows compare each list with literal text, so an entry that is added, moved or
// renumbered shows up as a changed string. The lookups test then covers keys that must not be
// found and positions outside a list.
class TstChoices : public QObject {
    Q_OBJECT
private slots:
    void contents_data();
    void contents();
    void lookups();
};

void TstChoices::contents_data() {
    QTest::addColumn<ChoiceList>("list");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("initial");
    using namespace choices;
    // The last column is the position of the entry selected at start, not its item data.
    QTest::newRow("mode") << ConversionModes() << false << "(transparent)=0, (transparent_with_id)=1"
                          << "transparent, transparent_with_id" << 0;
    // Position and item data differ here: "both" comes first but carries 3. Code that mixes up the
    // two fails on this list.
    QTest::newRow("direction") << Directions() << false << "(both)=3, (serial_to_can)=1, (can_to_serial)=2"
                               << "both, serial_to_can, can_to_serial" << 0;
    QTest::newRow("offset") << IdOffsets() << false << "0=0, 1=1, 2=2, 3=3, 4=4, 5=5, 6=6, 7=7"
                            << "0, 1, 2, 3, 4, 5, 6, 7" << 0;
    QTest::newRow("length") << IdLengths() << false << "1=1, 2=2, 3=3, 4=4"
                            << "1, 2, 3, 4" << 0;
    QTest::newRow("gap") << Gaps() << false << "2=2, 3=3, 4=4, 5=5, 6=6, 7=7, 8=8, 9=9, 10=10"
                         << "2, 3, 4, 5, 6, 7, 8, 9, 10" << 0;
    // The initial position 4 is 9600.
    QTest::newRow("baud") << BaudRates() << false
                          << "600=0, 1200=1, 2400=2, 4800=3, 9600=4, 14400=5, 19200=6, 38400=7, 57600=8, "
                             "115200=9"
                          << "600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200" << 4;
    QTest::newRow("parity") << Parities() << false << "(none)=0, (odd)=1, (even)=2, (two_stop_bits)=3"
                            << "none, odd, even, two_stop_bits" << 0;
    QTest::newRow("data bits") << DataBits() << false << "8=8"
                               << "8" << 0;
    QTest::newRow("stop bits") << StopBits() << false << "1=1"
                               << "1" << 0;
    QTest::newRow("flow control") << FlowControls() << false << "(none)=0"
                                  << "none" << 0;
    QStringList designedRates;
    // The expected figures and data come from the separate table of designed rates, while the
    // names are spelled out in the row below. The entry with negative data has no figure and is
    // written as "(custom)".
    for (const DesignedRate& r : kDesignedBitRates)
        designedRates << (r.data >= 0 ? QString::fromUtf16(r.text) : QStringLiteral("(custom)")) + u'=' +
                             (r.data >= 0 ? QString::number(r.data, 16) : QString::number(r.data));
    // Position 10 is 200k, counting from 0 at 5k.
    QTest::newRow("bit rate") << CanBitRates() << true << designedRates.join(u", ")
                              << "5k, 9.6k, 10k, 12.5k, 20k, 40k, 50k, 80k, 100k, 125k, 200k, 250k, 400k, "
                                 "500k, 666k, 800k, 1000k, custom"
                              << 10;
    QTest::newRow("frame format") << FrameFormats() << true << "(standard)=0, (extended)=80"
                                  << "standard, extended" << 0;
    // Here the data runs against the order: single is first with 8, and dual is second with 0.
    QTest::newRow("filter mode") << FilterModes() << true << "(single)=8, (dual)=0"
                                 << "single, dual" << 0;
}

void TstChoices::contents() {
    QFETCH(ChoiceList, list);
    QFETCH(bool, hex);
    QFETCH(QString, expected);
    QFETCH(QString, names);
    QFETCH(int, initial);
    QCOMPARE(Contents(list, hex), expected);
    QCOMPARE(list.Names(), names);
    QCOMPARE(list.Initial(), initial);
    // Every entry can be found again by each of its keys, which must therefore be unique.
    for (int i = 0; i < list.Size(); ++i) {
        // If two entries shared a key, a lookup could return just one position for both, and the
        // comparison would fail for the other.
        QCOMPARE(list.IndexOfData(list[i].data), std::optional<int>(i));
        QCOMPARE(list.IndexOfName(list[i].Name()), std::optional<int>(i));
    }
}

void TstChoices::lookups() {
    using choices::Directions;
    QCOMPARE(Directions().IndexOfData(2), std::optional<int>(2));
    // No direction carries 0, although position 0 exists.
    QCOMPARE(Directions().IndexOfData(0), std::nullopt);
    // 259 has 3 as its low byte, so a lookup that cut the value to a byte would wrongly find
    // "both".
    QCOMPARE(Directions().IndexOfData(3 + 256), std::nullopt); // the whole item data counts
    QCOMPARE(Directions().IndexOfName(u"Both"), std::nullopt); // names are exact
    QCOMPARE(Directions().IndexOfName(u""), std::nullopt);
    QCOMPARE(choices::CanBitRates().IndexOfData(choices::kCustomBitRate), std::optional<int>(17));
    QVERIFY(!Directions().Contains(std::nullopt));
    // Contains takes a position. There are three directions, so 3 is one past the end, even though
    // 3 is also the item data of "both".
    QVERIFY(!Directions().Contains(3));
    QVERIFY(!Directions().Contains(-1));
    QVERIFY(Directions().Contains(0));
}

QTEST_GUILESS_MAIN(TstChoices)
#include "tst_choices.moc"
