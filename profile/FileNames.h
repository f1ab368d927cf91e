// File names as the bytes the user gave: a name that is not UTF-8 travels through QString without
// losing a byte.
#pragma once

#include <QByteArray>
#include <QString>

namespace safe {

// The bytes of a file name from a QString made by FromNativeName (or any valid text).
QByteArray NativeName(const QString& name);
// A file name as text without losing a byte: invalid UTF-8 bytes become lone surrogates
// U+DC80..U+DCFF, which NativeName turns back into those bytes.
QString FromNativeName(const QByteArray& bytes);
// A name for messages: bytes that are not UTF-8 shown as \xFF.
QString Printable(const QString& name);

} // namespace safe
