// btr: a bit-timing pair decoded, or the pairs that give a bit rate.
#include "BitTiming.h"
#include "Commands.h"
#include "Common.h"
#include "Output.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Caps the listing in text and JSON alike; the count printed ahead of it is still that of every
// pair found.
constexpr std::size_t kMaxCandidates = 10;

// Scales, rounds to a whole number and scales back, halves going away from zero: 106666.6667 with
// 2 decimals becomes 10666667 and then 106666.67.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// "125000", "106666.67": no trailing zeros.
QString Number(double value, int decimals) {
    return Trimmed(Rounded(value, decimals), decimals);
}

// One pair as JSON; `errorPct` is null when no rate was wanted.
QJsonObject TimingJson(const QString& pair, const BitTiming& t, const QJsonValue& errorPct) {
    QJsonObject o;
    o[QStringLiteral("btr")] = pair;
    o[QStringLiteral("bitrate")] = Rounded(t.BitRate(), 2);
    o[QStringLiteral("error")] = errorPct;
    o[QStringLiteral("sample_point")] = Rounded(t.SamplePoint(), 2);
    o[QStringLiteral("sjw")] = t.sjw;
    o[QStringLiteral("brp")] = t.brp;
    o[QStringLiteral("tseg1")] = t.tseg1;
    o[QStringLiteral("tseg2")] = t.tseg2;
    o[QStringLiteral("quanta")] = t.QuantaPerBit();
    o[QStringLiteral("triple_sampling")] = t.tripleSampling;
    return o;
}

// Joining the arguments and splitting them again at spaces lets `00 1C` and the single quoted
// argument "00 1C" arrive as the same two bytes. Anything but two parts is a usage error.
int Decode(const CtlOptions& options) {
    const QStringList bytes = options.positional.join(u' ').split(u' ', Qt::SkipEmptyParts);
    // At most two hex digits may follow the optional 0x, so a value that matches is FF or less and
    // the narrowing to eight bits below loses nothing.
    static const QRegularExpression hexByte(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{1,2}$"));
    if (bytes.size() != 2 || !hexByte.match(bytes[0]).hasMatch() || !hexByte.match(bytes[1]).hasMatch())
        return Usage(QStringLiteral("btr takes two hex bytes, BTR0 and BTR1, e.g. 00 1C, or --bitrate RATE"),
                     options.commandName);
    // Base 16 conversion accepts the 0x prefix itself. Its success flag is not asked for, since
    // the pattern has already refused whatever would fail.
    const auto byte = [](const QString& s) { return static_cast<std::uint8_t>(s.toUInt(nullptr, 16)); };
    const BitTiming t = DecodeBtr(byte(bytes[0]), byte(bytes[1]));
    // Printed from the values, not from what was typed, so `0 0x1c` is shown as 00 1C.
    const QString pair = QString::asprintf("%02X %02X", byte(bytes[0]), byte(bytes[1]));
    if (options.json) {
        PrintJson(TimingJson(pair, t, QJsonValue()));
        return kOk;
    }
    Out(QStringLiteral("btr             %1").arg(pair));
    // A whole rate is shown without decimals, as 125000, and a fractional one with two, as
    // 106666.67.
    Out(QStringLiteral("bit rate        %1 bit/s")
            .arg(t.BitRate(), 0, 'f', t.BitRate() == std::floor(t.BitRate()) ? 0 : 2));
    Out(QStringLiteral("sample point    %1 %").arg(t.SamplePoint(), 0, 'g', 6));
    Out(QStringLiteral("sjw             %1").arg(Count(t.sjw, QStringLiteral("quantum"), QStringLiteral("quanta"))));
    Out(QStringLiteral("prescaler       %1").arg(t.brp));
    Out(QStringLiteral("time quanta     %1 per bit (1 + tseg1 %2 + tseg2 %3), %4 ns each")
            .arg(t.QuantaPerBit())
            .arg(t.tseg1)
            .arg(t.tseg2)
            .arg(t.QuantumNs(), 0, 'g', 6));
    Out(QStringLiteral("sampling        %1").arg(t.tripleSampling ? QStringLiteral("triple") : QStringLiteral("single")));
    return kOk;
}

// Needs options.bitRate to be set, as it is dereferenced unchecked; RunBtr calls this only when it
// is. Sample point and sjw may be missing and then take their defaults.
int Encode(const CtlOptions& options) {
    const std::uint32_t rate = *options.bitRate;
    const double samplePoint = options.samplePoint.value_or(DefaultSamplePoint(rate));
    const int sjw = options.sjw.value_or(1);
    QString why;
    std::vector<BtrCandidate> found = EncodeBitRate(rate, samplePoint, sjw, &why);
    if (found.empty()) {
        // A rate in range that no pair reaches is an answer, not a misuse.
        const bool argumentsFit = rate >= kMinEncodedBitRate && rate <= kMaxEncodedBitRate && sjw >= 1 &&
                                  sjw <= 4 && samplePoint > 0 && samplePoint < 100;
        // Both endings print `why`, but the status differs: an sjw of 5 is misuse and returns
        // kUsage, while valid arguments that no pair satisfies return kPortFailed, so a script can
        // tell them apart.
        if (!argumentsFit)
            return Usage(why, options.commandName);
        Err(QStringLiteral("tolvarctl: ") + why);
        return kPortFailed;
    }
    // Counted before the list is cut, so 14 pairs are announced as 14 even though 10 are shown.
    QString count = QStringLiteral("%1 reach %2 bit/s within 1 %")
                        .arg(Count(qsizetype(found.size()), QStringLiteral("pair"), QStringLiteral("pairs")))
                        .arg(rate);
    if (found.size() > kMaxCandidates)
        count += QStringLiteral("; the best %1 follow").arg(kMaxCandidates);
    Progress(options, count);
    // Keeps the front of the list, so calling these the best relies on EncodeBitRate returning the
    // best pairs first.
    if (found.size() > kMaxCandidates)
        found.resize(kMaxCandidates);
    if (options.json) {
        QJsonArray list;
        for (const BtrCandidate& c : found)
            list.append(TimingJson(c.PairText(), c.timing, Rounded(c.errorPct, 6)));
        // An array even for a single pair, whereas Decode prints one bare object.
        PrintJson(list);
        return kOk;
    }
    // The header and the rows share this lambda, so their columns line up. Padding never cuts: a
    // text longer than its column stays whole and pushes the rest of its row to the right.
    const auto row = [](const QString& pair, const QString& bitRate, const QString& error, const QString& point,
                        const QString& jump, const QString& quanta) {
        return pair.leftJustified(7) + bitRate.leftJustified(18) + error.leftJustified(14) +
               point.leftJustified(14) + jump.leftJustified(5) + quanta;
    };
    Out(row(QStringLiteral("btr"), QStringLiteral("bit rate"), QStringLiteral("error"),
            QStringLiteral("sample point"), QStringLiteral("sjw"), QStringLiteral("quanta")));
    for (const BtrCandidate& c : found)
        Out(row(c.PairText(), Number(c.timing.BitRate(), 2) + QStringLiteral(" bit/s"), c.ErrorText(),
                Number(c.timing.SamplePoint(), 2) + QStringLiteral(" %"), QString::number(c.timing.sjw),
                QString::number(c.timing.QuantaPerBit())));
    return kOk;
}

} // namespace

// The presence of --bitrate alone chooses the direction: without it the arguments are decoded,
// with it pairs are searched for.
int RunBtr(const CtlOptions& options) {
    if (!options.bitRate) {
        // Decoding has no use for these two options, so they are refused rather than silently
        // ignored.
        if (options.samplePoint || options.sjw)
            return Usage(QStringLiteral("--sample-point and --sjw go with --bitrate"), options.commandName);
        return Decode(options);
    }
    if (!options.positional.isEmpty())
        return Usage(QStringLiteral("btr takes either BTR0 BTR1 or --bitrate RATE, not both"), options.commandName);
    return Encode(options);
}
