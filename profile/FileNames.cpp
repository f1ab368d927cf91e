/*
 * Converts file names between raw bytes and QString without losing bytes that are not valid UTF-8.
 * Such a byte travels as a lone low surrogate, 0xDC00 plus the byte, which valid UTF-8 never
 * yields. FromNativeName makes these escapes, NativeName turns them back, and Printable spells
 * them out for display.
 */
#include "FileNames.h"

namespace safe {

QByteArray NativeName(const QString& name) {
    QByteArray out;
    out.reserve(name.size());
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            out += QStringView(name).mid(start, end - start).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // The low half of a real pair can fall in the same range: U+1F480 is D83D DC80 and must
        // stay whole.
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode());
        if (c >= 0xDC80 && c <= 0xDCFF && !pairedLow) {
            flush(i);
            out += static_cast<char>(c - 0xDC00);
            start = i + 1;
        }
    }
    flush(name.size());
    return out;
}

QString FromNativeName(const QByteArray& bytes) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    const auto byte = [&bytes](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char b = byte(i);
        int length = b < 0x80             ? 1
                     : (b & 0xE0) == 0xC0 ? 2
                     : (b & 0xF0) == 0xE0 ? 3
                     : (b & 0xF8) == 0xF0 ? 4
                                          : 0;
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k)
            valid = (byte(i + k) & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms and surrogates are not UTF-8 either: the decoder would change them.
            const QString decoded = QString::fromUtf8(bytes.constData() + i, length);
            // C0 AF has a two-byte shape but fails this round trip, so its bytes are escaped.
            valid = decoded.toUtf8() == QByteArray(bytes.constData() + i, length);
            if (valid) {
                out += decoded;
                i += length;
                continue;
            }
        }
        if (valid) {
            out += QChar(b);
            ++i;
            continue;
        }
        // ASCII was taken above, so b is at least 0x80: 0xE9 becomes 0xDCE9. Only one byte is
        // consumed; the next is judged afresh.
        out += QChar(static_cast<char16_t>(0xDC00 + b));
        ++i;
    }
    return out;
}

// One-way: a name holding the literal text \xE9 prints the same as an escaped byte.
QString Printable(const QString& name) {
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool pairedLow = i > 0 && QChar::isHighSurrogate(name.at(i - 1).unicode());
        if (c >= 0xDC80 && c <= 0xDCFF && !pairedLow)
            out += QStringLiteral("\\x") + QString::number(c - 0xDC00, 16).toUpper();
        else
            out += name.at(i);
    }
    return out;
}

} // namespace safe
