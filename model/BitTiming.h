// What a BTR0/BTR1 pair means on an SJA1000 with a 16 MHz oscillator (CAN clock 8 MHz).
#pragma once

#include <QString>

#include <cstdint>

struct BitTiming {
    int brp = 1;   // baud-rate prescaler, 1..64
    int sjw = 1;   // synchronisation jump width in quanta, 1..4
    int tseg1 = 1; // quanta before the sample point, after the sync quantum, 1..16
    int tseg2 = 1; // quanta after the sample point, 1..8
    bool tripleSampling = false;

    int QuantaPerBit() const { return 1 + tseg1 + tseg2; }
    double QuantumNs() const;   // one time quantum: 2 * BRP oscillator periods
    double BitRate() const;     // bit/s
    double SamplePoint() const; // per cent of the bit time
    // "500 kbit/s, sample point 87.5 %, SJW 1"; triple sampling is added when set. The command
    // line's wording, never translated.
    QString Describe() const;
    // The same for the window's tooltips, "500 kbit/s，采样点 87.5 %，SJW 1", translated when the
    // program installed a translator (context "BitTiming").
    QString DescribeForWindow() const;

private:
    QString Format(const QString& pattern, const QString& triple) const;
};

inline constexpr double kOscillatorHz = 16'000'000.0;

BitTiming DecodeBtr(std::uint8_t btr0, std::uint8_t btr1);
