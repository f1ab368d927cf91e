// BTR pairs decoded as an SJA1000 with a 16 MHz oscillator sees them.
#include "BitTiming.h"
#include "Choices.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>
#include <limits>
#include <set>

namespace {

// What CountBit measures for one register pair. Rate and sample point are left as raw counts, so
// the tests derive them on their own: 16e6 / cycles for the rate, 100 * sampleQuanta / quanta for
// the point.
struct Counted {
    long cycles = 0;      // oscillator cycles per bit
    int sampleQuanta = 0; // quanta up to and including the sample point
    int quanta = 0;
    int sjw = 0;
    bool triple = false;
};

// Takes the registers apart with division instead of masks and walks one bit quantum by quantum.
Counted CountBit(int btr0, int btr1) {
    // 00 1C gives prescaler 1, TSEG1 13 and TSEG2 2, so 1 + 13 + 2 = 16 quanta of 2 cycles each:
    // 32 cycles, 500 kbit/s, with the sample point after quantum 14, at 87.5 %.
    Counted c;
    const int prescaler = btr0 % 64 + 1;
    c.sjw = btr0 / 64 + 1;
    const int tseg1 = btr1 % 16 + 1;
    const int tseg2 = (btr1 / 16) % 8 + 1;
    // Bit 7 of BTR1. The TSEG2 line above takes its quotient modulo 8 so that this bit does not
    // leak into the segment length.
    c.triple = btr1 >= 128;
    const int segments[] = {1, tseg1, tseg2}; // sync, before and after the sample point
    for (int s = 0; s < 3; ++s) {
        for (int q = 0; q < segments[s]; ++q) {
            ++c.quanta;
            for (int tick = 0; tick < prescaler; ++tick)
                c.cycles += 2; // the CAN clock runs at half the oscillator
        }
        // Segment 1 ends at the sample point, so the running count is copied here before TSEG2
        // adds to it.
        if (s == 1)
            c.sampleQuanta = c.quanta;
    }
    return c;
}

// Every pair the encoder may pick, built from its fields by arithmetic and measured by CountBit.
struct Valid {
    int btr0, btr1;
    Counted counted;
    double errorPct;
    double pointDistance;
};

// Lists the pairs for one SJW without filtering by rate, so a caller can find the smallest error
// even when it is large. TSEG2 starts at sjw, which keeps the jump width no longer than the
// segment it may shorten.
std::vector<Valid> ValidPairs(quint32 rate, double samplePoint, int sjw) {
    std::vector<Valid> pairs;
    for (int brp = 1; brp <= 64; ++brp)
        for (int tseg1 = 1; tseg1 <= 16; ++tseg1)
            for (int tseg2 = sjw; tseg2 <= 8; ++tseg2) {
                const int quanta = 1 + tseg1 + tseg2;
                // The lower bound does the work: 1 + 16 + 8 = 25 is the longest bit the loops can
                // build.
                if (quanta < 8 || quanta > 25)
                    continue;
                const int btr0 = (sjw - 1) * 64 + brp - 1;
                // TSEG2 is at most 8, so the result stays at or below 0x7F and the triple sampling
                // bit remains clear.
                const int btr1 = (tseg2 - 1) * 16 + tseg1 - 1;
                const Counted c = CountBit(btr0, btr1);
                pairs.push_back({btr0, btr1, c, (16e6 / double(c.cycles) - rate) / rate * 100.0,
                                 std::abs(100.0 * c.sampleQuanta / c.quanta - samplePoint)});
            }
    return pairs;
}

// Treats figures as tied when they differ by rounding alone. The margin is relative to a, but does
// not shrink below 1e-9, so errors close to 0 % can still tie.
bool Near(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a));
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data is not a test
// itself but supplies the rows for the slot of the same name.
class TstBitTiming : public QObject {
    Q_OBJECT
private slots:
    void listedPairsGiveTheirRates();
    void agreesWithCountingEveryPair();
    void describe_data();
    void describe();
    void encodeFindsTheBestPair_data();
    void encodeFindsTheBestPair();
    void encodeRefuses_data();
    void encodeRefuses();
    void candidateTexts();
    void defaultSamplePoint_data();
    void defaultSamplePoint();
    void agreesWithCanCalcBitTiming_data();
    void agreesWithCanCalcBitTiming();
};

void TstBitTiming::listedPairsGiveTheirRates() {
    const ChoiceList rates = choices::CanBitRates();
    for (const Choice& c : rates.Items()) {
        // The custom entry stands for whatever the user types, so it has no rate to check.
        if (c.data == choices::kCustomBitRate)
            continue;
        // An entry's data holds BTR0 in the high byte and BTR1 in the low byte: 0x001C is the pair
        // 00 1C.
        const BitTiming t = DecodeBtr(std::uint8_t(c.data >> 8), std::uint8_t(c.data & 0xFF));
        const double listed = c.Figure().toDouble() * 1000.0;
        // "9.6" is 9.604 kbit/s and "666" is 666.7 kbit/s; every other entry is exact.
        const bool approximate = c.Figure() == u"9.6" || c.Figure() == u"666";
        // The 0.2 % is wide enough for the rounded labels: 9600 allows 19.2 bit/s where the pair
        // is about 4 off, and 666000 allows 1332 where it is about 667 off.
        const double tolerance = approximate ? listed * 0.002 : 1e-6;
        QVERIFY2(qAbs(t.BitRate() - listed) <= tolerance,
                 qPrintable(c.Figure() + QStringLiteral(": ") + QString::number(t.BitRate())));
    }
}

// Covers all 65536 register pairs, including those the encoder would not pick, such as bits
// shorter than 8 quanta or with triple sampling.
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
    // BTR0 0x30 is prescaler 49; BTR1 0xAC is TSEG1 13, TSEG2 3 and the triple bit. That makes 17
    // quanta of 98 cycles, 1666 in all, and a sample point of 14/17.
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

void TstBitTiming::encodeFindsTheBestPair_data() {
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<double>("samplePoint");
    QTest::addColumn<int>("sjw");
    for (const Choice& c : choices::CanBitRates().Items())
        if (c.data != choices::kCustomBitRate)
            QTest::addRow("listed %s", c.name)
                << quint32(std::lround(c.Figure().toDouble() * 1000)) << 87.5 << 1;
    // Several of these are whole numbers cut from a fraction, such as 8 MHz / 96 = 83333.33, so
    // even their best pair has a small error and ties must be found among nonzero values.
    for (quint32 rate : {83333u, 33333u, 95238u, 47619u, 10000u, 1000000u})
        QTest::addRow("%u", rate) << rate << 87.5 << 1;
    // SJW 4 leaves only TSEG2 4..8; 60 % pulls the sample point well away from the default.
    QTest::newRow("1000000, SJW 4") << 1000000u << 87.5 << 4;
    // Reaches the last ranking rule: 16 and 8 quanta both hit the rate exactly and both come
    // nearest at 62.5 %, so the 16 quanta must win.
    QTest::newRow("125000, 60 %, SJW 3") << 125000u << 60.0 << 3;
    // 75 % is possible with 8, 12, 16 and 20 quanta. 24 would need TSEG1 17, which the register
    // cannot hold, so 20 is the expected length.
    QTest::newRow("33333, 75 %, SJW 2") << 33333u << 75.0 << 2;
}

void TstBitTiming::encodeFindsTheBestPair() {
    QFETCH(quint32, rate);
    QFETCH(double, samplePoint);
    QFETCH(int, sjw);
    // Starts filled so that the check below proves a successful call clears the text.
    QString error = QStringLiteral("stale");
    const std::vector<BtrCandidate> got = EncodeBitRate(rate, samplePoint, sjw, &error);
    QVERIFY2(!got.empty(), qPrintable(error));
    QVERIFY(error.isEmpty());

    // The oracle: the smallest error any valid pair reaches, then the nearest sample point among
    // those, then the most quanta among those.
    const std::vector<Valid> all = ValidPairs(rate, samplePoint, sjw);
    // The three passes depend on their order: each one looks just at the pairs that tied in the
    // pass before. Near decides the ties, because equal ratios can differ in their last bits.
    double bestError = std::numeric_limits<double>::max();
    for (const Valid& v : all)
        bestError = std::min(bestError, std::abs(v.errorPct));
    double bestDistance = std::numeric_limits<double>::max();
    for (const Valid& v : all)
        if (Near(std::abs(v.errorPct), bestError))
            bestDistance = std::min(bestDistance, v.pointDistance);
    int mostQuanta = 0;
    for (const Valid& v : all)
        if (Near(std::abs(v.errorPct), bestError) && Near(v.pointDistance, bestDistance))
            mostQuanta = std::max(mostQuanta, v.counted.quanta);
    // Counted from the unranked list, so it also shows whether the encoder dropped a usable pair
    // further down its result.
    const long within =
        std::count_if(all.begin(), all.end(), [](const Valid& v) { return std::abs(v.errorPct) <= 1.0; });

    const BtrCandidate& first = got.front();
    // QCOMPARE on doubles is relative, so where the best error is 0 the encoder must reach exactly
    // 0.
    QCOMPARE(std::abs(first.errorPct), bestError);
    QCOMPARE(std::abs(first.timing.SamplePoint() - samplePoint), bestDistance);
    QCOMPARE(first.timing.QuantaPerBit(), mostQuanta);
    // Exactly the pairs within 1 %, each once.
    QCOMPARE(long(got.size()), within);
    // Both bytes are packed into one key; insert reports false for a key already present, which
    // exposes a repeated pair.
    std::set<int> seen;
    for (const BtrCandidate& c : got)
        QVERIFY(seen.insert(c.btr0 << 8 | c.btr1).second);

    for (std::size_t i = 0; i < got.size(); ++i) {
        const BtrCandidate& c = got[i];
        const QString where = c.PairText();
        const Counted counted = CountBit(c.btr0, c.btr1);
        const BitTiming decoded = DecodeBtr(c.btr0, c.btr1);
        QVERIFY2(!counted.triple && !c.timing.tripleSampling, qPrintable(where));
        QCOMPARE(c.timing.sjw, sjw);
        QCOMPARE(counted.sjw, sjw);
        QVERIFY2(c.timing.sjw <= c.timing.tseg2, qPrintable(where));
        QVERIFY2(counted.quanta >= 8 && counted.quanta <= 25, qPrintable(where));
        // The timing stored in a candidate must be the one its own two bytes decode to, or the
        // text shown would describe other registers than those sent.
        QCOMPARE(c.timing.brp, decoded.brp);
        QCOMPARE(c.timing.tseg1, decoded.tseg1);
        QCOMPARE(c.timing.tseg2, decoded.tseg2);
        QCOMPARE(c.timing.QuantaPerBit(), counted.quanta);
        QCOMPARE(c.timing.BitRate(), 16e6 / double(counted.cycles));
        QCOMPARE(c.timing.SamplePoint(), 100.0 * counted.sampleQuanta / counted.quanta);
        QCOMPARE(c.errorPct, (16e6 / double(counted.cycles) - rate) / rate * 100.0);
        QVERIFY2(std::abs(c.errorPct) <= 1.0, qPrintable(where));
        if (i == 0)
            continue;
        // Ranked: error, then sample point distance, then more quanta.
        const BtrCandidate& p = got[i - 1];
        const double e = std::abs(c.errorPct), pe = std::abs(p.errorPct);
        const double d = std::abs(c.timing.SamplePoint() - samplePoint);
        const double pd = std::abs(p.timing.SamplePoint() - samplePoint);
        // A later criterion counts only when the earlier ones tie. A candidate with a clearly
        // larger error may have a better sample point than its predecessor and still be in order.
        QVERIFY2(pe <= e || Near(pe, e), qPrintable(where));
        if (Near(pe, e)) {
            QVERIFY2(pd <= d || Near(pd, d), qPrintable(where));
            if (Near(pd, d))
                QVERIFY2(p.timing.QuantaPerBit() >= c.timing.QuantaPerBit(), qPrintable(where));
        }
    }
}

void TstBitTiming::encodeRefuses_data() {
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<double>("samplePoint");
    QTest::addColumn<int>("sjw");
    QTest::addColumn<QString>("reason");
    QTest::newRow("1000") << 1000u << 87.5 << 1
                          << "bit rate 1000 bit/s is outside 5000 bit/s to 1000000 bit/s";
    // 4999 and 1000001 lie one step outside the range; 5000 and 1000000 themselves are accepted,
    // as rows of other tests show.
    QTest::newRow("4999") << 4999u << 87.5 << 1
                          << "bit rate 4999 bit/s is outside 5000 bit/s to 1000000 bit/s";
    QTest::newRow("1000001") << 1000001u << 87.5 << 1
                             << "bit rate 1000001 bit/s is outside 5000 bit/s to 1000000 bit/s";
    QTest::newRow("2000000") << 2000000u << 87.5 << 1
                             << "bit rate 2000000 bit/s is outside 5000 bit/s to 1000000 bit/s";
    // Between 8 MHz / 9 and 8 MHz / 8 nothing lands within 1 %.
    QTest::newRow("950000")
        << 950000u << 87.5 << 1
        << "no BTR pair comes within 1 % of 950000 bit/s; the nearest, 00 05, gives 1000000 bit/s "
           "(+5.26 %)";
    QTest::newRow("SJW 0") << 500000u << 87.5 << 0 << "SJW 0 is outside 1 to 4";
    QTest::newRow("SJW 5") << 500000u << 87.5 << 5 << "SJW 5 is outside 1 to 4";
    QTest::newRow("sample point 0") << 500000u << 0.0 << 1 << "sample point 0 % is not between 0 and 100 %";
    QTest::newRow("sample point 100")
        << 500000u << 100.0 << 1 << "sample point 100 % is not between 0 and 100 %";
    // NaN makes every ordered comparison false, so a check that merely rejects values up to 0 or
    // from 100 would let it pass.
    QTest::newRow("sample point NaN")
        << 500000u << std::nan("") << 1 << "sample point nan % is not between 0 and 100 %";
}

void TstBitTiming::encodeRefuses() {
    QFETCH(quint32, rate);
    QFETCH(double, samplePoint);
    QFETCH(int, sjw);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(EncodeBitRate(rate, samplePoint, sjw, &error).empty());
    QCOMPARE(error, reason);
    QVERIFY(EncodeBitRate(rate, samplePoint, sjw).empty()); // no reason wanted
}

void TstBitTiming::candidateTexts() {
    // Equal error and sample point: 16 quanta beat 01 05's 8.
    const BtrCandidate exact = EncodeBitRate(500000).front();
    QCOMPARE(exact.PairText(), QStringLiteral("00 1C"));
    QCOMPARE(exact.Describe(),
             QStringLiteral("500 kbit/s, sample point 87.5 %, SJW 1, 16 quanta, error 0 %"));

    // Three significant digits, signed, however small the error.
    QCOMPARE(EncodeBitRate(83333).front().ErrorText(), QStringLiteral("+0.0004 %"));
    // The nearest rate is 8 MHz / 9 = 888888.9, which is 0.1001 % high; three digits leave 0.100,
    // and the trailing zeros are dropped.
    QCOMPARE(EncodeBitRate(888000).front().ErrorText(), QStringLiteral("+0.1 %"));
    // The nearest rate is 800000, 800 below the 800800 asked for: -0.0999 %.
    QCOMPARE(EncodeBitRate(800800).front().ErrorText(), QStringLiteral("-0.0999 %"));
}

void TstBitTiming::defaultSamplePoint_data() {
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<double>("point");
    QTest::newRow("5000") << 5000u << 87.5;
    QTest::newRow("500000") << 500000u << 87.5;
    // Each step is tested on both sides: a limit still belongs to the lower band, and one bit/s
    // more moves to the next default.
    QTest::newRow("500001") << 500001u << 80.0;
    QTest::newRow("800000") << 800000u << 80.0;
    QTest::newRow("800001") << 800001u << 75.0;
    QTest::newRow("1000000") << 1000000u << 75.0;
}

// Without a sample point the encoder ranks by the rate's default; one asked for still wins.
void TstBitTiming::defaultSamplePoint() {
    QFETCH(quint32, rate);
    QFETCH(double, point);
    QCOMPARE(DefaultSamplePoint(rate), point);
    // Reduces a result to its pair texts in order, so the comparison covers the ranking as well as
    // the set of pairs.
    const auto pairs = [](const std::vector<BtrCandidate>& found) {
        QStringList texts;
        for (const BtrCandidate& c : found)
            texts << c.PairText();
        return texts;
    };
    QCOMPARE(pairs(EncodeBitRate(rate)), pairs(EncodeBitRate(rate, point)));
    // At 8 quanta, 00 05 samples after 7, at 87.5 %, while the default of 75 % would sample after
    // 6. The differing pair proves that the argument was used.
    if (rate == 1000000)
        QCOMPARE(EncodeBitRate(rate, 87.5).front().PairText(), QStringLiteral("00 05"));
    if (rate == 800000)
        QCOMPARE(EncodeBitRate(rate, 90.0).front().PairText(), QStringLiteral("00 07"));
}

void TstBitTiming::agreesWithCanCalcBitTiming_data() {
    QTest::addColumn<quint32>("rate");
    // Left out where the kernel's search differs from ours: 95238 and 666667 (it allows fewer than
    // 8 quanta), 9604 (it tries one TSEG1/TSEG2 split per length), and rates no pair reaches within
    // 1 % (600000), which we refuse.
    for (quint32 rate : {5000u, 10000u, 12500u, 20000u, 33333u, 40000u, 47619u, 50000u, 62500u, 80000u,
                         83333u, 100000u, 125000u, 200000u, 250000u, 400000u, 500000u, 800000u, 1000000u})
        QTest::addRow("%u", rate) << rate;
}

// The first pair is the one can-utils' can-calc-bit-timing computes with the kernel's own algorithm
// for an SJA1000 on an 8 MHz CAN clock; and for the list's rates above 500 kbit/s it is the list's.
void TstBitTiming::agreesWithCanCalcBitTiming() {
    QFETCH(quint32, rate);
    const std::vector<BtrCandidate> got = EncodeBitRate(rate);
    QVERIFY(!got.empty());
    // Runs before the tool is looked for, so this half of the test holds on machines without it.
    for (const Choice& c : choices::CanBitRates().Items())
        if (c.data != choices::kCustomBitRate && rate > 500000 &&
            std::lround(c.Figure().toDouble() * 1000) == long(rate))
            QCOMPARE(got.front().btr0 << 8 | got.front().btr1, c.data);

    const QString tool = QStandardPaths::findExecutable(QStringLiteral("can-calc-bit-timing"));
    if (tool.isEmpty())
        QSKIP("can-calc-bit-timing is not installed (apt-get install can-utils)");
    QProcess calc;
    calc.start(tool, {QStringLiteral("-c"), QStringLiteral("8000000"), QStringLiteral("-b"),
                      QString::number(rate), QStringLiteral("sja1000")});
    // Also false when the program could not be started.
    QVERIFY(calc.waitForFinished(30000));
    QCOMPARE(calc.exitStatus(), QProcess::NormalExit);
    // The row for the rate ends with BTR0 and BTR1 as 0x.. each.
    const QRegularExpression row(
        QStringLiteral("^\\s*%1\\s.*\\s0x([0-9a-f]{2})\\s+0x([0-9a-f]{2})\\s*$").arg(rate),
        QRegularExpression::MultilineOption);
    // Both streams are joined, so the table is found on either one and an error message appears in
    // the failure text.
    const QString out = QString::fromLocal8Bit(calc.readAllStandardOutput() + calc.readAllStandardError());
    const QRegularExpressionMatch m = row.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    // The pattern captures lower-case digits, while PairText writes upper case.
    QCOMPARE(got.front().PairText(), (m.captured(1) + u' ' + m.captured(2)).toUpper());
}

// Sets up a QCoreApplication without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TstBitTiming)
#include "tst_bit_timing.moc"
