// Any keystrokes typed into a hex field, pastes included, at each byte count the window uses.
#include "EditHexInput.h"
#include "FuzzSupport.h"
#include "HexText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <cstdint>

namespace {

struct Stroke {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    char text; // the character the key types, 0 for none
};

// Keys that edit, move or select, the shortcuts the field must ignore, and characters it drops.
const Stroke kStrokes[] = {
    {Qt::Key_Backspace, Qt::NoModifier, 0}, {Qt::Key_Delete, Qt::NoModifier, 0},
    {Qt::Key_Left, Qt::NoModifier, 0},      {Qt::Key_Right, Qt::NoModifier, 0},
    {Qt::Key_Home, Qt::NoModifier, 0},      {Qt::Key_End, Qt::NoModifier, 0},
    {Qt::Key_Left, Qt::ShiftModifier, 0},   {Qt::Key_Right, Qt::ShiftModifier, 0},
    {Qt::Key_Home, Qt::ShiftModifier, 0},   {Qt::Key_End, Qt::ShiftModifier, 0},
    {Qt::Key_A, Qt::ControlModifier, 0},    {Qt::Key_V, Qt::ControlModifier, 0},
    {Qt::Key_X, Qt::ControlModifier, 0},    {Qt::Key_Z, Qt::ControlModifier, 0},
    {Qt::Key_Y, Qt::ControlModifier, 0},    {Qt::Key_Insert, Qt::ShiftModifier, 0},
    {Qt::Key_Delete, Qt::ShiftModifier, 0}, {Qt::Key_Backspace, Qt::ControlModifier, 0},
    {Qt::Key_G, Qt::NoModifier, 'g'},       {Qt::Key_Space, Qt::NoModifier, ' '},
    {Qt::Key_Minus, Qt::NoModifier, '-'},   {Qt::Key_Colon, Qt::ShiftModifier, ':'},
    {Qt::Key_F, Qt::AltModifier, 'f'},      {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
};
constexpr int kStrokeCount = static_cast<int>(std::size(kStrokes));

bool CleanChars(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || u == u' '))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::App();
    if (size == 0)
        return 0;
    // First byte: byte count and starting text; fresh field each time, so a run is one input.
    const int which = data[0] % 3;
    const int nBytes = which == 0 ? 1 : which == 1 ? 2 : 4;
    const int limit = 3 * nBytes - 1;
    CEditHexInput field;
    field.SetUpperCase(true);
    field.m_nBytes = nBytes;
    field.SetLimitText(limit);
    if ((data[0] & 0x04) != 0)
        field.SetWindowText(QString(nBytes * 2, u'0'));
    field.setCursorPosition(static_cast<int>((data[0] >> 3) % (field.text().size() + 1)));

    QString log = QStringLiteral("%1-byte field '%2'").arg(nBytes).arg(field.text());
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b < 32) {
            // A hex digit, in either case.
            const char c = "0123456789abcdef0123456789ABCDEF"[b];
            QTest::keyClick(&field, c);
            log += QStringLiteral(" %1").arg(QChar::fromLatin1(c));
        } else if (b < 32 + kStrokeCount) {
            const Stroke& s = kStrokes[b - 32];
            if (s.text != 0)
                QTest::keyClick(&field, s.text, s.mods);
            else
                QTest::keyClick(&field, s.key, s.mods);
            log += QStringLiteral(" k%1").arg(b - 32);
        } else if (b >= 0xF0) {
            // Put the next few bytes, as hex digits and spaces, on the clipboard for a paste.
            QString clip;
            const std::size_t n = std::min<std::size_t>(b - 0xF0, size - i - 1);
            for (std::size_t k = 0; k < n; ++k)
                clip += QChar::fromLatin1("0123456789abcdef 1 3 5 7 9 B D F"[data[i + 1 + k] & 31]);
            i += n;
            QGuiApplication::clipboard()->setText(clip);
            log += QStringLiteral(" clip'%1'").arg(clip);
        } else {
            // A click somewhere in the text.
            field.setCursorPosition(static_cast<int>(b % (field.text().size() + 1)));
            log += QStringLiteral(" @%1").arg(field.cursorPosition());
        }
        const QString text = field.text();
        const QString what = log + QStringLiteral(" -> '") + text + u'\'';
        FUZZ_CHECK(CEditHexInput::ReformatFlag(), what);
        FUZZ_CHECK(text.size() <= limit, what);
        FUZZ_CHECK(CleanChars(text), what);
        const auto regrouped = hextext::Reformatted(text, nBytes, limit);
        FUZZ_CHECK(!regrouped || *regrouped == text,
                   what + QStringLiteral(" regroups to '") + *regrouped + u'\'');
    }
    return 0;
}
