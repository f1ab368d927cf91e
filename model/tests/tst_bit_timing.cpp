// BTR pairs decoded as an SJA1000 with a 16 MHz oscillator sees them.
#include "BitTiming.h"
#include "Choices.h"

#include <QtTest>

namespace {

struct Counted {
    long cycles = 0;      // oscillator cycles per bit
    int sampleQuanta = 0; // quanta up to and including the sample point
    int quanta = 0;
    int sjw = 0;
    bool triple = false;
};

// Takes the registers apart with division instead of masks and walks one bit quantum by quantum.
Counted CountBit(int btr0, int btr1) {
    Counted c;
    const int prescaler = btr0 % 64 + 1;
    c.sjw = btr0 / 64 + 1;
    const int tseg1 = btr1 % 16 + 1;
    const int tseg2 = (btr1 / 16) % 8 + 1;
    c.triple = btr1 >= 128;
    const int segments[] = {1, tseg1, tseg2}; // sync, before and after the sample point
    for (int s = 0; s < 3; ++s) {
        for (int q = 0; q < segments[s]; ++q) {
            ++c.quanta;
            for (int tick = 0; tick < prescaler; ++tick)
                c.cycles += 2; // the CAN clock runs at half the oscillator
        }
        if (s == 1)
            c.sampleQuanta = c.quanta;
    }
    return c;
}

} // namespace

class TstBitTiming : public QObject {
    Q_OBJECT
private slots:
    void listedPairsGiveTheirRates();
    void agreesWithCountingEveryPair();
    void describe_data();
    void describe();
};

void TstBitTiming::listedPairsGiveTheirRates() {
    const ChoiceList rates = choices::CanBitRates();
    for (const Choice& c : rates.Items()) {
        if (c.data == choices::kCustomBitRate)
            continue;
        const BitTiming t = DecodeBtr(std::uint8_t(c.data >> 8), std::uint8_t(c.data & 0xFF));
        const double listed = c.Text().toDouble() * 1000.0;
        // "9.6" is 9.604 kbit/s and "666" is 666.7 kbit/s; every other entry is exact.
        const bool approximate = c.Text() == u"9.6" || c.Text() == u"666";
        const double tolerance = approximate ? listed * 0.002 : 1e-6;
        QVERIFY2(qAbs(t.BitRate() - listed) <= tolerance,
                 qPrintable(c.Text() + QStringLiteral(": ") + QString::number(t.BitRate())));
    }
}

void TstBitTiming::agreesWithCountingEveryPair() {
    for (int btr0 = 0; btr0 < 256; ++btr0) {
        for (int btr1 = 0; btr1 < 256; ++btr1) {
            const BitTiming t = DecodeBtr(std::uint8_t(btr0), std::uint8_t(btr1));
            const Counted c = CountBit(btr0, btr1);
            QCOMPARE(t.QuantaPerBit(), c.quanta);
            QCOMPARE(t.sjw, c.sjw);
            QCOMPARE(t.tripleSampling, c.triple);
            QCOMPARE(t.QuantumNs() * c.quanta, double(c.cycles) * 62.5); // 62.5 ns per oscillator cycle
            QCOMPARE(t.BitRate(), 16e6 / double(c.cycles));
            QCOMPARE(t.SamplePoint(), 100.0 * c.sampleQuanta / c.quanta);
        }
    }
}

void TstBitTiming::describe_data() {
    QTest::addColumn<int>("btr0");
    QTest::addColumn<int>("btr1");
    QTest::addColumn<QString>("text");
    QTest::newRow("500") << 0x00 << 0x1C << "500 kbit/s, sample point 87.5 %, SJW 1";
    QTest::newRow("200, SJW 3") << 0x81 << 0x7A << "200 kbit/s, sample point 60 %, SJW 3";
    QTest::newRow("9.6") << 0x30 << 0xAC << "9.604 kbit/s, sample point 82.35 %, SJW 1, triple sampling";
    QTest::newRow("666") << 0x00 << 0x18 << "666.667 kbit/s, sample point 83.33 %, SJW 1";
    QTest::newRow("5, triple sampling")
        << 0xBF << 0xFF << "5 kbit/s, sample point 68 %, SJW 3, triple sampling";
}

void TstBitTiming::describe() {
    QFETCH(int, btr0);
    QFETCH(int, btr1);
    QFETCH(QString, text);
    QCOMPARE(DecodeBtr(std::uint8_t(btr0), std::uint8_t(btr1)).Describe(), text);
}

QTEST_GUILESS_MAIN(TstBitTiming)
#include "tst_bit_timing.moc"
