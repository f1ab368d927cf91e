/*
 * Turns register pairs into timing figures and searches for the pairs that give a wanted bit rate.
 * The search has no formula of its own: EncodeBitRate runs candidate pairs through DecodeBtr, so a
 * listed pair and its described timing cannot disagree. Rates are compared as exact integer
 * fractions, while the double figures serve the texts and the sample-point distance. Limits are
 * checked before the search, because its arithmetic relies on them.
 */
#include "BitTiming.h"

#include <algorithm>
#include <cmath>

QString Trimmed(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    // Without a decimal point the zeros are significant: 500 with no decimals must not become 5.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

double BitTiming::QuantumNs() const {
    return 2.0 * brp / kOscillatorHz * 1e9;
}

double BitTiming::BitRate() const {
    return kOscillatorHz / OscillatorCyclesPerBit();
}

double BitTiming::SamplePoint() const {
    return 100.0 * (1 + tseg1) / QuantaPerBit();
}

QString BitTiming::Format(const QString& pattern, const QString& triple) const {
    // The two-text arg fills %1 and %2 in one pass, leaving %3 for the SJW.
    QString text = pattern.arg(Trimmed(BitRate() / 1000.0, 3), Trimmed(SamplePoint(), 2)).arg(sjw);
    if (tripleSampling)
        text += triple;
    return text;
}

QString BitTiming::Describe() const {
    return Format(QStringLiteral("%1 kbit/s, sample point %2 %, SJW %3"),
                  QStringLiteral(", triple sampling"));
}

// Each numeric field is stored as its value less one, so no decoded part is ever 0. 81 7A gives
// BRP 2, SJW 3, TSEG1 11 and TSEG2 8: 20 quanta, 80 oscillator cycles, 200 kbit/s, sampled at 60
// %.
BitTiming DecodeBtr(std::uint8_t btr0, std::uint8_t btr1) {
    BitTiming t;
    t.brp = (btr0 & 0x3F) + 1;
    t.sjw = (btr0 >> 6) + 1;
    t.tseg1 = (btr1 & 0x0F) + 1;
    t.tseg2 = ((btr1 >> 4) & 0x07) + 1;
    t.tripleSampling = (btr1 & 0x80) != 0;
    return t;
}

namespace {

constexpr std::int64_t kOscillatorCycles = 16'000'000; // per second
static_assert(double(kOscillatorCycles) == kOscillatorHz);

// How far a timing's rate is from the wanted one, kept as the exact fraction
// |oscillator - wanted * cycles| / cycles so that equal errors compare equal.
struct RateError {
    std::int64_t numerator;
    std::int64_t cycles;

    RateError(const BitTiming& t, std::uint32_t wanted)
        : numerator(std::abs(kOscillatorCycles - std::int64_t(wanted) * t.OscillatorCyclesPerBit())),
          cycles(t.OscillatorCyclesPerBit()) {}
    // Both sides stay below 2^63: numerator < 2^32 and cycles < 2^12.
    bool operator<(const RateError& o) const { return numerator * o.cycles < o.numerator * cycles; }
    // The sort's ea != eb also goes through this operator.
    bool operator==(const RateError& o) const { return numerator * o.cycles == o.numerator * cycles; }
    // The limit is inclusive and tested without division. For 83333 bit/s at 192 cycles the
    // numerator is 64, and 6400 is far below 15999936.
    bool WithinLimit(std::uint32_t wanted) const {
        // The factor 100 below stands for a 1 % limit; changing the constant alone stops the
        // build.
        static_assert(kMaxBitRateErrorPct == 1.0);
        return 100 * numerator <= std::int64_t(wanted) * cycles;
    }
};

BtrCandidate MakeCandidate(std::uint8_t btr0, std::uint8_t btr1, std::uint32_t wanted) {
    BtrCandidate c;
    c.btr0 = btr0;
    c.btr1 = btr1;
    c.timing = DecodeBtr(btr0, btr1);
    c.errorPct = (c.timing.BitRate() - wanted) / wanted * 100.0;
    return c;
}

QString RateText(double bitRate) {
    return Trimmed(bitRate, 2) + QStringLiteral(" bit/s");
}

} // namespace

QString BtrCandidate::PairText() const {
    return QString::asprintf("%02X %02X", btr0, btr1);
}

QString BtrCandidate::ErrorText() const {
    // Zero has no logarithm, so it must leave before the digit count is worked out.
    if (errorPct == 0)
        return QStringLiteral("0 %");
    // The decimal exponent sets the places: 0.1603 has exponent -1, so three places give 0.160,
    // trimmed to 0.16.
    const int magnitude = int(std::floor(std::log10(std::abs(errorPct))));
    const QString digits = Trimmed(std::abs(errorPct), std::clamp(2 - magnitude, 0, 9));
    return (errorPct > 0 ? u'+' : u'-') + digits + QStringLiteral(" %");
}

QString BtrCandidate::Describe() const {
    return QStringLiteral("%1, %2 quanta, error %3")
        .arg(timing.Describe())
        .arg(timing.QuantaPerBit())
        .arg(ErrorText());
}

double DefaultSamplePoint(std::uint32_t bitRate) {
    if (bitRate <= 500'000)
        return 87.5;
    if (bitRate <= 800'000)
        return 80.0;
    return 75.0;
}

std::vector<BtrCandidate> EncodeBitRate(std::uint32_t bitRate, std::optional<double> samplePointGiven,
                                        int sjw, QString* error) {
    const double samplePointPct = samplePointGiven.value_or(DefaultSamplePoint(bitRate));
    // The reason is optional for the caller; the empty list alone signals a refusal.
    const auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return std::vector<BtrCandidate>{};
    };
    // This also keeps a zero rate away from the division in MakeCandidate and bounds the products
    // in RateError.
    if (bitRate < kMinEncodedBitRate || bitRate > kMaxEncodedBitRate)
        return refuse(
            QStringLiteral("bit rate %1 is outside %2 to %3")
                .arg(RateText(bitRate), RateText(kMinEncodedBitRate), RateText(kMaxEncodedBitRate)));
    // Must precede the shift into BTR0: an SJW of 5 would lose its high bit there and come out as
    // 1.
    if (sjw < 1 || sjw > 4)
        return refuse(QStringLiteral("SJW %1 is outside 1 to 4").arg(sjw));
    if (!(samplePointPct > 0.0 && samplePointPct < 100.0)) // also refuses NaN
        return refuse(QStringLiteral("sample point %1 % is not between 0 and 100 %").arg(samplePointPct));

    // Walk the registers themselves and let the decoder say what each pair gives: 64 prescalers
    // times 128 BTR1 values with SAM clear is small enough to try them all.
    std::vector<BtrCandidate> found;
    found.reserve(128); // no rate gets many more than 100
    const auto sjwBits = std::uint8_t((sjw - 1) << 6);
    struct Nearest {
        std::uint8_t btr0, btr1;
        RateError error;
    };
    std::optional<Nearest> nearest; // of the pairs out of reach, for the refusal
    for (int brpBits = 0; brpBits < 64; ++brpBits) {
        const auto btr0 = std::uint8_t(sjwBits | brpBits);
        for (int bits = 0; bits < 0x80; ++bits) {
            const auto btr1 = std::uint8_t(bits);
            const BitTiming t = DecodeBtr(btr0, btr1);
            // An SJW of 4 therefore drops 1C, whose TSEG2 is only 2.
            if (t.QuantaPerBit() < 8 || t.QuantaPerBit() > 25 || t.sjw > t.tseg2)
                continue;
            const RateError e(t, bitRate);
            if (e.WithinLimit(bitRate))
                found.push_back(MakeCandidate(btr0, btr1, bitRate));
            else if (!nearest || e < nearest->error)
                nearest = Nearest{btr0, btr1, e};
        }
    }
    if (found.empty()) {
        // Every SJW from 1 to 4 leaves some legal pairs, and each one not found was weighed for
        // nearest, so it holds a value here.
        const BtrCandidate n = MakeCandidate(nearest->btr0, nearest->btr1, bitRate);
        return refuse(QStringLiteral("no BTR pair comes within 1 % of %1; the nearest, %2, gives %3 (%4)")
                          .arg(RateText(bitRate), n.PairText(), RateText(n.timing.BitRate()), n.ErrorText()));
    }

    const auto pointDistance = [samplePointPct](const BtrCandidate& c) {
        return std::abs(c.timing.SamplePoint() - samplePointPct);
    };
    std::sort(found.begin(), found.end(), [&](const BtrCandidate& a, const BtrCandidate& b) {
        const RateError ea(a.timing, bitRate), eb(b.timing, bitRate);
        if (ea != eb)
            return ea < eb;
        const double da = pointDistance(a), db = pointDistance(b);
        if (da != db)
            return da < db;
        // At 500 kbit/s with SJW 1, both 00 1C and 01 05 are exact and sample at 87.5 %; 16 quanta
        // put the first ahead of the second's 8.
        if (a.timing.QuantaPerBit() != b.timing.QuantaPerBit())
            return a.timing.QuantaPerBit() > b.timing.QuantaPerBit();
        // No two pairs share this number, so the order is fully determined.
        return (a.btr0 << 8 | a.btr1) < (b.btr0 << 8 | b.btr1);
    });
    // Clears any reason left in the caller's string by an earlier refusal.
    if (error)
        error->clear();
    return found;
}
