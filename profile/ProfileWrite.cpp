// Writing a profile: a configuration's named fields, as JSON and as text lines.
#include "ProfileParts.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace profile {

namespace detail {

// Gives the first `groups` bytes as two-digit uppercase hex with a space between them: two groups
// holding 0x01 and 0xAB become "01 AB", and zero groups give an empty string. The limit of 4 holds
// even if `groups` is larger.
QString Grouped(const can::FieldValue& value) {
    QString text;
    for (int i = 0; i < value.groups && i < 4; ++i) {
        if (i > 0)
            text += u' ';
        text += QStringLiteral("%1")
                    .arg(value.bytes[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0'))
                    .toUpper();
    }
    return text;
}

QString PairText(BYTE b0, BYTE b1) {
    return QString::asprintf("%02X %02X", b0, b1);
}

// Rounds to a whole number, halves away from zero, so the profile holds an integer rather than a
// long fraction.
qint64 RoundedBitRate(const BitTiming& t) {
    return std::llround(t.BitRate());
}

// Keeps two decimals: 81.256 becomes 8125.6, then 8126, then 81.26.
double RoundedSamplePoint(const BitTiming& t) {
    return std::round(t.SamplePoint() * 100.0) / 100.0;
}

} // namespace detail

// A JSON document holds an array or object at its top, so a lone value is wrapped in an array and
// the two brackets are cut off again: ["a"] leaves "a", with its quotes and escapes.
QByteArray JsonValueText(const QJsonValue& value) {
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

using namespace detail;

namespace {

// Lists whose entries are numbers in the profile; their names are those numbers.
int NumberOf(const Choice& c) {
    // A name that is not a plain integer would come out as 0, so use this only for lists whose
    // names are digits.
    return c.Name().toInt();
}

} // namespace

// The single source of fields for ToJson, ToText, Describe and Compare. Each key is
// "section.member", and the fields of one section must stay adjacent, because ToText opens a new
// section whenever the prefix changes.
QList<Field> Decode(const ModuleConfig& config) {
    QList<Field> f;
    const auto named = [&f](const QString& key, const ChoiceList& list, Selection s,
                            const QString& unit = {}) {
        // With nothing selected the field is left out altogether, so readers of the list must cope
        // with a missing key.
        if (s)
            f.append({key, list[*s].Name(), unit});
    };
    const auto numbered = [&f](const QString& key, const ChoiceList& list, Selection s,
                               const QString& unit = {}) {
        if (s)
            f.append({key, NumberOf(list[*s]), unit});
    };
    using namespace choices;
    const ConversionLoad cl = ConversionForm::Load(config);
    named(QStringLiteral("conversion.mode"), ConversionModes(), cl.mode);
    named(QStringLiteral("conversion.direction"), Directions(), cl.direction);
    f.append({QStringLiteral("conversion.forward_frame_info"), cl.forwardFrameInfo, {}});
    f.append({QStringLiteral("conversion.forward_can_id"), cl.forwardCanId, {}});
    numbered(QStringLiteral("conversion.id_offset"), IdOffsets(), cl.idOffset, QStringLiteral("bytes"));
    numbered(QStringLiteral("conversion.id_length"), IdLengths(), cl.idLength, QStringLiteral("bytes"));
    numbered(QStringLiteral("conversion.gap"), Gaps(), cl.gap, QStringLiteral("character times"));

    const SerialLoad sl = SerialForm::Load(config);
    numbered(QStringLiteral("serial.baud"), BaudRates(), sl.baudRate, QStringLiteral("bit/s"));
    named(QStringLiteral("serial.parity"), Parities(), sl.parity);
    numbered(QStringLiteral("serial.data_bits"), DataBits(), DataBits().IndexOfData(config.dataBits));
    numbered(QStringLiteral("serial.stop_bits"), StopBits(), StopBits().IndexOfData(config.stopBits));
    named(QStringLiteral("serial.flow_control"), FlowControls(),
          FlowControls().IndexOfData(config.flowControl));

    // The description of the timing travels as the unit: Describe prints it after the two bytes,
    // while the JSON writers ignore units.
    const BitTiming timing = DecodeBtr(config.btr0, config.btr1);
    f.append({QStringLiteral("can.btr"), PairText(config.btr0, config.btr1),
              QStringLiteral("(%1)").arg(timing.Describe())});
    f.append({QStringLiteral("can.bitrate"), RoundedBitRate(timing), QStringLiteral("bit/s")});
    f.append({QStringLiteral("can.sample_point"), RoundedSamplePoint(timing), QStringLiteral("%")});
    const CanLoad l = CanForm::Load(config, CanForm{});
    named(QStringLiteral("can.frame_format"), FrameFormats(), l.frameFormat);
    f.append({QStringLiteral("can.tx_id"), Grouped(l.txId), {}});
    named(QStringLiteral("can.filter"), FilterModes(), l.filterMode);
    // The filter mode decides which keys exist, so two configurations can differ in their keys as
    // well as their values.
    if (l.dual) {
        f.append({QStringLiteral("can.code1"), Grouped(l.code1), {}});
        f.append({QStringLiteral("can.code2"), Grouped(l.code2), {}});
        f.append({QStringLiteral("can.mask1"), Grouped(l.mask1), {}});
        f.append({QStringLiteral("can.mask2"), Grouped(l.mask2), {}});
    } else {
        f.append({QStringLiteral("can.code"), Grouped(l.code), {}});
        f.append({QStringLiteral("can.mask"), Grouped(l.mask), {}});
    }
    return f;
}

// QJsonObject sorts its keys, so the order of Decode is lost here. The content must match what
// ToText writes.
QJsonObject ToJson(const ModuleConfig& config) {
    QJsonObject root;
    root[QStringLiteral("format")] = kFormatName;
    root[QStringLiteral("version")] = kFormatVersion;
    root[QStringLiteral("payload")] = config.PayloadHex();
    // Sections are gathered first because a QJsonObject stored in another is a copy; each goes
    // into the root once it is complete.
    std::map<QString, QJsonObject> sections;
    for (const Field& field : Decode(config)) {
        const qsizetype dot = field.key.indexOf(u'.');
        sections[field.key.left(dot)][field.key.mid(dot + 1)] = field.value;
    }
    for (const auto& [name, object] : sections)
        root[name] = object;
    return root;
}

QByteArray ToText(const ModuleConfig& config) {
    // Written by hand to keep the fields in the order a person reads them.
    QByteArray out = "{\n";
    out += "  \"format\": " + JsonValueText(kFormatName) + ",\n";
    out += "  \"version\": " + QByteArray::number(kFormatVersion) + ",\n";
    // No comma here: the first section writes it.
    out += "  \"payload\": " + JsonValueText(config.PayloadHex());
    QString section;
    for (const Field& field : Decode(config)) {
        const qsizetype dot = field.key.indexOf(u'.');
        const QString name = field.key.left(dot);
        if (name != section) {
            // An empty `section` means the payload line comes before, which needs only its comma;
            // otherwise the previous section has to be closed first.
            out += section.isEmpty() ? ",\n" : "\n  },\n";
            out += "  \"" + name.toUtf8() + "\": {\n";
            section = name;
        } else {
            out += ",\n";
        }
        out += "    \"" + field.key.mid(dot + 1).toUtf8() + "\": " + JsonValueText(field.value);
    }
    // Closes the last section and the root. Decode adds some fields unconditionally, so a section
    // is open by now.
    out += "\n  }\n}\n";
    return out;
}

// Strings appear without quotes or escapes, for people to read; numbers and booleans look as they
// do in JSON.
QString ValueText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(JsonValueText(value));
}

QStringList Describe(const ModuleConfig& config) {
    QStringList lines;
    for (const Field& field : Decode(config)) {
        // Padding does not shorten a long key. "conversion.forward_frame_info" has 29 characters
        // and leaves one space; a key of 30 or more would touch its value.
        QString line = field.key.leftJustified(30) + ValueText(field.value);
        QString unit = field.unit;
        // "bit/s" ends in s without being a plural. A string value counts as 0 here, so its unit
        // stays whole.
        if (field.value.toDouble() == 1 && unit.endsWith(u's') && unit != u"bit/s")
            unit.chop(1); // "1 byte", "1 character time"
        if (!unit.isEmpty())
            line += u' ' + unit;
        lines << line;
    }
    lines << QStringLiteral("payload").leftJustified(30) + config.PayloadHex();
    return lines;
}

// The payload bytes decide whether there is a difference; the decoded fields only explain it. The
// result is empty exactly when the payloads are equal.
QList<Difference> Compare(const ModuleConfig& module, const ModuleConfig& wanted) {
    QList<Difference> diffs;
    if (module.ToPayload() == wanted.ToPayload())
        return diffs;
    const QList<Field> mine = Decode(module);
    const QList<Field> theirs = Decode(wanted);
    const auto find = [](const QList<Field>& fields, const QString& key) -> const Field* {
        for (const Field& f : fields) {
            if (f.key == key)
                return &f;
        }
        return nullptr;
    };
    const QString none = QStringLiteral("(none)");
    // Keys of the wanted configuration come first, in its order, then those only the module has.
    // If only the module has a dual filter, can.code shows "(none)" for the module, and can.code1
    // follows later with "(none)" for the wanted side.
    QStringList keys;
    for (const Field& f : theirs)
        keys << f.key;
    for (const Field& f : mine) {
        if (!keys.contains(f.key))
            keys << f.key;
    }
    for (const QString& key : keys) {
        const Field* a = find(mine, key);
        const Field* b = find(theirs, key);
        // A key missing on one side is a difference too.
        if (a != nullptr && b != nullptr && a->value == b->value)
            continue;
        diffs.append({key, a ? ValueText(a->value) : none, b ? ValueText(b->value) : none});
    }
    // The bytes differ but the fields look alike, for instance where neither side's value is in
    // its list; the raw payloads are then shown instead.
    if (diffs.isEmpty())
        diffs.append({QStringLiteral("payload"), module.PayloadHex(), wanted.PayloadHex()});
    return diffs;
}

} // namespace profile
