// Rules of the hex input field on plain strings: which typed characters pass, how a text is
// regrouped into two-digit groups, and how the typing limit trims one user edit. No widgets.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace hextext {

// Only this many characters of a text take part in a regrouping; the rest is dropped with it.
inline constexpr int kMaxRead = 254;
inline constexpr int kBufferSize = 512;
using Buffer = std::array<char16_t, kBufferSize>;

// A hex digit of either case.
bool IsHexDigit(char16_t c);
// Its value 0..15; -1 for anything else.
int DigitValue(char16_t c);

// Whether a typed character code goes on to the edit: hex digits of either case, and backspace.
bool PassesCharFilter(char16_t c);

// Storage of one regrouping, owned by the caller so the rule itself never allocates.
struct ReformatWork {
    Buffer text{};   // the text read, then the regrouped text
    Buffer digits{}; // the hex digits found, case kept
    int length = 0;  // of the regrouped text
};

// Regroups `current` for a field of nBytes bytes whose text limit is `limit`.
// False when the text stays as it is (it already holds nBytes - 1 spaces, well-formed or not);
// otherwise true with the new text in work.text[0, work.length).
bool Reformat(QStringView current, int nBytes, int limit, ReformatWork& work);

// Reformat for callers that want a string; nullopt when the text stays as it is.
std::optional<QString> Reformatted(QStringView current, int nBytes, int limit);

struct Edit {
    QString text;
    int cursor = 0;
};

// The edit control's typing limit applied to one user edit: `before` with [selStart, selEnd)
// selected became `after`. When that was an insertion over the selection that leaves more than
// `limit` characters, only the part of the inserted text that fits stays (possibly none; the
// selection is still gone). nullopt when the edit stands: it fits, it inserted nothing, or it was
// not an insertion at that place (deleting is never limited).
std::optional<Edit> LimitInsertion(QStringView before, int selStart, int selEnd, QStringView after,
                                   int limit);

} // namespace hextext
