// Any bytes as tolvar.conf, and as the paths the window remembers. Any value, whatever its bytes,
// reads back as it was written; a rewrite reads back as what was asked, once is enough, and
// setting other values and then these again gives the same text: only the window's own lines
// ever change.
#include "FuzzCheck.h"
#include "SafeOutput.h"
#include "SettingsText.h"

#include <cstdint>

namespace {

QString Shown(const settings::Remembered& r) {
    return r.lastFolder + QStringLiteral(" | ") + r.recent.join(QStringLiteral(" | "));
}

// Paths made of the input's lines, as names that may not be UTF-8.
settings::Remembered ValuesFrom(const QByteArray& bytes) {
    settings::Remembered r;
    const QList<QByteArray> lines = bytes.split('\n');
    r.lastFolder = safe::FromNativeName(lines.constFirst().left(64));
    for (qsizetype i = 1; i < lines.size() && r.recent.size() < 5; ++i)
        r.recent << safe::FromNativeName(lines[i].left(64));
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const settings::Remembered read = settings::Parse(text);
    const settings::Remembered values = ValuesFrom(text);
    const settings::Remembered other{QStringLiteral("/other"), {QStringLiteral("/other/p.json")}};

    const std::optional<QByteArray> fresh = settings::Rewrite({}, values);
    FUZZ_CHECK(fresh && settings::Parse(*fresh) == values, Shown(values));

    for (const settings::Remembered& v : {values, read}) {
        const std::optional<QByteArray> out = settings::Rewrite(text, v);
        if (!out)
            continue; // a quote or backslash left open: nothing is written
        FUZZ_CHECK(settings::Parse(*out) == v, fuzz::Hex(data, size) + u'\n' + Shown(v));
        FUZZ_CHECK(settings::Rewrite(*out, v) == out, fuzz::Hex(data, size));
        const std::optional<QByteArray> changed = settings::Rewrite(*out, other);
        FUZZ_CHECK(changed && settings::Rewrite(*changed, v) == out, fuzz::Hex(data, size));
    }
    return 0;
}
