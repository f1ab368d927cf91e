// CAN controller register rules (SJA1000 layout) between field texts and frame bytes. No widgets.
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

using BYTE = std::uint8_t;

namespace can {

// Item data of the frame-format and filter-mode lists, as they travel in the frame.
inline constexpr BYTE kSingleFilter = 0x08;
inline constexpr BYTE kDualFilter = 0x00;
inline constexpr BYTE kStandardFrame = 0x00;
inline constexpr BYTE kExtendedFrame = 0x80;

// How a right-aligned field value sits in the controller's left-aligned registers.
enum class Layout {
    StandardId,   // 2 bytes: value << 5, bits below the identifier 0
    StandardMask, // 2 bytes: value << 5, bits below the identifier 1 (not compared)
    ExtendedId,   // 4 bytes: value << 3, bits below the identifier 0
    ExtendedMask, // 4 bytes: value << 3, bits below the identifier 1
    Plain16,      // 2 bytes: value as is
};

// Register bytes of a layout: 2 or 4. Also the number of groups its field must hold.
int ByteCount(Layout layout);

// Transmit identifier and single-filter code and mask.
Layout IdLayout(bool extended, bool mask);
// Dual-filter code and mask fields: with extended frames they carry raw register bytes.
Layout DualLayout(bool extended, bool mask);

// What a hex field holds, as values: how many groups it has and the first four of them, most
// significant first. A field's text is turned into this once, by the field itself (ReadGroups).
struct FieldValue {
    std::array<BYTE, 4> bytes{}; // groups past `groups` are 0
    int groups = 1;              // an empty text is one empty group

    // A complete field of `count` groups holding `value` (its low 8 * count bits).
    static FieldValue Of(std::uint32_t value, int count);
    // The value when the field has exactly `count` groups (1..4); nullopt otherwise.
    std::optional<std::uint32_t> Exact(int count) const;
    // Never refuses: groups missing at the end read as 0, extra groups are ignored.
    std::uint32_t Lenient(int count) const;
    bool operator==(const FieldValue&) const = default;
};

// A field text cut at its spaces. Each group counts only its last two hex digits; an empty group is
// 0 and characters that are not hex digits are skipped, as the hex field itself drops them.
FieldValue ReadGroups(const QString& text);

// Writes ByteCount(layout) bytes at out, most significant first; value bits that do not fit are lost.
void Store(Layout layout, std::uint32_t value, BYTE* out);

// Reads ByteCount(layout) bytes at in and gives the field value: the identifier moved back right.
std::uint32_t Load(Layout layout, const BYTE* in);

// Store of a field's value. False, with nothing written, unless it has ByteCount(layout) groups.
bool StoreField(Layout layout, const FieldValue& field, BYTE* out);

// AMR0..AMR3 while the custom-mask box is clear: every identifier bit compared, the rest ignored.
// 0x08 is a single filter and 0x80 extended frames; any other byte counts as dual or standard.
std::array<BYTE, 4> ClearBoxMask(BYTE filterMode, BYTE frameFormat);

// Index of the first bit-rate entry whose item data holds btr0 and btr1 in its low 16 bits
// (so -1, the custom entry, matches FF FF); -1 when none does.
int FindBtrEntry(BYTE btr0, BYTE btr1, const QList<int>& itemData);

} // namespace can
