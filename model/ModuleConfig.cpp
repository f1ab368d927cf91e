#include "ModuleConfig.h"

#include <algorithm>

namespace {

constexpr int At(int offset) {
    return offset - frame::kPayloadFirst;
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

template <std::size_t N> void Put(Payload& p, int offset, const std::array<BYTE, N>& bytes) {
    std::copy(bytes.begin(), bytes.end(), p.begin() + At(offset));
}

template <std::size_t N> void Get(const Payload& p, int offset, std::array<BYTE, N>& bytes) {
    std::copy_n(p.begin() + At(offset), N, bytes.begin());
}

} // namespace

ModuleConfig ModuleConfig::FromPayload(const Payload& p) {
    ModuleConfig c;
    c.baudCode = p[At(frame::kBaudIndex)];
    c.dataBits = p[At(frame::kDataBits)];
    c.stopBits = p[At(frame::kStopBits)];
    c.parity = p[At(frame::kParity)];
    c.flowControl = p[At(frame::kFlowControl)];
    c.btr0 = p[At(frame::kBtr0)];
    c.btr1 = p[At(frame::kBtr1)];
    c.filterMode = p[At(frame::kFilterMode)];
    Get(p, frame::kAcr0, c.acr);
    Get(p, frame::kAmr0, c.amr);
    c.conversionMode = p[At(frame::kConvMode)];
    c.direction = p[At(frame::kConvDirection)];
    c.gap = p[At(frame::kFrameGap)];
    c.idOffset = p[At(frame::kIdOffset)];
    c.idLength = p[At(frame::kIdLength)];
    c.forwardFlags = p[At(frame::kForwardFlags)];
    c.frameFormat = p[At(frame::kFrameFormat)];
    Get(p, frame::kTxId0, c.txId);
    return c;
}

ModuleConfig ModuleConfig::FromFrame(const BYTE* frame) {
    Payload p{};
    std::copy_n(frame + frame::kPayloadFirst, p.size(), p.begin());
    return FromPayload(p);
}

Payload ModuleConfig::ToPayload() const {
    Payload p{};
    p[At(frame::kBaudIndex)] = baudCode;
    p[At(frame::kDataBits)] = dataBits;
    p[At(frame::kStopBits)] = stopBits;
    p[At(frame::kParity)] = parity;
    p[At(frame::kFlowControl)] = flowControl;
    p[At(frame::kBtr0)] = btr0;
    p[At(frame::kBtr1)] = btr1;
    p[At(frame::kFilterMode)] = filterMode;
    Put(p, frame::kAcr0, acr);
    Put(p, frame::kAmr0, amr);
    p[At(frame::kConvMode)] = conversionMode;
    p[At(frame::kConvDirection)] = direction;
    p[At(frame::kFrameGap)] = gap;
    p[At(frame::kIdOffset)] = idOffset;
    p[At(frame::kIdLength)] = idLength;
    p[At(frame::kForwardFlags)] = forwardFlags;
    p[At(frame::kFrameFormat)] = frameFormat;
    Put(p, frame::kTxId0, txId);
    return p;
}

void ModuleConfig::StoreInto(BYTE* frame) const {
    const Payload p = ToPayload();
    std::copy(p.begin(), p.end(), frame + frame::kPayloadFirst);
}

WriteFrame ModuleConfig::EncodeWriteFrame() const {
    WriteFrame f{};
    WriteHead(f.data(), frame::kOpWrite);
    StoreInto(f.data());
    PlaceCrc(f.data(), frame::kWriteCrcLow);
    return f;
}

QString ModuleConfig::PayloadHex() const {
    const Payload p = ToPayload();
    QString text;
    text.reserve(3 * frame::kPayloadSize - 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i > 0)
            text += u' ';
        text += QStringLiteral("%1").arg(p[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::optional<ModuleConfig> ModuleConfig::FromPayloadHex(QStringView text, QString* error) {
    const auto fail = [error](const QString& why) -> std::optional<ModuleConfig> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    constexpr int kBytes = frame::kPayloadSize;
    if (text.isEmpty())
        return fail(QStringLiteral("payload is empty, expected %1 bytes").arg(kBytes));
    Payload p{};
    qsizetype pos = 0;
    for (int i = 0; i < kBytes; ++i) {
        if (i > 0) {
            if (pos >= text.size())
                return fail(QStringLiteral("payload has %1 bytes, expected %2").arg(i).arg(kBytes));
            if (text[pos] != u' ')
                return fail(QStringLiteral("payload: expected one space before byte %1 at column %2")
                                .arg(i + 1)
                                .arg(pos + 1));
            ++pos;
        }
        const int hi = pos < text.size() ? HexValue(text[pos]) : -1;
        const int lo = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
        if (pos >= text.size() && i > 0)
            return fail(QStringLiteral("payload: byte %1 is missing after a trailing space").arg(i + 1));
        if (hi < 0 || lo < 0)
            return fail(QStringLiteral("payload: byte %1 at column %2 is not two hex digits")
                            .arg(i + 1)
                            .arg(pos + 1));
        p[static_cast<std::size_t>(i)] = static_cast<BYTE>(hi * 16 + lo);
        pos += 2;
    }
    if (pos != text.size())
        return fail(
            QStringLiteral("payload: unexpected text at column %1 after %2 bytes").arg(pos + 1).arg(kBytes));
    return FromPayload(p);
}
