/*
 * Regroups the text of a hex field into two-digit groups and trims an edit that would overrun the
 * typing limit. DigitValue alone decides what a digit is; the character filter, the regrouping and
 * the payload parser in ModuleConfig.cpp rest on it. Reformat works in buffers the caller owns,
 * and Reformatted wraps it for callers that want a string. LimitInsertion stands apart and
 * compares texts without asking whether they hold digits.
 */
#include "HexText.h"

#include <algorithm>

namespace hextext {

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

bool IsHexDigit(char16_t c) {
    return DigitValue(c) >= 0;
}

bool PassesCharFilter(char16_t c) {
    return IsHexDigit(c) || c == u'\b';
}

bool Reformat(QStringView current, int nBytes, int limit, ReformatWork& work) {
    work.text.fill(0);
    work.digits.fill(0);
    work.length = 0;

    const int read = std::min(static_cast<int>(current.size()), kMaxRead);
    for (int i = 0; i < read; ++i)
        work.text[static_cast<std::size_t>(i)] = current[i].unicode();

    int digits = 0;
    int spaces = 0;
    for (int i = 0; i < read; ++i) {
        const char16_t c = work.text[static_cast<std::size_t>(i)];
        if (IsHexDigit(c))
            work.digits[static_cast<std::size_t>(digits++)] = c;
        else if (c == u' ')
            ++spaces;
    }
    // Counts only: a text with its full set of separators is left alone, however its groups look.
    if (spaces == nBytes - 1)
        return false;

    // At most 254 digits and 127 spaces: the text buffer holds the result.
    work.text.fill(0);
    int length = 0;
    for (int i = 0; i < digits; ++i) {
        work.text[static_cast<std::size_t>(length++)] = work.digits[static_cast<std::size_t>(i)];
        if (i % 2 == 1)
            work.text[static_cast<std::size_t>(length++)] = u' ';
    }
    // An even digit count leaves a space behind the last pair: 1234 is "12 34 " here and ends as
    // "12 34". An odd count such as 123 ends as "12 3".
    if (length > 0 && work.text[static_cast<std::size_t>(length - 1)] == u' ')
        work.text[static_cast<std::size_t>(--length)] = 0;
    // With limit 5, six digits give "12 34 56", cut to "12 34"; a limit below 0 counts as 0.
    if (length > limit) {
        const int cut = std::max(limit, 0);
        std::fill(work.text.begin() + cut, work.text.begin() + length, char16_t{0});
        length = cut;
    }
    work.length = length;
    return true;
}

std::optional<QString> Reformatted(QStringView current, int nBytes, int limit) {
    ReformatWork work;
    if (!Reformat(current, nBytes, limit, work))
        return std::nullopt;
    // The QString copies the characters, so it outlives the local buffers.
    return QString(reinterpret_cast<const QChar*>(work.text.data()), work.length);
}

std::optional<Edit> LimitInsertion(QStringView before, int selStart, int selEnd, QStringView after,
                                   int limit) {
    const int beforeLen = static_cast<int>(before.size());
    const int afterLen = static_cast<int>(after.size());
    if (selStart < 0 || selStart > selEnd || selEnd > beforeLen)
        return std::nullopt;
    const QStringView prefix = before.left(selStart);
    const QStringView suffix = before.mid(selEnd);
    const int kept = static_cast<int>(prefix.size() + suffix.size());
    // The length test comes first because prefix and suffix could otherwise match overlapping
    // characters of a shortened text.
    if (afterLen <= kept || !after.startsWith(prefix) || !after.endsWith(suffix))
        return std::nullopt;
    const int inserted = afterLen - kept;
    const int room = std::max(limit - kept, 0);
    if (inserted <= room)
        return std::nullopt;
    Edit edit;
    edit.text.reserve(kept + room);
    // With limit 5, pasting ABCD over the 12 of "12 34" keeps 3 characters, leaves room for 2 and
    // gives "AB 34", cursor 2.
    edit.text.append(prefix).append(after.mid(selStart, room)).append(suffix);
    edit.cursor = selStart + room;
    return edit;
}

} // namespace hextext
