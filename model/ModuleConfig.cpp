/*
 * Converts the configuration between named fields, payload bytes, frames and hex text. All routes
 * meet in the payload: ForEachField pairs each field with its offset, FromPayload and ToPayload
 * run that one map in opposite directions, and the frame and text methods go through these two.
 * Hex text is parsed completely before a configuration is built, so a refused text never yields a
 * partly filled one.
 */
#include "ModuleConfig.h"

#include "HexText.h"

#include <algorithm>
#include <span>

namespace {

int HexValue(QChar c) {
    return hextext::DigitValue(c.unicode());
}

// The payload byte map, once for both directions: each field with the offset of its first byte.
template <typename Config, typename Visit> void ForEachField(Config& c, Visit visit) {
    // A const Config gives spans of const BYTE and a mutable one spans of BYTE, so visitors take
    // the span as auto. The entries cover all 27 payload bytes; a field missing here would keep
    // its default when read and go out as 0 when written.
    visit(payload::kBaudIndex, std::span{&c.baudCode, 1});
    visit(payload::kDataBits, std::span{&c.dataBits, 1});
    visit(payload::kStopBits, std::span{&c.stopBits, 1});
    visit(payload::kParity, std::span{&c.parity, 1});
    visit(payload::kFlowControl, std::span{&c.flowControl, 1});
    visit(payload::kBtr0, std::span{&c.btr0, 1});
    visit(payload::kBtr1, std::span{&c.btr1, 1});
    visit(payload::kFilterMode, std::span{&c.filterMode, 1});
    visit(payload::kAcr0, std::span{c.acr});
    visit(payload::kAmr0, std::span{c.amr});
    visit(payload::kConvMode, std::span{&c.conversionMode, 1});
    visit(payload::kConvDirection, std::span{&c.direction, 1});
    visit(payload::kFrameGap, std::span{&c.gap, 1});
    visit(payload::kIdOffset, std::span{&c.idOffset, 1});
    visit(payload::kIdLength, std::span{&c.idLength, 1});
    visit(payload::kForwardFlags, std::span{&c.forwardFlags, 1});
    visit(payload::kFrameFormat, std::span{&c.frameFormat, 1});
    visit(payload::kTxId0, std::span{c.txId});
}

} // namespace

ModuleConfig ModuleConfig::FromPayload(const Payload& p) {
    ModuleConfig c;
    ForEachField(c, [&p](payload::Offset offset, auto bytes) {
        // Index turns a frame offset into a payload position: kBtr0 is frame byte 14 and payload
        // byte 5.
        std::copy_n(p.begin() + payload::Index(offset), bytes.size(), bytes.begin());
    });
    return c;
}

ModuleConfig ModuleConfig::FromFrame(const BYTE* frame) {
    return FromPayload(PayloadOf(frame));
}

Payload ModuleConfig::ToPayload() const {
    Payload p{};
    ForEachField(*this, [&p](payload::Offset offset, auto bytes) {
        std::copy(bytes.begin(), bytes.end(), p.begin() + payload::Index(offset));
    });
    return p;
}

void ModuleConfig::StoreInto(BYTE* frame) const {
    const Payload p = ToPayload();
    // The frame must reach at least through byte 35. Its checksum is not renewed here;
    // EncodeWriteFrame builds a complete frame instead.
    std::copy(p.begin(), p.end(), frame + frame::kPayloadFirst);
}

WriteFrame ModuleConfig::EncodeWriteFrame() const {
    return WriteFrameFor(ToPayload());
}

QString ModuleConfig::PayloadHex() const {
    const Payload p = ToPayload();
    QString text;
    // 27 bytes of two digits and 26 spaces make 80 characters.
    text.reserve(3 * frame::kPayloadSize - 1);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i > 0)
            text += u' ';
        text += QStringLiteral("%1").arg(p[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::optional<ModuleConfig> ModuleConfig::FromPayloadHex(QStringView text, QString* error) {
    // Writes the reason only on failure: after a success `error` still holds what the caller put
    // there.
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
        // A position past the end counts as a bad digit, so "08 0" is refused at byte 2 without
        // reading beyond the text.
        const int hi = pos < text.size() ? HexValue(text[pos]) : -1;
        const int lo = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
        // Tested before the digits, so that "08 " reports byte 2 as missing rather than malformed.
        if (pos >= text.size() && i > 0)
            return fail(QStringLiteral("payload: byte %1 is missing after a trailing space").arg(i + 1));
        if (hi < 0 || lo < 0)
            return fail(QStringLiteral("payload: byte %1 at column %2 is not two hex digits")
                            .arg(i + 1)
                            .arg(pos + 1));
        p[static_cast<std::size_t>(i)] = static_cast<BYTE>(hi * 16 + lo);
        pos += 2;
    }
    // Byte 27 ends at position 80; even a single trailing space is refused.
    if (pos != text.size())
        return fail(
            QStringLiteral("payload: unexpected text at column %1 after %2 bytes").arg(pos + 1).arg(kBytes));
    return FromPayload(p);
}
