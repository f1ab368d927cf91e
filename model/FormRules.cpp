/*
 * Moves the settings of the form pages into a ModuleConfig and back, by the rules of the choice
 * lists and register layouts. Store checks and writes field by field and returns at the first one
 * it cannot take, so values written before it stay in the configuration; an empty Refusal means
 * that all went in. Load turns bytes into list indices and field values, and leaves an index empty
 * when no entry has the byte. The CAN page's Load also takes the current form, which settles what
 * the frame leaves open.
 */
#include "FormRules.h"

#include "CanRegisters.h"

#include <algorithm>

namespace {

Refusal NoSelection(Field field) {
    return {RefusalReason::NoSelection, field};
}

Refusal Incomplete(Field field) {
    return {RefusalReason::Incomplete, field};
}

// Item data of a selected entry, as the frame takes it: its low eight bits.
std::optional<BYTE> SelectedByte(const ChoiceList& list, Selection index) {
    // Contains also turns down an empty selection and a negative index, so the dereference below
    // needs no check of its own.
    if (!list.Contains(index))
        return std::nullopt;
    // The custom bit rate, -1, would become 0xFF here, and listed pairs would lose BTR0;
    // CanForm::Store therefore reads the bit-rate data itself.
    return static_cast<BYTE>(list[*index].data & 0xFF);
}

// The value a field shows for register bytes, with as many groups as the layout has bytes.
can::FieldValue Shown(can::Layout layout, const BYTE* in) {
    // The bytes 24 60 in a standard layout give the value 0x123, shown as the two groups 01 23.
    return can::FieldValue::Of(can::Load(layout, in), can::ByteCount(layout));
}

} // namespace

QString Refusal::Describe() const {
    static constexpr std::pair<Field, const char*> kNames[] = {
        {Field::ConversionMode, "conversion mode"},
        {Field::Direction, "direction"},
        {Field::IdOffset, "identifier offset"},
        {Field::IdLength, "identifier length"},
        {Field::Gap, "gap"},
        {Field::BaudRate, "baud rate"},
        {Field::Parity, "parity"},
        {Field::BitRate, "bit rate"},
        {Field::Btr, "BTR"},
        {Field::FrameFormat, "frame format"},
        {Field::FilterMode, "filter mode"},
        {Field::TxId, "transmit identifier"},
        {Field::Code, "acceptance code"},
        {Field::Code1, "acceptance code 1"},
        {Field::Code2, "acceptance code 2"},
        {Field::Mask, "acceptance mask"},
        {Field::Mask1, "acceptance mask 1"},
        {Field::Mask2, "acceptance mask 2"},
    };
    if (!Refused())
        return {};
    // A field missing from the table is called "field". A gap list without a selection reads "gap
    // not selected"; a BTR field with one group reads "BTR incomplete".
    const auto* name = std::find_if(std::begin(kNames), std::end(kNames),
                                    [this](const auto& n) { return n.first == field; });
    const QString what = QString::fromLatin1(name == std::end(kNames) ? "field" : name->second);
    return what + (reason == RefusalReason::NoSelection ? QStringLiteral(" not selected")
                                                        : QStringLiteral(" incomplete"));
}

// ---- Conversion ----

std::optional<ConversionEnables> ConversionEnables::ForMode(Selection mode) {
    const ChoiceList modes = choices::ConversionModes();
    if (!modes.Contains(mode))
        return std::nullopt;
    // Compares the entry's data rather than its index, so the rule survives a reordered list.
    // Plain transparent mode turns the last three enables off.
    const bool withId = modes[*mode].data == choices::kTransparentWithId;
    return ConversionEnables{true, true, withId, withId, withId};
}

Refusal ConversionForm::Store(ModuleConfig& config) const {
    const auto m = SelectedByte(choices::ConversionModes(), mode);
    if (!m)
        return NoSelection(Field::ConversionMode);
    config.conversionMode = *m;
    const auto d = SelectedByte(choices::Directions(), direction);
    if (!d)
        return NoSelection(Field::Direction);
    config.direction = *d;

    // Built from zero, so flag bits set earlier in the configuration are not carried over. A
    // ticked box counts only while it is enabled.
    BYTE flags = 0;
    if (enabled.frameInfo && forwardFrameInfo)
        flags |= payload::kForwardFrameInfo;
    if (enabled.canId && forwardCanId)
        flags |= payload::kForwardCanId;
    config.forwardFlags = flags;

    // A disabled list leaves its byte as the configuration held it.
    struct Item {
        bool enabled;
        ChoiceList list;
        Selection selection;
        // Refers straight into config, so assigning to it in the loop stores the value.
        BYTE& byte;
        Field field;
    };
    const Item items[] = {
        {enabled.idOffset, choices::IdOffsets(), idOffset, config.idOffset, Field::IdOffset},
        {enabled.idLength, choices::IdLengths(), idLength, config.idLength, Field::IdLength},
        {enabled.gap, choices::Gaps(), gap, config.gap, Field::Gap},
    };
    for (const Item& item : items) {
        // Tested before the selection, so a disabled list with nothing selected does not cause a
        // refusal.
        if (!item.enabled)
            continue;
        const auto value = SelectedByte(item.list, item.selection);
        if (!value)
            return NoSelection(item.field);
        item.byte = *value;
    }
    return {};
}

// The inverse of Store for listed bytes: a gap byte of 5 gives index 3, which Store writes back as
// 5. The enables play no part, so the last three lists are read in either mode.
ConversionLoad ConversionForm::Load(const ModuleConfig& config) {
    ConversionLoad l;
    l.mode = choices::ConversionModes().IndexOfData(config.conversionMode);
    l.direction = choices::Directions().IndexOfData(config.direction);
    l.forwardFrameInfo = (config.forwardFlags & payload::kForwardFrameInfo) != 0;
    l.forwardCanId = (config.forwardFlags & payload::kForwardCanId) != 0;
    l.idOffset = choices::IdOffsets().IndexOfData(config.idOffset);
    l.idLength = choices::IdLengths().IndexOfData(config.idLength);
    l.gap = choices::Gaps().IndexOfData(config.gap);
    return l;
}

// ---- Serial ----

Refusal SerialForm::Store(ModuleConfig& config) const {
    const auto b = SelectedByte(choices::BaudRates(), baudRate);
    if (!b)
        return NoSelection(Field::BaudRate);
    config.baudCode = *b;
    const auto p = SelectedByte(choices::Parities(), parity);
    if (!p)
        return NoSelection(Field::Parity);
    config.parity = *p;
    return {};
}

SerialLoad SerialForm::Load(const ModuleConfig& config) {
    // The order follows the members of SerialLoad: baud rate, then parity.
    return {choices::BaudRates().IndexOfData(config.baudCode),
            choices::Parities().IndexOfData(config.parity)};
}

// ---- CAN ----

Refusal CanForm::Store(ModuleConfig& config) const {
    using can::Layout;
    const ChoiceList rates = choices::CanBitRates();
    if (!rates.Contains(bitRate))
        return NoSelection(Field::BitRate);
    // Collected locally first, so an incomplete BTR field leaves the pair in config as it was.
    BYTE btrBytes[2];
    const int rate = rates[*bitRate].data;
    // The whole int is compared, before any cut to 16 bits, which keeps the custom entry's -1
    // distinct from a listed pair of 0xFFFF.
    if (rate == choices::kCustomBitRate) {
        if (!can::StoreField(Layout::Plain16, btr, btrBytes))
            return Incomplete(Field::Btr);
    } else {
        // Entry 0x001C gives btr0 0x00 and btr1 0x1C.
        can::Store(Layout::Plain16, static_cast<std::uint32_t>(rate) & 0xFFFFu, btrBytes);
    }
    config.btr0 = btrBytes[0];
    config.btr1 = btrBytes[1];

    const auto format = SelectedByte(choices::FrameFormats(), frameFormat);
    if (!format)
        return NoSelection(Field::FrameFormat);
    config.frameFormat = *format;
    const auto filter = SelectedByte(choices::FilterModes(), filterMode);
    if (!filter)
        return NoSelection(Field::FilterMode);
    config.filterMode = *filter;
    // Read from the bytes just stored, so format and filter mode must be written before the code
    // and mask fields, whose layouts depend on them.
    const bool single = config.filterMode == can::kSingleFilter;
    const bool extended = config.frameFormat == can::kExtendedFrame;

    // The identifier fields follow their own byte counts, the dual fields the stored bytes.
    if (!can::StoreField(can::IdLayout(txIdBytes != 2, false), txId, config.txId.data()))
        return Incomplete(Field::TxId);
    if (single) {
        // With a two-byte code only the first two acceptance bytes are written; the other two keep
        // what config held.
        if (!can::StoreField(can::IdLayout(codeBytes != 2, false), code, config.acr.data()))
            return Incomplete(Field::Code);
    } else {
        // Each filter owns two of the four bytes, the second starting at offset 2. Standard codes
        // 0x123 and 0x456 become 24 60 8A C0.
        const Layout dual = can::DualLayout(extended, false);
        if (!can::StoreField(dual, code1, config.acr.data()))
            return Incomplete(Field::Code1);
        if (!can::StoreField(dual, code2, config.acr.data() + 2))
            return Incomplete(Field::Code2);
    }

    // The clear-box mask goes in first; a custom mask then overwrites what it covers.
    config.amr = can::ClearBoxMask(config.filterMode, config.frameFormat);
    if (!customMask)
        return {};
    if (single) {
        // A two-byte mask leaves the last two bytes from the clear-box mask. In a standard frame,
        // mask 0x00F gives 01 FF FF FF, so the data bytes stay ignored.
        if (!can::StoreField(can::IdLayout(maskBytes != 2, true), mask, config.amr.data()))
            return Incomplete(Field::Mask);
    } else {
        const Layout dual = can::DualLayout(extended, true);
        if (!can::StoreField(dual, mask1, config.amr.data()))
            return Incomplete(Field::Mask1);
        if (!can::StoreField(dual, mask2, config.amr.data() + 2))
            return Incomplete(Field::Mask2);
    }
    return {};
}

CanLoad CanForm::Load(const ModuleConfig& config, const CanForm& current) {
    using can::Layout;
    CanLoad l;
    const ChoiceList rates = choices::CanBitRates();
    const ChoiceList formats = choices::FrameFormats();
    const ChoiceList filters = choices::FilterModes();

    // A listed pair selects its entry; any other is shown under the custom entry.
    QList<int> rateData;
    // Same order as the list, so the position FindBtrEntry returns is a valid list index.
    for (const Choice& c : rates.Items())
        rateData << c.data;
    const int entry = can::FindBtrEntry(config.btr0, config.btr1, rateData);
    if (entry >= 0) {
        l.bitRate = entry;
    } else {
        l.bitRate = rates.IndexOfData(choices::kCustomBitRate);
        const BYTE pair[2] = {config.btr0, config.btr1};
        l.btr = Shown(Layout::Plain16, pair);
    }

    l.frameFormat = formats.IndexOfData(config.frameFormat);
    // An unknown format byte counts as standard here, so the transmit identifier is then shown
    // with two groups.
    const bool extended = config.frameFormat == can::kExtendedFrame;
    l.txId = Shown(can::IdLayout(extended, false), config.txId.data());

    l.filterMode = filters.IndexOfData(config.filterMode);
    // Only the byte 0x00 is dual; an unknown filter byte takes the single branch below, with
    // l.filterMode empty.
    l.dual = config.filterMode == can::kDualFilter;
    if (l.dual) {
        // The code layout serves the masks too, because Load shifts both kinds alike.
        const Layout dual = can::DualLayout(extended, false);
        l.code1 = Shown(dual, config.acr.data());
        l.code2 = Shown(dual, config.acr.data() + 2);
        l.mask1 = Shown(dual, config.amr.data());
        l.mask2 = Shown(dual, config.amr.data() + 2);
    } else {
        // The code field's byte count is what the frame-format handler left, or the current one.
        const int codeBytes = l.frameFormat ? (extended ? 4 : 2) : current.codeBytes;
        const Layout single = can::IdLayout(codeBytes == 4, false);
        l.code = Shown(single, config.acr.data());
        l.mask = Shown(single, config.amr.data());
    }

    // The box is not in the frame: it comes back set when the shown mask leaves identifier bits open.
    const auto shownFormat = SelectedByte(formats, l.frameFormat ? l.frameFormat : current.frameFormat);
    // A byte that no entry has leaves the list as the user set it, so the box is judged by the
    // selection that stays visible.
    const auto shownFilter = SelectedByte(filters, l.filterMode ? l.filterMode : current.filterMode);
    if (!shownFormat || !shownFilter)
        return l;
    // Reads as many groups as the field has, so a four-group mask is tested in full.
    const auto value = [](const can::FieldValue& f) { return f.Lenient(f.groups); };
    if (*shownFilter == can::kSingleFilter) {
        // Reached only when the mask was just written as a single filter's.
        l.customMask = value(l.mask) != 0;
    } else if (l.dual) {
        l.customMask = value(l.mask1) != 0 || value(l.mask2) != 0;
    } else {
        // The dual list stayed while the frame held no known filter mode: the fields as the user
        // left them, short ones read with missing groups as 0.
        l.customMask = (current.mask1.Lenient(2) << 16 | current.mask2.Lenient(2)) != 0;
    }
    return l;
}

// Works from the form alone, without a configuration, and gives nothing while no rate is selected
// or the custom pair lacks exactly two groups. The 500k entry, 0x001C, decodes to prescaler 1 and
// 1 + 13 + 2 = 16 quanta: 32 oscillator cycles, with the sample point at 14 / 16 = 87.5 %.
std::optional<BitTiming> CanForm::Timing() const {
    const ChoiceList rates = choices::CanBitRates();
    if (!rates.Contains(bitRate))
        return {};
    std::uint32_t pair = static_cast<std::uint32_t>(rates[*bitRate].data) & 0xFFFFu;
    if (rates[*bitRate].data == choices::kCustomBitRate) {
        const auto typed = btr.Exact(2);
        if (!typed)
            return {};
        pair = *typed;
    }
    return DecodeBtr(static_cast<std::uint8_t>(pair >> 8), static_cast<std::uint8_t>(pair & 0xFFu));
}

// The cut to 16 bits turns the custom entry's -1 into the groups FF FF; 0x30AC gives 30 AC.
can::FieldValue BitRatePair(int itemData) {
    return can::FieldValue::Of(static_cast<std::uint32_t>(itemData) & 0xFFFFu, 2);
}
