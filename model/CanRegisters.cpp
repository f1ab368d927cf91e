#include "CanRegisters.h"

#include "HexText.h"

void SplitString(QString text, QChar separator, QStringList& groups) {
    groups = text.split(separator, Qt::KeepEmptyParts);
}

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
        value = ((value << 4) | static_cast<unsigned>(nibble)) & 0xFFu;
    }
    return static_cast<BYTE>(value);
}

// Groups 0..count-1, most significant first; absent groups read as 0.
std::uint32_t JoinGroups(const QStringList& groups, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE g = i < groups.size() ? GroupValue(groups[i]) : BYTE{0};
        value = (value << 8) | g;
    }
    return value;
}

std::uint32_t ReadBigEndian(const BYTE* in, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | in[i];
    return value;
}

void WriteBigEndian(std::uint32_t value, BYTE* out, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<BYTE>(value & 0xFFu);
        value >>= 8;
    }
}

// Field value shown for the register bytes: the identifier moved back to the right.
std::uint32_t Unshift(Layout layout, const BYTE* in) {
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

std::optional<std::uint32_t> ReadField(const QString& text, int groups) {
    QStringList parts;
    SplitString(text, QLatin1Char(' '), parts);
    if (groups < 1 || parts.size() != groups)
        return std::nullopt;
    return JoinGroups(parts, groups);
}

std::uint32_t ReadFieldLenient(const QString& text, int groups) {
    QStringList parts;
    SplitString(text, QLatin1Char(' '), parts);
    return JoinGroups(parts, groups);
}

void Store(Layout layout, std::uint32_t value, BYTE* out) {
    std::uint32_t raw = value;
    switch (layout) {
    case Layout::StandardId:
        raw = value << 5;
        break;
    case Layout::StandardMask:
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

QString Load(Layout layout, const BYTE* in) {
    const int digits = 2 * ByteCount(layout);
    return QStringLiteral("%1").arg(Unshift(layout, in), digits, 16, QLatin1Char('0')).toUpper();
}

bool StoreField(Layout layout, const QString& text, BYTE* out) {
    const std::optional<std::uint32_t> value = ReadField(text, ByteCount(layout));
    if (!value)
        return false;
    Store(layout, *value, out);
    return true;
}

std::array<BYTE, 4> ClearBoxMask(BYTE filterMode, BYTE frameFormat) {
    const bool single = filterMode == kSingleFilter;
    const bool extended = frameFormat == kExtendedFrame;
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
