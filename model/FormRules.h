// The pages' form rules: what each page shows, as plain values, and the rules that turn them into
// configuration bytes. A refusal is a value (which field, and why); the window words it
// (pages/Wording.h), a command line describes it in English.
//
// How a view uses this library:
//  - Fill every list from model/Choices.h in order, so a list index is an index into the ChoiceList.
//  - To write: copy the controls into ConversionForm, SerialForm and CanForm (a list
//    without a selection is nullopt; pass the enabled states the conversion page has), call Store on
//    a ModuleConfig in the order conversion, serial, CAN, and stop at the first Refusal. Then send
//    ModuleConfig::EncodeWriteFrame().
//  - To show a reply: ModuleConfig::FromFrame, then each Load. A nullopt selection means "leave the
//    list as it was"; a page that selects by program runs its own handler afterwards, as the Load
//    structs say.
// Without a view (a command-line tool), set selections with ChoiceList::IndexOfName and the field
// values with can::FieldValue::Of, and print loads through the lists' names.
#pragma once

#include "BitTiming.h"
#include "CanRegisters.h"
#include "Choices.h"
#include "ModuleConfig.h"

#include <QString>

#include <optional>

// Index of the selected entry of a list; nullopt when nothing is selected or nothing matched.
using Selection = std::optional<int>;

// The controls a store can refuse, in the order the pages test them.
enum class Field {
    None,
    ConversionMode,
    Direction,
    IdOffset,
    IdLength,
    Gap,
    BaudRate,
    Parity,
    BitRate,
    Btr,
    FrameFormat,
    FilterMode,
    TxId,
    Code,  // single filter
    Code1, // dual filter 1
    Code2, // dual filter 2
    Mask,
    Mask1,
    Mask2,
};

enum class RefusalReason {
    None,
    NoSelection, // a list without a selected entry
    Incomplete,  // a hex field with the wrong number of groups
};

struct Refusal {
    RefusalReason reason = RefusalReason::None;
    Field field = Field::None;

    bool Refused() const { return reason != RefusalReason::None; }
    explicit operator bool() const { return Refused(); }
    bool operator==(const Refusal&) const = default;

    // "transmit identifier incomplete": English, for a command line.
    QString Describe() const;
};

// ---- Conversion page (bytes 25..30) ----

// Which controls of the conversion page are enabled; a disabled list's byte is not written and a
// disabled check box sets no bit.
struct ConversionEnables {
    bool frameInfo = true;
    bool canId = true;
    bool idOffset = false;
    bool idLength = false;
    bool gap = false;
    bool operator==(const ConversionEnables&) const = default;

    // The rule the mode list applies; nullopt (change nothing) without a known mode.
    static std::optional<ConversionEnables> ForMode(Selection mode);
};

struct ConversionLoad {
    // Select each that has a value; nullopt leaves the list as it was. After selecting the mode,
    // apply ConversionEnables::ForMode.
    Selection mode, direction, idOffset, idLength, gap;
    bool forwardFrameInfo = false;
    bool forwardCanId = false;
};

struct ConversionForm {
    Selection mode = 0;
    Selection direction = 0;
    Selection idOffset = 0;
    Selection idLength = 0;
    Selection gap = 0;
    bool forwardFrameInfo = false;
    bool forwardCanId = false;
    ConversionEnables enabled{};

    // Writes the mode, direction and flags, and the three identifier-position bytes whose lists
    // are enabled; the others keep what the configuration held.
    Refusal Store(ModuleConfig& config) const;
    static ConversionLoad Load(const ModuleConfig& config);
};

// ---- Serial page (bytes 9 and 12; data bits, stop bits and flow control are never touched) ----

struct SerialLoad {
    Selection baudRate, parity; // nullopt: leave the list as it was
};

struct SerialForm {
    Selection baudRate = choices::BaudRates().Initial();
    Selection parity = 0;

    Refusal Store(ModuleConfig& config) const;
    static SerialLoad Load(const ModuleConfig& config);
};

// ---- CAN page (bytes 14..24 and 31..35) ----

struct CanLoad {
    // 1. Select and run the bit-rate handler; then, if btr has a value, write it into the BTR field
    //    (a pair no entry carries; shown under the custom entry).
    Selection bitRate;
    std::optional<can::FieldValue> btr;
    // 2. Select and run the frame-format handler; nullopt leaves the list and the fields alone.
    Selection frameFormat;
    // 3. Transmit identifier.
    can::FieldValue txId;
    // 4. Select and run the filter-mode handler; nullopt leaves it alone.
    Selection filterMode;
    // 5. Values for code1..mask2 when dual, else for code and mask. Each has as many groups as its
    //    register layout: the field regroups them for its own byte count.
    bool dual = false;
    can::FieldValue code, mask, code1, code2, mask1, mask2;
    // 6. Set the custom-mask box and run its handler; nullopt when a list has no selection.
    std::optional<bool> customMask;
};

struct CanForm {
    Selection bitRate = choices::CanBitRates().Initial();
    can::FieldValue btr = can::FieldValue::Of(0x817A, 2); // read only under the custom entry
    Selection frameFormat = 0;
    Selection filterMode = 0;
    can::FieldValue txId = can::FieldValue::Of(0, 2);
    can::FieldValue code = can::FieldValue::Of(0, 2); // single filter
    can::FieldValue mask = can::FieldValue::Of(0, 2);
    can::FieldValue code1, code2, mask1, mask2; // dual filters
    // Byte counts of the transmit identifier, code and mask fields: 2 with standard frames, 4 with
    // extended ones. They, not the frame format, decide how many groups those fields must hold.
    int txIdBytes = 2;
    int codeBytes = 2;
    int maskBytes = 2;
    bool customMask = false; // the mask fields are stored only while it is set

    // Refuses in the order bit rate, frame format, filter mode, transmit identifier, code, mask;
    // bytes written before a refusal stay written. Bytes a combination does not use are left alone.
    Refusal Store(ModuleConfig& config) const;
    // `current` is what the page shows before the load: lists that match nothing keep its choices.
    static CanLoad Load(const ModuleConfig& config, const CanForm& current);

    // The decoded timing of the pair in effect: the selected entry's, or the BTR field's under the
    // custom entry. nullopt while there is none.
    std::optional<BitTiming> Timing() const;
};

// A bit-rate entry's pair as its handler writes it into the BTR field; the custom entry gives
// FF FF, so the user starts from there.
can::FieldValue BitRatePair(int itemData);
