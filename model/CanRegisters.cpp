/*
 * Converts between the hex text of a field, its numeric value and the big-endian bytes of the
 * SJA1000 registers. ReadGroups cuts text into groups, StoreField checks their number against the
 * layout, and Store shifts the value into place; Load goes the other way. The functions keep no
 * state between calls and the buffers belong to the caller, so in and out must span
 * ByteCount(layout) bytes.
 */
#include "CanRegisters.h"

#include "HexText.h"

#include <algorithm>

namespace can {

namespace {

// Only the low eight bits survive, so a group of any length reads as its last two digits
// and the accumulator cannot overflow.
BYTE GroupValue(QStringView group) {
    unsigned value = 0;
    for (const QChar c : group) {
        const int nibble = hextext::DigitValue(c.unicode());
        if (nibble < 0)
            continue;
        // The text 1AB goes through 0x01 and 0x1A to 0x1AB, which the mask cuts to 0xAB.
        value = ((value << 4) | static_cast<unsigned>(nibble)) & 0xFFu;
    }
    return static_cast<BYTE>(value);
}

std::uint32_t ReadBigEndian(const BYTE* in, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | in[i];
    return value;
}

void WriteBigEndian(std::uint32_t value, BYTE* out, int count) {
    // Filled from the last byte back, because the low byte is peeled off first; what remains of
    // value after count bytes is dropped.
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<BYTE>(value & 0xFFu);
        value >>= 8;
    }
}

// Field value shown for the register bytes: the identifier moved back to the right.
std::uint32_t Unshift(Layout layout, const BYTE* in) {
    // For a standard identifier the bytes 24 60 read as 0x2460, and the shift by 5 gives 0x123.
    // Code and mask share a shift, so the fill bits of a mask vanish here.
    const std::uint32_t raw = ReadBigEndian(in, ByteCount(layout));
    switch (layout) {
    case Layout::StandardId:
    case Layout::StandardMask:
        return raw >> 5;
    case Layout::ExtendedId:
    case Layout::ExtendedMask:
        return raw >> 3;
    case Layout::Plain16:
        break;
    }
    return raw;
}

} // namespace

int ByteCount(Layout layout) {
    return layout == Layout::ExtendedId || layout == Layout::ExtendedMask ? 4 : 2;
}

Layout IdLayout(bool extended, bool mask) {
    if (extended)
        return mask ? Layout::ExtendedMask : Layout::ExtendedId;
    return mask ? Layout::StandardMask : Layout::StandardId;
}

Layout DualLayout(bool extended, bool mask) {
    // Each dual filter compares only the upper 16 identifier bits of an extended frame, which
    // the user types as register contents.
    if (extended)
        return Layout::Plain16;
    return mask ? Layout::StandardMask : Layout::StandardId;
}

FieldValue FieldValue::Of(std::uint32_t value, int count) {
    FieldValue f;
    f.groups = count;
    // The clamp keeps the write inside the four-byte array, while groups keeps the count as given.
    // Bytes not written stay 0, so equal values also compare equal.
    WriteBigEndian(value, f.bytes.data(), std::clamp(count, 0, 4));
    return f;
}

std::optional<std::uint32_t> FieldValue::Exact(int count) const {
    if (count < 1 || count > 4 || groups != count)
        return std::nullopt;
    return Lenient(count);
}

std::uint32_t FieldValue::Lenient(int count) const {
    return ReadBigEndian(bytes.data(), std::clamp(count, 0, 4));
}

FieldValue ReadGroups(const QString& text) {
    // Empty parts are kept so that a doubled space adds a group: "12  34" has three, and Exact(2)
    // refuses it.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    FieldValue f;
    f.groups = static_cast<int>(parts.size());
    for (int i = 0; i < 4 && i < f.groups; ++i)
        f.bytes[static_cast<std::size_t>(i)] = GroupValue(parts[i]);
    return f;
}

void Store(Layout layout, std::uint32_t value, BYTE* out) {
    std::uint32_t raw = value;
    switch (layout) {
    case Layout::StandardId:
        raw = value << 5;
        break;
    case Layout::StandardMask:
        // A mask bit of 1 means not compared, so the five bits below the identifier are set: mask
        // 0x00F becomes 0x01FF.
        raw = (value << 5) | 0x1Fu;
        break;
    case Layout::ExtendedId:
        raw = value << 3;
        break;
    case Layout::ExtendedMask:
        raw = (value << 3) | 0x07u;
        break;
    case Layout::Plain16:
        break;
    }
    WriteBigEndian(raw, out, ByteCount(layout));
}

std::uint32_t Load(Layout layout, const BYTE* in) {
    return Unshift(layout, in);
}

bool StoreField(Layout layout, const FieldValue& field, BYTE* out) {
    const std::optional<std::uint32_t> value = field.Exact(ByteCount(layout));
    if (!value)
        return false;
    Store(layout, *value, out);
    return true;
}

std::array<BYTE, 4> ClearBoxMask(BYTE filterMode, BYTE frameFormat) {
    const bool single = filterMode == kSingleFilter;
    const bool extended = frameFormat == kExtendedFrame;
    // A single standard filter also spans two data bytes, hence the FF FF at its end; the dual
    // standard mask repeats 00 1F for each filter.
    if (single)
        return extended ? std::array<BYTE, 4>{0x00, 0x00, 0x00, 0x07}
                        : std::array<BYTE, 4>{0x00, 0x1F, 0xFF, 0xFF};
    return extended ? std::array<BYTE, 4>{0x00, 0x00, 0x00, 0x00}
                    : std::array<BYTE, 4>{0x00, 0x1F, 0x00, 0x1F};
}

int FindBtrEntry(BYTE btr0, BYTE btr1, const QList<int>& itemData) {
    const unsigned pair = (static_cast<unsigned>(btr0) << 8) | btr1;
    for (qsizetype i = 0; i < itemData.size(); ++i) {
        if ((static_cast<unsigned>(itemData[i]) & 0xFFFFu) == pair)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace can
