#include "SettingsText.h"

#include "SafeOutput.h"

#include <QList>

#include <optional>

namespace settings {

namespace {

const QByteArray kSection = "profiles";
const QByteArray kFolderKey = "lastFolder";
const QByteArray kRecentKey = "recent";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The backslash escapes QSettings reads: the letter, and what it stands for. It writes all but
// \? and \'.
constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};

char EscapeLetter(char16_t c) {
    for (const auto& pair : kEscapes) {
        if (c == static_cast<unsigned char>(pair[1]) && pair[0] != '?' && pair[0] != '\'')
            return pair[0];
    }
    return 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One logical line as QSettings splits them: blank space before it skipped, a ';' at its start
// makes it a comment, an unquoted ';' ends it, a quoted part or a backslash carries it over a
// line break.
struct Line {
    qsizetype lineStart = 0;    // where its physical line begins (indentation included)
    qsizetype begin = 0;        // its first character
    qsizetype end = 0;          // past its last one
    qsizetype equals = -1;      // the first '=', or -1
    qsizetype next = 0;         // where the next line is looked for
    qsizetype physicalNext = 0; // past the break of the physical line it ends on
    bool endsInComment = false; // an unquoted ';' ended it: the rest of the physical line stays
};

QList<Line> Lines(const QByteArray& text) {
    QList<Line> lines;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    qsizetype physical = 0; // start of the physical line `pos` is on
    while (pos < n) {
        while (pos < n && IsSpace(text[pos])) {
            if (text[pos] == '\n' || text[pos] == '\r')
                physical = pos + 1;
            ++pos;
        }
        if (pos >= n)
            break;
        if (text[pos] == ';') {
            while (pos < n && text[pos] != '\n' && text[pos] != '\r')
                ++pos;
            continue;
        }
        Line line;
        line.lineStart = physical;
        line.begin = pos;
        bool quoted = false;
        qsizetype i = pos;
        for (; i < n; ++i) {
            const char c = text[i];
            if (c == '=' && line.equals < 0) {
                line.equals = i;
            } else if ((c == '\n' || c == '\r') && !quoted) {
                break;
            } else if (c == '\\') {
                if (i + 1 < n) {
                    ++i;
                    const char d = text[i];
                    if (i + 1 < n &&
                        ((d == '\n' && text[i + 1] == '\r') || (d == '\r' && text[i + 1] == '\n')))
                        ++i;
                }
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == ';' && !quoted) {
                line.endsInComment = true;
                break;
            }
        }
        line.end = i;
        // Past the physical line's break.
        qsizetype after = i;
        while (after < n && text[after] != '\n' && text[after] != '\r')
            ++after;
        if (after < n && text[after] == '\r')
            ++after;
        if (after < n && text[after] == '\n' && text[after - 1] != '\n')
            ++after;
        line.physicalNext = after;
        // After a ';' the comment is the next thing looked at, and skipped.
        line.next = line.endsInComment ? i : after;
        physical = line.endsInComment ? physical : line.next;
        pos = line.next;
        lines.append(line);
    }
    return lines;
}

// A value without its '@' forms: the text of a string or list item, or nothing for @Invalid()
// and the forms that hold no text.
std::optional<QString> FromVariantText(const QString& s) {
    if (!s.startsWith(u'@'))
        return s;
    if (s.endsWith(u')')) {
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8).chopped(1);
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return safe::FromNativeName(s.mid(11).chopped(1).toLatin1());
        if (!s.startsWith(QLatin1String("@@")))
            return std::nullopt; // @Invalid(), @Variant(...), @Rect(...): no path
    }
    return s.startsWith(QLatin1String("@@")) ? s.mid(1) : s;
}

struct Value {
    bool isList = false;
    QStringList items; // one item unless isList
};

// A value's text after "key=", as QSettings reads it: unquoted outer blanks dropped, quotes
// removed, escapes (\n, \x41, \101, ...) decoded, unquoted commas separating list items. Runs of
// plain bytes keep invalid UTF-8 as FromNativeName does.
Value Unescape(const QByteArray& text) {
    Value value;
    QString current;
    bool inQuotes = false;
    bool currentQuoted = false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    qsizetype chopLimit = 0;
    const auto skipBlanks = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        chopLimit = current.size();
    };
    const auto chop = [&] {
        if (currentQuoted)
            return;
        qsizetype size = current.size();
        while (size > chopLimit && (current[size - 1] == u' ' || current[size - 1] == u'\t'))
            --size;
        current.truncate(size);
    };
    skipBlanks();
    while (i < n) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
            if (i >= n)
                break;
            const char e = text[i++];
            bool simple = false;
            for (const auto& pair : kEscapes) {
                if (e == pair[0]) {
                    current += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                if (e == 'x' && i < n && HexValue(text[i]) >= 0) {
                    char16_t code = 0;
                    for (; i < n && HexValue(text[i]) >= 0; ++i)
                        code = static_cast<char16_t>((code << 4) + HexValue(text[i]));
                    current += QChar(code);
                } else if (e >= '0' && e <= '7') {
                    auto code = static_cast<char16_t>(e - '0');
                    for (; i < n && text[i] >= '0' && text[i] <= '7'; ++i)
                        code = static_cast<char16_t>((code << 3) + (text[i] - '0'));
                    current += QChar(code);
                } else if ((e == '\n' || e == '\r') && i < n && (text[i] == '\n' || text[i] == '\r') &&
                           text[i] != e) {
                    ++i; // a line carried over
                }
                // Anything else after a backslash is dropped with it.
            }
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            chop();
            value.isList = true;
            value.items.append(current);
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < n && text[j] != '\\' && text[j] != '"' && (text[j] != ',' || inQuotes))
                ++j;
            current += safe::FromNativeName(text.mid(i, j - i));
            i = j;
        }
    }
    chop();
    value.items.append(current);
    return value;
}

bool IsHexDigit(char16_t c) {
    return c < 0x80 && HexValue(static_cast<char>(c)) >= 0;
}

struct Found {
    QList<Line> ours;            // lines of the window's keys, in any [profiles] section
    std::optional<Line> section; // the first [profiles] header
    std::optional<QByteArray> folder;
    std::optional<QByteArray> recent;
};

Found Scan(const QByteArray& text) {
    Found found;
    bool inSection = false;
    for (const Line& line : Lines(text)) {
        const QByteArray content = text.mid(line.begin, line.end - line.begin);
        if (content.startsWith('[')) {
            const qsizetype close = content.indexOf(']');
            inSection = (close < 0 ? content.mid(1) : content.mid(1, close - 1)).trimmed() == kSection;
            // Ours go below a header that ends on its own line.
            if (inSection && !found.section && !content.contains('\n') && !content.contains('\r'))
                found.section = line;
            continue;
        }
        if (!inSection || line.equals < 0)
            continue;
        const QByteArray key = text.mid(line.begin, line.equals - line.begin).trimmed();
        const QByteArray value = text.mid(line.equals + 1, line.end - line.equals - 1);
        if (key == kFolderKey)
            found.folder = value;
        else if (key == kRecentKey)
            found.recent = value;
        else
            continue;
        found.ours.append(line);
    }
    return found;
}

} // namespace

Remembered Parse(const QByteArray& text) {
    const Found found = Scan(text);
    Remembered r;
    if (found.folder) {
        const Value v = Unescape(*found.folder);
        if (!v.isList)
            r.lastFolder = FromVariantText(v.items.constFirst()).value_or(QString());
    }
    if (found.recent) {
        for (const QString& item : Unescape(*found.recent).items) {
            if (const std::optional<QString> path = FromVariantText(item))
                r.recent.append(*path);
        }
    }
    return r;
}

QByteArray ValueText(const QString& value) {
    const QString s = value.startsWith(u'@') ? u'@' + value : value;
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const auto hexEscape = [&out](char16_t c) { out += "\\x" + QByteArray::number(c, 16); };
    for (qsizetype k = 0; k < s.size(); ++k) {
        const char16_t c = s[k].unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (escapeNextIfDigit && IsHexDigit(c)) {
            hexEscape(c);
            continue;
        }
        escapeNextIfDigit = false;
        if (c == u'\0') {
            out += "\\0";
            escapeNextIfDigit = true;
        } else if (const char letter = EscapeLetter(c)) {
            out += '\\';
            out += letter;
        } else if (c <= 0x1F) {
            hexEscape(c);
            escapeNextIfDigit = true;
        } else if (QChar::isHighSurrogate(c) && k + 1 < s.size() && s[k + 1].isLowSurrogate()) {
            out += s.mid(k, 2).toUtf8();
            ++k;
        } else if (QChar::isSurrogate(c)) {
            // A byte that is not UTF-8 (U+DC80..U+DCFF), or a stray surrogate: QSettings reads
            // the escape back as this very unit.
            hexEscape(c);
            escapeNextIfDigit = true;
        } else {
            out += QString(QChar(c)).toUtf8();
        }
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

QByteArray ListText(const QStringList& values) {
    if (values.isEmpty())
        return "@Invalid()";
    QList<QByteArray> items;
    for (const QString& v : values)
        items << ValueText(v);
    return items.join(", ");
}

std::optional<QByteArray> Rewrite(const QByteArray& text, const Remembered& values) {
    const Found found = Scan(text);
    const QByteArray ours = kFolderKey + '=' + ValueText(values.lastFolder) + '\n' + kRecentKey + '=' +
                            ListText(values.recent) + '\n';
    QByteArray out;
    qsizetype copied = 0;
    // Where the section's header line ends: ours go right below it.
    const qsizetype insertAt = found.section ? found.section->physicalNext : -1;
    const auto copyTo = [&](qsizetype to) {
        if (to > copied)
            out += text.mid(copied, to - copied);
        copied = std::max(copied, to);
    };
    const auto insertOurs = [&] {
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += '\n';
        out += ours;
    };
    bool inserted = false;
    for (const Line& line : found.ours) {
        if (!inserted && insertAt >= 0 && insertAt <= line.lineStart) {
            copyTo(insertAt);
            insertOurs();
            inserted = true;
        }
        // The whole line goes, indentation and break too; a comment after it stays.
        copyTo(line.lineStart);
        copied = line.endsInComment ? line.end : line.next;
    }
    if (!inserted && insertAt >= 0) {
        copyTo(insertAt);
        insertOurs();
        inserted = true;
    }
    copyTo(text.size());
    if (!inserted) {
        if (!out.isEmpty())
            out += out.endsWith('\n') ? "\n" : "\n\n";
        out += '[' + kSection + "]\n" + ours;
    }
    // A quote or backslash left open above would take our lines into another entry.
    if (Scan(out).ours.size() != 2 || Parse(out) != values)
        return std::nullopt;
    return out;
}

} // namespace settings
