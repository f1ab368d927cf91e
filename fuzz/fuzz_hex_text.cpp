// Any text written into a hex field by the program, at each byte count the window uses.
#include "EditHexInput.h"
#include "FuzzSupport.h"
#include "HexText.h"

#include <cstdint>

namespace {

QString Digits(QStringView text) {
    QString d;
    for (const QChar c : text) {
        if (fuzz::IsHexDigit(c))
            d += c;
    }
    return d;
}

// Upper case one character for one, as the field shows letters.
QString Upper(QString text) {
    for (QChar& c : text)
        c = c.toUpper();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::App();
    static CEditHexInput* fields[3] = {};
    if (size == 0)
        return 0;
    // First byte: which field, and how the rest reads as text.
    const int which = data[0] % 3;
    const int nBytes = which == 0 ? 1 : which == 1 ? 2 : 4;
    const int limit = 3 * nBytes - 1;
    CEditHexInput*& field = fields[which];
    if (field == nullptr) {
        field = new CEditHexInput;
        field->SetUpperCase(true); // as the window's fields
        field->m_nBytes = nBytes;
        field->SetLimitText(limit);
    }
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const auto restSize = static_cast<qsizetype>(size - 1);
    const QString written = (data[0] & 0x80) != 0 ? QString(reinterpret_cast<const QChar*>(rest),
                                                            restSize / 2) // any UTF-16 units
                                                  : QString::fromUtf8(rest, restSize);

    field->SetWindowText(written);
    const QString shown = field->text();
    const QString what = QStringLiteral("%1-byte field, wrote '%2' (%3), shows '%4'")
                             .arg(nBytes)
                             .arg(written, fuzz::Hex(rest, static_cast<std::size_t>(restSize)), shown);
    FUZZ_CHECK(CEditHexInput::ReformatFlag(), what);
    // Left alone (it already had its separators) or regrouped into clean groups within the limit.
    const QString upper = Upper(written);
    const bool leftAlone = shown == upper;
    FUZZ_CHECK(leftAlone || fuzz::IsCleanHexText(shown, limit), what);
    if (!leftAlone) {
        // Regrouping keeps the digits in order and drops some only where the limit cuts.
        const QString before = Digits(QStringView(upper).left(hextext::kMaxRead));
        const QString after = Digits(shown);
        FUZZ_CHECK(before.startsWith(after), what);
        FUZZ_CHECK(after == before || shown.size() == limit, what);
    }
    // Writing back what the field shows changes nothing.
    field->SetWindowText(shown);
    FUZZ_CHECK(field->text() == shown, what + QStringLiteral(", then '") + field->text() + u'\'');
    const auto regrouped = hextext::Reformatted(shown, nBytes, limit);
    FUZZ_CHECK(!regrouped || *regrouped == shown, what);
    return 0;
}
