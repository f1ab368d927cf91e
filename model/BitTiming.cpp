#include "BitTiming.h"

#include <QCoreApplication>

namespace {

// Up to `decimals` places, without trailing zeros: 500, 87.5, 9.604.
QString Trimmed(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

double BitTiming::QuantumNs() const {
    return 2.0 * brp / kOscillatorHz * 1e9;
}

double BitTiming::BitRate() const {
    return kOscillatorHz / (2.0 * brp * QuantaPerBit());
}

double BitTiming::SamplePoint() const {
    return 100.0 * (1 + tseg1) / QuantaPerBit();
}

// `pattern` takes the bit rate in kbit/s, the sample point in per cent and the SJW.
QString BitTiming::Format(const QString& pattern, const QString& triple) const {
    QString text = pattern.arg(Trimmed(BitRate() / 1000.0, 3), Trimmed(SamplePoint(), 2)).arg(sjw);
    if (tripleSampling)
        text += triple;
    return text;
}

QString BitTiming::Describe() const {
    return Format(QStringLiteral("%1 kbit/s, sample point %2 %, SJW %3"),
                  QStringLiteral(", triple sampling"));
}

QString BitTiming::DescribeForWindow() const {
    return Format(QCoreApplication::translate("BitTiming", "%1 kbit/s，采样点 %2 %，SJW %3"),
                  QCoreApplication::translate("BitTiming", "，三次采样"));
}

BitTiming DecodeBtr(std::uint8_t btr0, std::uint8_t btr1) {
    BitTiming t;
    t.brp = (btr0 & 0x3F) + 1;
    t.sjw = (btr0 >> 6) + 1;
    t.tseg1 = (btr1 & 0x0F) + 1;
    t.tseg2 = ((btr1 >> 4) & 0x07) + 1;
    t.tripleSampling = (btr1 & 0x80) != 0;
    return t;
}
