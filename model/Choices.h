// The choice lists of the window as data: item data, the figure shown where an entry is a number,
// and an English name per entry. The window fills its lists from here in this order, so a list index
// is also an index here; the words of the entries that are no number live with the window.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>
#include <string_view>

struct Choice {
    int data;             // item data: the value exchanged with the frame
    const char* figure;   // the number shown, alike in every language; nullptr where the window words it
    const char* name;     // English name for profiles and command-line output

    // Empty for an entry the window words.
    QString Figure() const { return QString::fromLatin1(figure); }
    QString Name() const { return QString::fromLatin1(name); }
};

class ChoiceList {
public:
    constexpr ChoiceList(std::string_view key, std::span<const Choice> items, int initial)
        : m_key(key), m_items(items), m_initial(initial) {}

    // Which list this is, in English; with an entry's name it keys the window's words.
    std::string_view Key() const { return m_key; }

    std::span<const Choice> Items() const { return m_items; }
    int Size() const { return static_cast<int>(m_items.size()); }
    const Choice& operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }
    // The index the window selects when it starts.
    int Initial() const { return m_initial; }
    bool Contains(std::optional<int> index) const { return index && *index >= 0 && *index < Size(); }

    // First entry with this item data, as the window selects on load; nullopt when none has it.
    std::optional<int> IndexOfData(int data) const;
    std::optional<int> IndexOfName(QStringView name) const;
    // Names joined with ", ", for usage and error messages.
    QString Names() const;

private:
    std::string_view m_key;
    std::span<const Choice> m_items;
    int m_initial;
};

namespace choices {

// Conversion page.
inline constexpr int kTransparent = 0;
inline constexpr int kTransparentWithId = 1;
ChoiceList ConversionModes();
ChoiceList Directions();
ChoiceList IdOffsets();
ChoiceList IdLengths();
ChoiceList Gaps();

// Serial page. The bit rate is exchanged as its index.
ChoiceList BaudRates();
ChoiceList Parities();
ChoiceList DataBits();     // shown, never edited
ChoiceList StopBits();     // shown, never edited
ChoiceList FlowControls(); // shown, never edited

// CAN page. A bit-rate entry carries BTR0 << 8 | BTR1; the custom entry carries -1.
inline constexpr int kCustomBitRate = -1;
ChoiceList CanBitRates();
ChoiceList FrameFormats();
ChoiceList FilterModes();

} // namespace choices
