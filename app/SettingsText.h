// The text of tolvar.conf: the INI format QSettings wrote before, so that a file an earlier
// version left behind still loads, and one written here still reads in QSettings. Pure: no file
// is touched. Paths travel as safe::FromNativeName made them, so a name that is not UTF-8 keeps
// every byte: its lone surrogates are written as QSettings' \x escapes, which read back the same.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace settings {

// What the window keeps under [profiles].
struct Remembered {
    QString lastFolder;
    QStringList recent; // as the file lists it: empty entries and repeats are the reader's business

    bool operator==(const Remembered&) const = default;
};

// The values of profiles/lastFolder and profiles/recent; the last of a key given twice counts, as
// in QSettings. Anything else in the text is not looked at.
Remembered Parse(const QByteArray& text);

// `text` with the window's two entries set to `values`: every other line stays byte for byte,
// comments too; a file without a [profiles] section gets one at its end. Nothing when the text
// would not read back as `values` (a quote left open by hand swallows what follows it).
std::optional<QByteArray> Rewrite(const QByteArray& text, const Remembered& values);

// One value as QSettings writes it after "key=": escaped, quoted where a comma, '=' or ';' or an
// outer space needs it; a list as its items joined with ", ", an empty one as @Invalid().
QByteArray ValueText(const QString& value);
QByteArray ListText(const QStringList& values);

} // namespace settings
