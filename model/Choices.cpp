/*
 * Holds the fixed tables behind the choice lists and looks entries up in them. Each function in
 * choices wraps one table in a ChoiceList, which keeps only a view of it; the tables have static
 * storage, so a list can be returned by value and copied cheaply. An index is a position in the
 * table and data is the value for the frame, so reordering a table changes what a kept index and
 * the initial index mean.
 */
#include "Choices.h"

#include <QStringList>

// A linear scan, so the earlier entry wins if data repeats. The result is a position, not the
// data: 3 in the gap list gives index 1.
std::optional<int> ChoiceList::IndexOfData(int data) const {
    for (int i = 0; i < Size(); ++i) {
        if ((*this)[i].data == data)
            return i;
    }
    return std::nullopt;
}

std::optional<int> ChoiceList::IndexOfName(QStringView name) const {
    for (int i = 0; i < Size(); ++i) {
        // The match is exact, case included: "Both" does not find "both".
        if (name == QLatin1String((*this)[i].name))
            return i;
    }
    return std::nullopt;
}

QString ChoiceList::Names() const {
    QStringList names;
    for (const Choice& c : m_items)
        names << c.Name();
    return names.join(QStringLiteral(", "));
}

namespace choices {

namespace {

constexpr Choice kModes[] = {
    {kTransparent, nullptr, "transparent"},
    {kTransparentWithId, nullptr, "transparent_with_id"},
};
// "both" comes first although its byte is 3.
constexpr Choice kDirections[] = {
    {3, nullptr, "both"},
    {1, nullptr, "serial_to_can"},
    {2, nullptr, "can_to_serial"},
};
constexpr Choice kOffsets[] = {
    {0, "0", "0"}, {1, "1", "1"}, {2, "2", "2"}, {3, "3", "3"},
    {4, "4", "4"}, {5, "5", "5"}, {6, "6", "6"}, {7, "7", "7"},
};
constexpr Choice kLengths[] = {{1, "1", "1"}, {2, "2", "2"}, {3, "3", "3"}, {4, "4", "4"}};
// Starts at 2, so data is index + 2 and one cannot stand in for the other.
constexpr Choice kGaps[] = {
    {2, "2", "2"}, {3, "3", "3"}, {4, "4", "4"}, {5, "5", "5"},    {6, "6", "6"},
    {7, "7", "7"}, {8, "8", "8"}, {9, "9", "9"}, {10, "10", "10"},
};

constexpr Choice kBauds[] = {
    {0, "600", "600"},     {1, "1200", "1200"},     {2, "2400", "2400"},   {3, "4800", "4800"},
    {4, "9600", "9600"},   {5, "14400", "14400"},   {6, "19200", "19200"}, {7, "38400", "38400"},
    {8, "57600", "57600"}, {9, "115200", "115200"},
};
// Two stop bits is a parity code of its own.
constexpr Choice kParities[] = {
    {0, nullptr, "none"},
    {1, nullptr, "odd"},
    {2, nullptr, "even"},
    {3, nullptr, "two_stop_bits"},
};
constexpr Choice kDataBits[] = {{8, "8", "8"}};
constexpr Choice kStopBits[] = {{1, "1", "1"}};
constexpr Choice kFlowControls[] = {{0, nullptr, "none"}};

// SJA1000 bus timing for a 16 MHz oscillator.
constexpr Choice kBitRates[] = {
    {0xBFFF, "5", "5k"},       {0x30AC, "9.6", "9.6k"},
    {0x27AF, "10", "10k"},     {0x1FAF, "12.5", "12.5k"},
    {0x53AF, "20", "20k"},     {0x87FF, "40", "40k"},
    {0x091C, "50", "50k"},     {0x837F, "80", "80k"},
    {0x041C, "100", "100k"},   {0x031C, "125", "125k"},
    {0x817A, "200", "200k"},   {0x0167, "250", "250k"},
    {0x802F, "400", "400k"},   {0x001C, "500", "500k"},
    {0x0018, "666", "666k"},   {0x0016, "800", "800k"},
    {0x0014, "1000", "1000k"}, {kCustomBitRate, nullptr, "custom"},
};
constexpr Choice kFrameFormats[] = {
    {0x00, nullptr, "standard"},
    {0x80, nullptr, "extended"},
};
// Single comes first although its byte is the larger, so the initial index 0 selects 0x08.
constexpr Choice kFilterModes[] = {
    {0x08, nullptr, "single"},
    {0x00, nullptr, "dual"},
};

} // namespace

ChoiceList ConversionModes() {
    return {"conversion_mode", kModes, 0};
}
ChoiceList Directions() {
    return {"direction", kDirections, 0};
}
ChoiceList IdOffsets() {
    return {"id_offset", kOffsets, 0};
}
ChoiceList IdLengths() {
    return {"id_length", kLengths, 0};
}
ChoiceList Gaps() {
    return {"gap", kGaps, 0};
}
ChoiceList BaudRates() {
    // Index 4 is 9600, whose code is also 4.
    return {"baud_rate", kBauds, 4};
}
ChoiceList Parities() {
    return {"parity", kParities, 0};
}
ChoiceList DataBits() {
    return {"data_bits", kDataBits, 0};
}
ChoiceList StopBits() {
    return {"stop_bits", kStopBits, 0};
}
ChoiceList FlowControls() {
    return {"flow_control", kFlowControls, 0};
}
ChoiceList CanBitRates() {
    // Index 10 is 0x817A: prescaler 2 and 1 + 11 + 8 = 20 quanta make 2 * 2 * 20 = 80 oscillator
    // cycles, and 16 MHz / 80 is 200 kbit/s. An entry inserted above it would shift the start
    // value.
    return {"can_bit_rate", kBitRates, 10};
}
ChoiceList FrameFormats() {
    return {"frame_format", kFrameFormats, 0};
}
ChoiceList FilterModes() {
    return {"filter_mode", kFilterModes, 0};
}

} // namespace choices
