/*
 * Writes result lines and JSON to standard output and messages to standard error. Both JSON forms
 * order keys by the same list: one spreads a document over indented lines, the other puts an
 * object on a single line, and the profile codec writes the values. Colour is decided anew for
 * each painted text, from the options and the environment.
 */
#include "Output.h"

#include "JsonLine.h"
#include "Profile.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

// Goes through stdout's buffer and is not flushed here, so results and messages may reach a shared
// destination in another order than they were written.
void Out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text) {
    // One write a line: standard error is unbuffered, and a reader (or another thread's line) must
    // never meet a line without its end.
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
}

void Progress(const CtlOptions& options, const QString& text) {
    if (!options.quiet)
        Err(QStringLiteral("tolvarctl: ") + text);
}

namespace {

// Keys in the order a person reads them; the profile's codec writes its own in that spirit. One list
// serves every document: no key name stands in two places that want different orders.
const char* const kKeyOrder[] = {
    "event",
    "command",       "port",
    "outcome",       "reason",
    "seconds",       "sent",
    "matches",       "differences",
    "verify",        "field",
    "module",        "profile",
    "ports",         "summary",
    "total",         "written",
    "verified",      "matching",
    "differing",     "failed",
    "answered",      "interrupted",
    "name",          "path",
    "description",   "manufacturer",
    "serial_number", "usb_id",
    "by_id",         "by_path",
    "btr",           "bitrate",
    "error",         "sample_point",
    "sjw",           "brp",
    "tseg1",         "tseg2",
    "quanta",        "triple_sampling",
};

// The position in the list: "event" is 0, "command" 1, "port" 2. A key that is not listed gets the
// list's length and so sorts after all listed ones.
int Rank(const QString& key) {
    int i = 0;
    for (const char* k : kKeyOrder) {
        if (key == QLatin1String(k))
            return i;
        ++i;
    }
    return i;
}

// Two spaces a level, as the profile is written.
void AppendJson(QByteArray& out, const QJsonValue& value, int depth) {
    const QByteArray inner(2 * (depth + 1), ' ');
    const QByteArray outer(2 * depth, ' ');
    // Also ends the last element: it takes this bare newline where the others take the comma.
    const QByteArray open("\n");
    const QByteArray comma(",\n");
    const int next = depth + 1;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            return;
        }
        out += '[' + open;
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += inner;
            // The caller has already written the indentation, so a nested value opens on the line
            // of its key.
            AppendJson(out, array.at(i), next);
            out += i + 1 < array.size() ? comma : open;
        }
        out += outer + ']';
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            return;
        }
        QStringList keys = object.keys();
        // keys() comes sorted alphabetically, and the stable sort keeps that order among unlisted
        // keys, which all share one rank.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const QString& a, const QString& b) { return Rank(a) < Rank(b); });
        out += '{' + open;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += inner + profile::JsonValueText(keys[i]) + ": ";
            AppendJson(out, object.value(keys[i]), next);
            out += i + 1 < keys.size() ? comma : open;
        }
        out += outer + '}';
    } else {
        out += profile::JsonValueText(value);
    }
}

} // namespace

void PrintJson(const QJsonValue& value) {
    QByteArray out;
    AppendJson(out, value, 0);
    out += '\n';
    std::fputs(out.constData(), stdout);
}

QString JsonLine(const QJsonObject& object) {
    QStringList keys = object.keys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return Rank(a) < Rank(b); });
    profile::JsonMembers members;
    // Only the outermost keys are ordered here; nested values are passed on as they are.
    for (const QString& key : keys)
        members.append({key, object.value(key)});
    return QString::fromUtf8(profile::JsonLine(members));
}

bool UseColour(ColorMode mode) {
    switch (mode) {
    case ColorMode::Always:
        return true;
    case ColorMode::Never:
        return false;
    case ColorMode::Auto:
        // Looks at standard output alone, so piping the results turns colour off even if standard
        // error is a terminal. An unset TERM does not rule colour out.
        return ::isatty(STDOUT_FILENO) != 0 && qEnvironmentVariableIsEmpty("NO_COLOR") &&
               qEnvironmentVariable("TERM") != u"dumb";
    }
    // Reached only by a value outside the enumeration.
    return false;
}

QString Paint(const CtlOptions& options, const QString& text, bool good) {
    if (!UseColour(options.color))
        return text;
    // Green for good, bold red otherwise, then a reset. Both arguments go into one arg() call, so
    // a "%1" inside the text is not replaced.
    return QStringLiteral("\x1b[%1m%2\x1b[0m")
        .arg(good ? QStringLiteral("32") : QStringLiteral("1;31"), text);
}

QString Count(qsizetype n, const QString& one, const QString& many) {
    // Everything but 1 takes the plural, 0 included: "0 ports".
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}
