// What a BTR0/BTR1 pair means on an SJA1000 with a 16 MHz oscillator (CAN clock 8 MHz), and which
// pairs give a wanted bit rate.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct BitTiming {
    int brp = 1;   // baud-rate prescaler, 1..64
    int sjw = 1;   // synchronisation jump width in quanta, 1..4
    int tseg1 = 1; // quanta before the sample point, after the sync quantum, 1..16
    int tseg2 = 1; // quanta after the sample point, 1..8
    bool tripleSampling = false;

    int QuantaPerBit() const { return 1 + tseg1 + tseg2; }
    // One quantum is 2 * BRP oscillator periods.
    int OscillatorCyclesPerBit() const { return 2 * brp * QuantaPerBit(); }
    double QuantumNs() const;
    double BitRate() const;     // bit/s
    double SamplePoint() const; // per cent of the bit time
    // "500 kbit/s, sample point 87.5 %, SJW 1"; triple sampling is added when set. The command
    // line's wording, never translated.
    QString Describe() const;
    // `pattern` with the bit rate in kbit/s (%1), the sample point in per cent (%2) and the SJW
    // (%3), and `triple` after it when triple sampling is set: the window words it its own way.
    QString Format(const QString& pattern, const QString& triple) const;
};

inline constexpr double kOscillatorHz = 16'000'000.0;

BitTiming DecodeBtr(std::uint8_t btr0, std::uint8_t btr1);

// The rates the encoder takes, and how far from the wanted rate a pair may land.
inline constexpr std::uint32_t kMinEncodedBitRate = 5'000;
inline constexpr std::uint32_t kMaxEncodedBitRate = 1'000'000;
inline constexpr double kMaxBitRateErrorPct = 1.0;

// The sample point a rate gets when none is asked for: CiA's recommendation, as the Linux kernel
// chooses it (87.5 % up to 500 kbit/s, 80 % up to 800 kbit/s, 75 % above). The short bits of fast
// buses need the longer phase after the sample point for propagation and resynchronisation.
double DefaultSamplePoint(std::uint32_t bitRate);

// One pair that gives a wanted rate; everything it claims comes from DecodeBtr(btr0, btr1).
struct BtrCandidate {
    std::uint8_t btr0 = 0;
    std::uint8_t btr1 = 0; // SAM (triple sampling) is always clear
    BitTiming timing;      // DecodeBtr(btr0, btr1)
    double errorPct = 0;   // (timing.BitRate() - wanted) / wanted * 100: + is faster than wanted

    QString PairText() const;  // "00 1C"
    QString ErrorText() const; // "0 %", "+0.16 %", "-0.000417 %": three significant digits
    // "500 kbit/s, sample point 87.5 %, SJW 1, 16 quanta, error 0 %"
    QString Describe() const;
};

// Every pair with SJW `sjw` and single sampling whose rate is within kMaxBitRateErrorPct of
// `bitRate` (bit/s), under the rules BRP 1..64, TSEG1 1..16, TSEG2 1..8, 8..25 quanta, SJW <= TSEG2.
// Best first: smallest rate error, then nearest to `samplePointPct` (DefaultSamplePoint(bitRate)
// when not given), then more quanta, then the lower pair. Empty when refused; `error` then gets the
// reason in English, and is cleared otherwise. Refused: a rate outside
// kMinEncodedBitRate..kMaxEncodedBitRate, a rate no pair reaches, an SJW outside 1..4, a sample
// point not strictly between 0 and 100.
std::vector<BtrCandidate> EncodeBitRate(std::uint32_t bitRate,
                                        std::optional<double> samplePointPct = std::nullopt, int sjw = 1,
                                        QString* error = nullptr);

// Up to `decimals` places, without trailing zeros: 500, 87.5, 9.604.
QString Trimmed(double value, int decimals);
