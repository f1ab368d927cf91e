// Reading a profile: JSON text to checked fields, then the rules over the payload.
#include "ProfileParts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>

namespace profile {

namespace detail {

namespace {

// Turns profile text into a configuration or a list of problems. FromJson parses the text, checks
// the header keys and takes a base from the payload or a default ModuleConfig. Known section keys
// go through Reader::Read, which finds their rule in kKeys and files the checked values in the
// Reader's typed maps; the three Apply rules then lay those over a copy of the base. Problems
// gather in the Reader's error list instead of stopping at the first, and a configuration comes
// back only when that list is empty.
enum class Kind { Name, Number, Bool, Hex, Integer, Real };

// `list` is called without a null check for Name and Number keys, so those rows must have one; the
// other kinds leave it null.
struct KeyRule {
    const char* key;
    Kind kind;
    ChoiceList (*list)();
};

// The whole vocabulary of the three sections: a key without a row is reported as unknown. Row
// order is also the order in which that message lists a section's known keys.
const KeyRule kKeys[] = {
    {"conversion.mode", Kind::Name, choices::ConversionModes},
    {"conversion.direction", Kind::Name, choices::Directions},
    {"conversion.forward_frame_info", Kind::Bool, nullptr},
    {"conversion.forward_can_id", Kind::Bool, nullptr},
    {"conversion.id_offset", Kind::Number, choices::IdOffsets},
    {"conversion.id_length", Kind::Number, choices::IdLengths},
    {"conversion.gap", Kind::Number, choices::Gaps},
    {"serial.baud", Kind::Number, choices::BaudRates},
    {"serial.parity", Kind::Name, choices::Parities},
    {"serial.data_bits", Kind::Number, choices::DataBits},
    {"serial.stop_bits", Kind::Number, choices::StopBits},
    {"serial.flow_control", Kind::Name, choices::FlowControls},
    {"can.btr", Kind::Hex, nullptr},
    {"can.bitrate", Kind::Integer, nullptr},
    {"can.sample_point", Kind::Real, nullptr},
    {"can.frame_format", Kind::Name, choices::FrameFormats},
    {"can.tx_id", Kind::Hex, nullptr},
    {"can.filter", Kind::Name, choices::FilterModes},
    {"can.code", Kind::Hex, nullptr},
    {"can.mask", Kind::Hex, nullptr},
    {"can.code1", Kind::Hex, nullptr},
    {"can.code2", Kind::Hex, nullptr},
    {"can.mask1", Kind::Hex, nullptr},
    {"can.mask2", Kind::Hex, nullptr},
};

// Returns a pointer into the static table, or null for an unknown key.
const KeyRule* FindRule(const QString& key) {
    for (const KeyRule& k : kKeys) {
        if (QLatin1String(k.key) == key)
            return &k;
    }
    return nullptr;
}

// A number with no fraction that a qint64 holds exactly; 1e308 is whole but is not one.
std::optional<qint64> Whole(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // 9.0e15 lies just under 2^53, so a whole double within it is exact and the cast cannot
    // overflow. 2.5 fails the floor test, 1e308 the range test.
    if (d != std::floor(d) || std::abs(d) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

} // namespace

// Messages quote a number as the document spells it, so 5e5 stays 5e5. Without a recorded text,
// and for values that are not numbers, the value's own JSON form is used.
QString Reader::Shown(const QString& key, const QJsonValue& v) const {
    if (v.isDouble()) {
        const auto it = given.numberTexts.constFind(key);
        if (it != given.numberTexts.cend())
            return *it;
    }
    return QString::fromUtf8(JsonValueText(v));
}

// The key must have a row in kKeys, since the lookup is dereferenced unchecked; FromJson tests
// that first. The key is marked present before its value is checked, so Has() is true for a
// rejected value too and later rules don't also report it as missing.
void Reader::Read(const QString& key, const QJsonValue& v) {
    const KeyRule& rule = *FindRule(key);
    given.present << key;
    switch (rule.kind) {
    case Kind::Name: {
        const ChoiceList list = rule.list();
        const Selection s = v.isString() ? list.IndexOfName(v.toString()) : std::nullopt;
        if (!s)
            Error(key, QStringLiteral("%1 is not one of %2").arg(Shown(key, v), list.Names()));
        // A rejected name is stored as an empty selection, which Sel() returns just as it does for
        // an absent key.
        given.selections[key] = s;
        break;
    }
    case Kind::Number: {
        const ChoiceList list = rule.list();
        // Fractions and other types are refused here; a whole number outside the list gets the
        // other message below. 12.5 is "expected a whole number", while 1e308 is whole, fails
        // Whole() and is "not one of" the list.
        if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble())) {
            Error(key, QStringLiteral("expected a whole number, got %1").arg(Shown(key, v)));
            break;
        }
        const std::optional<qint64> n = Whole(v);
        // Choices are matched by decimal text, so 9600, 9600.0 and 9.6e3 all look up "9600".
        const Selection s = n ? list.IndexOfName(QString::number(*n)) : std::nullopt;
        if (!s)
            Error(key, QStringLiteral("%1 is not one of %2").arg(Shown(key, v), list.Names()));
        given.selections[key] = s;
        break;
    }
    case Kind::Bool:
        if (!v.isBool())
            Error(key, QStringLiteral("expected true or false, got %1").arg(Shown(key, v)));
        else
            given.bools[key] = v.toBool();
        break;
    case Kind::Hex: {
        // The only place a profile's hex text is read; from here on the field is a value.
        static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}( [0-9A-Fa-f]{2})*$"));
        // Pairs must be split by single spaces: "0123" and "1 23" are both refused. The stored
        // text is upper case because later messages quote it.
        if (!v.isString() || !form.match(v.toString()).hasMatch())
            Error(key, QStringLiteral("%1 is not hex bytes written like \"01 23\"").arg(Shown(key, v)));
        else
            given.hex[key] = HexGiven{v.toString().toUpper(), can::ReadGroups(v.toString())};
        break;
    }
    // Any whole number is accepted here, negative ones included; the timing rules judge its range.
    // The middle branch catches values such as 1e300, which are whole but too large for Whole().
    case Kind::Integer:
        if (const std::optional<qint64> n = Whole(v))
            given.integers[key] = *n;
        else if (v.isDouble() && v.toDouble() == std::floor(v.toDouble()))
            Error(key, QStringLiteral("%1 is far beyond any bit rate").arg(Shown(key, v)));
        else
            Error(key, QStringLiteral("expected a whole number of bit/s, got %1").arg(Shown(key, v)));
        break;
    // The range is left to the timing rules, which know whether a register pair or a rate decides
    // the sample point.
    case Kind::Real:
        if (!v.isDouble())
            Error(key, QStringLiteral("expected a number in per cent, got %1").arg(Shown(key, v)));
        else
            given.reals[key] = v.toDouble();
        break;
    }
}

std::optional<std::uint32_t> Reader::Register(const QString& key, const QString& text,
                                              const can::FieldValue& value, can::Layout layout,
                                              const QString& context) {
    const int need = can::ByteCount(layout);
    // The byte count is checked before the width, because storing into the layout needs a value of
    // the right size.
    const std::optional<std::uint32_t> exact = value.Exact(need);
    if (!exact) {
        Error(key, QStringLiteral("\"%1\" has %2 bytes; %3 take %4")
                       .arg(text)
                       .arg(value.groups)
                       .arg(context)
                       .arg(need));
        return std::nullopt;
    }
    BYTE bytes[4] = {};
    can::Store(layout, *exact, bytes);
    // A store and load round trip finds bits the layout has no place for: they are lost on the
    // way, so the result differs from what was given.
    if (can::Load(layout, bytes) != *exact) {
        // All ones through the same round trip leave just the bits the layout carries, which is
        // the largest value the message can name.
        can::Store(layout, 0xFFFFFFFFu, bytes);
        Error(key, QStringLiteral("\"%1\" is too wide for %2 (at most %3)")
                       .arg(text, context, Grouped(can::FieldValue::Of(can::Load(layout, bytes), need))));
        return std::nullopt;
    }
    return exact;
}

} // namespace detail

using namespace detail;

Parsed FromJson(const QByteArray& text) {
    Parsed result;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (doc.isNull()) {
        const QByteArray head = text.left(parseError.offset);
        const qsizetype line = head.count('\n') + 1;
        const qsizetype column = parseError.offset - (head.lastIndexOf('\n') + 1) + 1;
        result.errors << QStringLiteral("not JSON: %1 at line %2, column %3")
                             .arg(parseError.errorString())
                             .arg(line)
                             .arg(column);
        return result;
    }
    if (!doc.isObject()) {
        result.errors << QStringLiteral("not a profile: the JSON text is not an object");
        return result;
    }
    const QJsonObject root = doc.object();
    Reader r;
    // The parsed document no longer shows repeated keys or how a number was spelled, so both come
    // from a second pass over the raw text.
    Scan scan = ScanJson(text);
    for (const QString& key : scan.duplicates)
        r.Error(key, QStringLiteral("given more than once; a key may appear only once"));
    // Must precede the version check and the Read calls, whose messages look number texts up
    // through Shown.
    r.given.numberTexts = std::move(scan.numbers);
    // A missing key yields an undefined value, which equals neither constant, so an absent format
    // or version is reported by the same tests as a wrong one.
    if (root.value(QStringLiteral("format")) != QJsonValue(kFormatName))
        r.Error(QStringLiteral("format"),
                QStringLiteral("expected \"%1\"; this is not a tolvar profile").arg(kFormatName));
    if (root.value(QStringLiteral("version")) != QJsonValue(kFormatVersion))
        r.Error(QStringLiteral("version"),
                QStringLiteral("expected %1, got %2")
                    .arg(kFormatVersion)
                    .arg(r.Shown(QStringLiteral("version"), root.value(QStringLiteral("version")))));

    std::optional<ModuleConfig> base = ModuleConfig{};
    const bool hasPayload = root.contains(QStringLiteral("payload"));
    if (hasPayload) {
        const QJsonValue p = root.value(QStringLiteral("payload"));
        QString why;
        // The text in `why` is added as it stands, without a key in front. An unusable payload
        // empties `base`, which stops the rules further down, but the sections are still checked
        // first.
        base = p.isString() ? ModuleConfig::FromPayloadHex(p.toString(), &why) : std::nullopt;
        if (!base)
            r.errors << (p.isString() ? why : QStringLiteral("payload: expected a string of hex bytes"));
    }

    const QStringList sections{QStringLiteral("conversion"), QStringLiteral("serial"), QStringLiteral("can")};
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString& name = it.key();
        if (name == u"format" || name == u"version" || name == u"payload")
            continue;
        if (!sections.contains(name)) {
            r.Error(name, QStringLiteral("unknown key (a profile has format, version, payload, conversion, "
                                         "serial and can)"));
            continue;
        }
        if (!it.value().isObject()) {
            r.Error(name, QStringLiteral("expected an object of settings"));
            continue;
        }
        const QJsonObject section = it.value().toObject();
        for (auto f = section.begin(); f != section.end(); ++f) {
            const QString key = name + u'.' + f.key();
            // This test is what meets Read's precondition.
            if (FindRule(key) != nullptr) {
                r.Read(key, f.value());
                continue;
            }
            QStringList known;
            for (const KeyRule& k : kKeys) {
                if (QLatin1String(k.key).startsWith(name + u'.'))
                    known << QString::fromLatin1(k.key).mid(name.size() + 1);
            }
            r.Error(key, QStringLiteral("unknown key (known: %1)").arg(known.join(QStringLiteral(", "))));
        }
    }
    // Has() also counts a value that was given but rejected, so a misspelled mode gets one
    // message, not a second one saying it is required. Filter codes are not listed because which
    // ones are needed depends on the filter; ApplyCan asks for them.
    if (!hasPayload) {
        // The template leaves these bytes to the pages; without a payload the profile must name them.
        for (const char* key : {"conversion.mode", "conversion.direction", "serial.baud", "serial.parity",
                                "can.frame_format", "can.filter", "can.tx_id"}) {
            if (!r.Has(key))
                r.Error(QLatin1String(key), QStringLiteral("required when the profile has no payload"));
        }
        if (!r.Has("can.btr") && !r.Has("can.bitrate"))
            r.Error(QStringLiteral("can.btr"),
                    QStringLiteral("required (or can.bitrate) when the profile has no payload"));
    }
    // Without a base there is nothing to compare fields with, so the rules are skipped and the
    // problems found so far are returned.
    if (!base) {
        result.errors = r.errors;
        return result;
    }
    // The rules compare with the untouched base and write to `out`, so a byte no field changes
    // keeps its payload value. They run even after earlier errors, to add their own to the same
    // report.
    ModuleConfig out = *base;
    ApplyConversion(r, *base, out);
    ApplySerial(r, *base, out);
    ApplyCan(r, *base, out);
    result.errors = r.errors;
    if (result.errors.isEmpty())
        result.config = out;
    return result;
}

} // namespace profile
