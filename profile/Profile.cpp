/*
 * Turns a module configuration into named fields and JSON text, and reads such a JSON profile back
 * into a configuration. Decode() produces the ordered field list that ToJson(), ToText(),
 * Describe() and Compare() share. In the other direction FromJson() starts from the payload's
 * bytes, or from a default configuration, and lets Reader check the keys against kKeys.
 * ApplyConversion(), ApplySerial() and ApplyCan() then carry the accepted values into a copy,
 * leaving bytes alone where the profile repeats what the payload already shows. Errors gather in
 * the Reader, and a configuration is handed out only when there are none.
 */
#include "Profile.h"

#include "BitTiming.h"
#include "CanRegisters.h"
#include "Choices.h"
#include "Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>
#include <map>

namespace profile {

namespace {

// "0123" -> "01 23": the hex field's form of a register value.
QString Grouped(const QString& digits) {
    // The space goes in front of each pair but the first, so the text never ends in one. Empty
    // input gives empty text, and an odd last digit stands alone.
    QString text;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        if (i > 0)
            text += u' ';
        text += digits.mid(i, 2);
    }
    return text;
}

// A field value in the hex field's form: "01 23".
QString Grouped(const can::FieldValue& value) {
    // Zero groups give empty text, and a count above four is cut to four. The digits are upper
    // case because ApplyCan() compares this text with profile text that Reader::Read() has
    // upper-cased.
    QString digits;
    for (int i = 0; i < value.groups && i < 4; ++i)
        digits += QStringLiteral("%1").arg(value.bytes[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0')).toUpper();
    return Grouped(digits);
}

// Gives the same form as Grouped(): 0x03 and 0x1C become "03 1C".
QString PairText(BYTE b0, BYTE b1) {
    return QString::asprintf("%02X %02X", b0, b1);
}

// Whole bit/s, used both when writing a profile and when checking one, so that a written rate
// compares equal when it is read back.
qint64 RoundedBitRate(const BitTiming& t) {
    return std::llround(t.BitRate());
}

// Keeps two decimals: 66.6667 becomes 66.67. ApplyCan() rounds the same way before it compares.
double RoundedSamplePoint(const BitTiming& t) {
    return std::round(t.SamplePoint() * 100.0) / 100.0;
}

// Lists whose entries are numbers in the profile; their names are those numbers.
int NumberOf(const Choice& c) {
    // toInt() gives 0 for a name that is not a number, so a list used here needs purely numeric
    // names.
    return c.Name().toInt();
}

} // namespace

// The order of the appends is the order people see in ToText() and Describe(). Fields of one
// section must stay together, because ToText() opens a new object whenever the section name
// changes. A new key also needs an entry in kKeys, or FromJson() will reject the profiles written
// here.
QList<Field> Decode(const ModuleConfig& config) {
    QList<Field> f;
    // An empty selection leaves the field out instead of inventing a value. The byte is not lost
    // to a profile, since ToJson() and ToText() write the whole payload too.
    const auto named = [&f](const QString& key, const ChoiceList& list, Selection s,
                            const QString& unit = {}) {
        if (s)
            f.append({key, list[*s].Name(), unit});
    };
    // Like named(), but the value becomes a JSON number, which Reader later expects for keys of
    // Kind::Number.
    const auto numbered = [&f](const QString& key, const ChoiceList& list, Selection s,
                               const QString& unit = {}) {
        if (s)
            f.append({key, NumberOf(list[*s]), unit});
    };
    using namespace choices;
    const ConversionLoad cl = ConversionSettings::Load(config);
    named(QStringLiteral("conversion.mode"), ConversionModes(), cl.mode);
    named(QStringLiteral("conversion.direction"), Directions(), cl.direction);
    f.append({QStringLiteral("conversion.forward_frame_info"), cl.forwardFrameInfo, {}});
    f.append({QStringLiteral("conversion.forward_can_id"), cl.forwardCanId, {}});
    numbered(QStringLiteral("conversion.id_offset"), IdOffsets(), cl.idOffset, QStringLiteral("bytes"));
    numbered(QStringLiteral("conversion.id_length"), IdLengths(), cl.idLength, QStringLiteral("bytes"));
    numbered(QStringLiteral("conversion.gap"), Gaps(), cl.gap, QStringLiteral("character times"));

    const SerialLoad sl = SerialSettings::Load(config);
    numbered(QStringLiteral("serial.baud"), BaudRates(), sl.baudRate, QStringLiteral("bit/s"));
    named(QStringLiteral("serial.parity"), Parities(), sl.parity);
    // These three settings are looked up straight from their bytes, as ApplySerial() also writes
    // them straight from the list.
    numbered(QStringLiteral("serial.data_bits"), DataBits(), DataBits().IndexOfData(config.dataBits));
    numbered(QStringLiteral("serial.stop_bits"), StopBits(), StopBits().IndexOfData(config.stopBits));
    named(QStringLiteral("serial.flow_control"), FlowControls(),
          FlowControls().IndexOfData(config.flowControl));

    const BitTiming timing = DecodeBtr(config.btr0, config.btr1);
    // The unit slot carries the timing's description in parentheses. Describe() prints it after
    // the value, while the JSON writers ignore units.
    f.append({QStringLiteral("can.btr"), PairText(config.btr0, config.btr1),
              QStringLiteral("(%1)").arg(timing.Describe())});
    // Rate and sample point are derived from the two BTR bytes and add no information. On reading
    // they serve as a cross-check when can.btr is given too.
    f.append({QStringLiteral("can.bitrate"), RoundedBitRate(timing), QStringLiteral("bit/s")});
    f.append({QStringLiteral("can.sample_point"), RoundedSamplePoint(timing), QStringLiteral("%")});
    const CanLoad l = CanSettings::Load(config, CanSettings{});
    named(QStringLiteral("can.frame_format"), FrameFormats(), l.frameFormat);
    f.append({QStringLiteral("can.tx_id"), Grouped(l.txId), {}});
    named(QStringLiteral("can.filter"), FilterModes(), l.filterMode);
    // Only the fields of the active filter mode are listed, because both modes use the same code
    // and mask bytes. ApplyCan() refuses a profile that names fields of the other mode.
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

QJsonObject ToJson(const ModuleConfig& config) {
    QJsonObject root;
    root[QStringLiteral("format")] = kFormatName;
    root[QStringLiteral("version")] = kFormatVersion;
    root[QStringLiteral("payload")] = config.PayloadHex();
    // Sections are built up here first, because an object nested in a QJsonObject cannot be edited
    // in place; it has to be assigned whole.
    std::map<QString, QJsonObject> sections;
    for (const Field& field : Decode(config)) {
        // Splits at the first dot: "can.tx_id" goes into section "can" under the name "tx_id".
        const qsizetype dot = field.key.indexOf(u'.');
        sections[field.key.left(dot)][field.key.mid(dot + 1)] = field.value;
    }
    for (const auto& [name, object] : sections)
        root[name] = object;
    return root;
}

namespace {
QByteArray JsonValueText(const QJsonValue& value) {
    // A QJsonDocument takes only an array or object at the top, so the value is wrapped in an
    // array and the brackets are cut off again: ["dual"] leaves "dual" with its quotes. Escaping
    // is thus left to Qt.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}
} // namespace

QByteArray ToText(const ModuleConfig& config) {
    // Written by hand to keep the fields in the order a person reads them.
    QByteArray out = "{\n";
    out += "  \"format\": " + JsonValueText(kFormatName) + ",\n";
    out += "  \"version\": " + QByteArray::number(kFormatVersion) + ",\n";
    // No comma or line end here: the first section adds them when it opens.
    out += "  \"payload\": " + JsonValueText(config.PayloadHex());
    QString section;
    for (const Field& field : Decode(config)) {
        const qsizetype dot = field.key.indexOf(u'.');
        const QString name = field.key.left(dot);
        if (name != section) {
            // The first section only has to end the payload line. A later one must also close the
            // object before it.
            out += section.isEmpty() ? ",\n" : "\n  },\n";
            out += "  \"" + name.toUtf8() + "\": {\n";
            section = name;
        } else {
            out += ",\n";
        }
        out += "    \"" + field.key.mid(dot + 1).toUtf8() + "\": " + JsonValueText(field.value);
    }
    // Closes the last section and the root. This relies on Decode() returning at least one field,
    // which holds because it appends the forward flags and the CAN timing unconditionally.
    out += "\n  }\n}\n";
    return out;
}

// Strings come out bare for people to read, unlike in Quoted(), which keeps the JSON quotes. Other
// values use their JSON text, such as true or 250000.
QString ValueText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(JsonValueText(value));
}

QStringList Describe(const ModuleConfig& config) {
    QStringList lines;
    for (const Field& field : Decode(config)) {
        // The longest key, conversion.forward_frame_info, has 29 characters, so 30 columns still
        // leave a space before the value. A longer key would run into it.
        QString line = field.key.leftJustified(30) + ValueText(field.value);
        if (!field.unit.isEmpty())
            line += u' ' + field.unit;
        lines << line;
    }
    // The raw bytes close the listing, so that values no field could show are still visible.
    lines << QStringLiteral("payload").leftJustified(30) + config.PayloadHex();
    return lines;
}

QList<Difference> Compare(const ModuleConfig& module, const ModuleConfig& wanted) {
    QList<Difference> diffs;
    // Equality is decided on the payload, not on the fields, since two payloads can differ in bits
    // that Decode() does not show.
    if (module.ToPayload() == wanted.ToPayload())
        return diffs;
    const QList<Field> mine = Decode(module);
    const QList<Field> theirs = Decode(wanted);
    // Returns a pointer into the list it was given, or null when the key is missing. The pointers
    // hold only while both lists stay unchanged.
    const auto find = [](const QList<Field>& fields, const QString& key) -> const Field* {
        for (const Field& f : fields) {
            if (f.key == key)
                return &f;
        }
        return nullptr;
    };
    const QString none = QStringLiteral("(none)");
    // Keys follow the wanted configuration's order, then come those only the module has. With a
    // single filter in the module and dual wanted, can.code1 is listed before can.code.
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
        // A field that only one side has counts as a difference and shows "(none)" for the other
        // side.
        if (a != nullptr && b != nullptr && a->value == b->value)
            continue;
        diffs.append({key, a ? ValueText(a->value) : none, b ? ValueText(b->value) : none});
    }
    // The payloads differ but no field does, for instance in a forward flag bit other than the two
    // decoded ones. Reporting the raw bytes keeps an empty result reserved for equal payloads.
    if (diffs.isEmpty())
        diffs.append({QStringLiteral("payload"), module.PayloadHex(), wanted.PayloadHex()});
    return diffs;
}

// ---- Reading a profile ----

namespace {

// Decides which JSON type a key accepts and which map in Given receives it. Name and Number are
// also looked up in a choice list; the others are checked for form alone.
enum class Kind { Name, Number, Bool, Hex, Integer, Real };

// The list is a function that Reader::Read() calls when it meets the key. It may be null only for
// kinds other than Name and Number, because those two call it unconditionally.
struct KeyRule {
    const char* key;
    Kind kind;
    ChoiceList (*list)();
};

// Must cover the keys that Decode() writes, each with the matching kind. The order here is also
// the order of the known keys named in an error message.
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

// Keeps the JSON form in error messages, so that the string "8" and the number 8 can be told
// apart.
QString Quoted(const QJsonValue& v) {
    return QString::fromUtf8(JsonValueText(v));
}

// What the profile gave, checked for type and list membership.
struct Given {
    // May hold an empty selection for a value that was refused. Sel() returns the same empty
    // result for that as for an absent key.
    std::map<QString, Selection> selections;
    std::map<QString, bool> bools;
    std::map<QString, QString> hex;
    std::map<QString, qint64> integers;
    std::map<QString, double> reals;
    // Lists the keys that were read, including those whose value was refused. This lets Has() tell
    // a missing key from a bad one that already has its error.
    QStringList present;
};

// Collects errors instead of stopping at the first, so one attempt reports as many problems as
// possible. Later steps take their values from given through the small lookup methods and treat an
// empty result as "not usable".
class Reader {
public:
    QStringList errors;
    Given given;

    void Error(const QString& key, const QString& what) { errors << key + QStringLiteral(": ") + what; }

    void Read(const QString& key, const KeyRule& rule, const QJsonValue& v) {
        // Recorded before the value is checked, so a refused value is not reported a second time
        // as a missing one.
        given.present << key;
        switch (rule.kind) {
        case Kind::Name: {
            const ChoiceList list = rule.list();
            const Selection s = v.isString() ? list.IndexOfName(v.toString()) : std::nullopt;
            if (!s)
                Error(key, QStringLiteral("%1 is not one of %2").arg(Quoted(v), list.Names()));
            given.selections[key] = s;
            break;
        }
        case Kind::Number: {
            const ChoiceList list = rule.list();
            // Fractions and non-numbers stop here, because toInteger() would turn them into its
            // default of 0 and the message would then name the wrong value.
            if (!IsWhole(v)) {
                Error(key, QStringLiteral("expected a whole number, got %1").arg(Quoted(v)));
                break;
            }
            const qint64 n = v.toInteger();
            // The list's names are numbers, so the lookup goes through decimal text: 9600 is
            // searched as "9600".
            const Selection s = list.IndexOfName(QString::number(n));
            if (!s)
                Error(key, QStringLiteral("%1 is not one of %2").arg(n).arg(list.Names()));
            given.selections[key] = s;
            break;
        }
        case Kind::Bool:
            if (!v.isBool())
                Error(key, QStringLiteral("expected true or false, got %1").arg(Quoted(v)));
            else
                given.bools[key] = v.toBool();
            break;
        case Kind::Hex: {
            // Pairs of digits with single spaces between them. Register() depends on this form
            // when it counts bytes by counting spaces.
            static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}( [0-9A-Fa-f]{2})*$"));
            if (!v.isString() || !form.match(v.toString()).hasMatch())
                Error(key, QStringLiteral("%1 is not hex bytes written like \"01 23\"").arg(Quoted(v)));
            else
                given.hex[key] = v.toString().toUpper();
            break;
        }
        // Checked for form only. Whether the rate is acceptable depends on can.btr, so ApplyCan()
        // judges it once all keys are read.
        case Kind::Integer:
            if (!IsWhole(v))
                Error(key, QStringLiteral("expected a whole number of bit/s, got %1").arg(Quoted(v)));
            else
                given.integers[key] = v.toInteger();
            break;
        case Kind::Real:
            if (!v.isDouble())
                Error(key, QStringLiteral("expected a number in per cent, got %1").arg(Quoted(v)));
            else
                given.reals[key] = v.toDouble();
            break;
        }
    }

    // JSON has a single number type, so 9600.0 passes as whole while 87.5 does not.
    static bool IsWhole(const QJsonValue& v) {
        return v.isDouble() && v.toDouble() == std::floor(v.toDouble());
    }

    bool Has(const char* key) const { return given.present.contains(QLatin1String(key)); }
    // Empty both for an absent key and for a malformed value; callers use Has() to separate the
    // two.
    std::optional<QString> Hex(const char* key) const {
        const auto it = given.hex.find(QLatin1String(key));
        return it == given.hex.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    Selection Sel(const char* key) const {
        const auto it = given.selections.find(QLatin1String(key));
        return it == given.selections.end() ? std::nullopt : it->second;
    }
    std::optional<bool> Bool(const char* key) const {
        const auto it = given.bools.find(QLatin1String(key));
        return it == given.bools.end() ? std::nullopt : std::optional<bool>(it->second);
    }

    // A register field's value: the right number of bytes for its layout, and no bits the layout
    // cannot carry. `context` names what decides the byte count.
    std::optional<std::uint32_t> Register(const QString& key, const QString& text, can::Layout layout,
                                          const QString& context) {
        const int need = can::ByteCount(layout);
        // One more than the number of spaces: "01 23" has one space and two bytes. The text must
        // already have passed the pattern in Read().
        const int have = static_cast<int>(text.count(u' ')) + 1;
        if (have != need) {
            Error(
                key,
                QStringLiteral("\"%1\" has %2 bytes; %3 take %4").arg(text).arg(have).arg(context).arg(need));
            return std::nullopt;
        }
        const std::optional<std::uint32_t> value = can::ReadField(text, need);
        if (!value)
            return std::nullopt;
        // Tests the width by a round trip: the value is stored in the layout and loaded back, and
        // bits the layout has no room for make the two differ. In a layout of 11 bits, 0x0800
        // would not survive.
        BYTE bytes[4] = {};
        can::Store(layout, *value, bytes);
        if (can::Load(layout, bytes) != *value) {
            // Storing all ones and loading them back yields the largest value the layout can hold,
            // which the message then quotes.
            can::Store(layout, 0xFFFFFFFFu, bytes);
            Error(key, QStringLiteral("\"%1\" is too wide for %2 (at most %3)")
                           .arg(text, context, Grouped(can::FieldValue::Of(can::Load(layout, bytes), need))));
            return std::nullopt;
        }
        return value;
    }
};

void ApplyConversion(Reader& r, const ModuleConfig& base, ModuleConfig& out) {
    // What the payload shows is the yardstick: a key that repeats it is no edit. The form is
    // stored into a scratch copy, and only the edited bytes move on to out, so a byte that no list
    // entry matches survives unless the profile names its key.
    const ConversionLoad shown = ConversionSettings::Load(base);
    ConversionSettings s;
    s.enabled = ConversionEnables{true, true, true, true, true}; // the profile names every byte
    // Profile first, then payload, then entry 0. The last merely completes the form for Store();
    // it never reaches out, because edited() is false for a key that was not given.
    const auto pick = [](Selection given, Selection shownSel) {
        return given ? given : shownSel ? shownSel : 0;
    };
    s.mode = pick(r.Sel("conversion.mode"), shown.mode);
    s.direction = pick(r.Sel("conversion.direction"), shown.direction);
    s.idOffset = pick(r.Sel("conversion.id_offset"), shown.idOffset);
    s.idLength = pick(r.Sel("conversion.id_length"), shown.idLength);
    s.gap = pick(r.Sel("conversion.gap"), shown.gap);
    s.forwardFrameInfo = r.Bool("conversion.forward_frame_info").value_or(shown.forwardFrameInfo);
    s.forwardCanId = r.Bool("conversion.forward_can_id").value_or(shown.forwardCanId);
    ModuleConfig stored = base;
    s.Store(stored);

    // True only when the key was given, accepted and differs from the payload. If the payload's
    // byte matched no entry, shownSel is empty and a given value counts as an edit.
    const auto edited = [&r](const char* key, Selection shownSel) {
        const Selection g = r.Sel(key);
        return g && g != shownSel;
    };
    if (edited("conversion.mode", shown.mode))
        out.conversionMode = stored.conversionMode;
    if (edited("conversion.direction", shown.direction))
        out.direction = stored.direction;
    if (edited("conversion.id_offset", shown.idOffset))
        out.idOffset = stored.idOffset;
    if (edited("conversion.id_length", shown.idLength))
        out.idLength = stored.idLength;
    if (edited("conversion.gap", shown.gap))
        out.gap = stored.gap;
    // Each flag is one bit; the byte's other bits stay as the payload has them.
    const auto flag = [&](const char* key, bool shownFlag, BYTE bit) {
        const std::optional<bool> g = r.Bool(key);
        // With bit 0x10, flags of 0x83 and a stored 0x10, the result is 0x93. The second call
        // works on the flags the first one left, so both edits survive.
        if (g && *g != shownFlag)
            out.forwardFlags = static_cast<BYTE>((out.forwardFlags & ~bit) | (stored.forwardFlags & bit));
    };
    flag("conversion.forward_frame_info", shown.forwardFrameInfo, kForwardFrameInfo);
    flag("conversion.forward_can_id", shown.forwardCanId, kForwardCanId);
}

// Works like ApplyConversion(): fill a form, store it into a scratch copy, and carry over only
// what the profile changed. It reports no errors itself, since Read() has already checked these
// keys.
void ApplySerial(Reader& r, const ModuleConfig& base, ModuleConfig& out) {
    const SerialLoad shown = SerialSettings::Load(base);
    SerialSettings s;
    const Selection baud = r.Sel("serial.baud");
    const Selection parity = r.Sel("serial.parity");
    // Entry 0 only completes the form when neither the profile nor the payload yields a choice.
    // The byte is copied below only for a given key.
    s.baudRate = baud ? baud : shown.baudRate ? shown.baudRate : 0;
    s.parity = parity ? parity : shown.parity ? shown.parity : 0;
    ModuleConfig stored = base;
    s.Store(stored);
    if (baud && baud != shown.baudRate)
        out.baudCode = stored.baudCode;
    if (parity && parity != shown.parity)
        out.parity = stored.parity;
    // Shown, never edited by the window: a list of one, which a profile can only restore.
    const auto fixed = [&r](const char* key, const ChoiceList& list, BYTE& byte) {
        // Writes the entry's byte directly, without Store(). A key that is absent or was refused
        // leaves the byte as it is.
        if (const Selection sel = r.Sel(key))
            byte = static_cast<BYTE>(list[*sel].data);
    };
    fixed("serial.data_bits", choices::DataBits(), out.dataBits);
    fixed("serial.stop_bits", choices::StopBits(), out.stopBits);
    fixed("serial.flow_control", choices::FlowControls(), out.flowControl);
}

// Settles the bit timing first, then frame format and filter mode, because these decide how wide
// the register fields are. After that each register text is checked, and only an error-free form
// is stored and copied into out.
void ApplyCan(Reader& r, const ModuleConfig& base, ModuleConfig& out) {
    using namespace choices;
    const CanLoad shown = CanSettings::Load(base, CanSettings{});
    const ChoiceList rates = CanBitRates();

    // Bit timing: can.btr, or the listed rate can.bitrate names; the decoded values must agree.
    BYTE b0 = base.btr0;
    BYTE b1 = base.btr1;
    const auto bitrate = r.given.integers.find(QStringLiteral("can.bitrate"));
    const auto samplePoint = r.given.reals.find(QStringLiteral("can.sample_point"));
    const bool hasRate = bitrate != r.given.integers.end();
    const bool hasPoint = samplePoint != r.given.reals.end();
    // Turns false when the profile's timing could not be resolved. The agreement checks are then
    // skipped, so one mistake does not raise a second, misleading error.
    bool timingKnown = true;
    if (const auto btr = r.Hex("can.btr")) {
        const auto value =
            r.Register(QStringLiteral("can.btr"), *btr, can::Layout::Plain16, QStringLiteral("BTR0 BTR1"));
        timingKnown = value.has_value();
        if (value) {
            // The first byte of the text is BTR0: "03 1C" reads as 0x031C and splits into 0x03 and
            // 0x1C.
            b0 = static_cast<BYTE>(*value >> 8);
            b1 = static_cast<BYTE>(*value);
        }
    } else if (r.Has("can.btr")) {
        // The key is there but malformed, and Read() has reported it. The rate is not used in its
        // place.
        timingKnown = false;
    } else if (hasRate) {
        // Without can.btr, a listed rate (and sample point, if given) chooses the pair.
        QStringList listed;
        bool found = false;
        for (const Choice& c : rates.Items()) {
            // The custom entry stands for "any other pair" and has no rate of its own to compare.
            if (c.data == kCustomBitRate)
                continue;
            const BitTiming t = DecodeBtr(static_cast<BYTE>(c.data >> 8), static_cast<BYTE>(c.data));
            listed << QString::number(RoundedBitRate(t));
            // The first matching entry wins, yet the loop runs on so that listed is complete for
            // the message. The sample point must equal the rounded value exactly here: 66.67
            // matches, 66.7 does not.
            if (!found && RoundedBitRate(t) == bitrate->second &&
                (!hasPoint || RoundedSamplePoint(t) == samplePoint->second)) {
                b0 = static_cast<BYTE>(c.data >> 8);
                b1 = static_cast<BYTE>(c.data);
                found = true;
            }
        }
        if (!found) {
            r.Error(QStringLiteral("can.bitrate"),
                    QStringLiteral("%1 is not one of the listed rates %2; give can.btr for another")
                        .arg(bitrate->second)
                        .arg(listed.join(QStringLiteral(", "))));
            timingKnown = false;
        }
    }
    if (timingKnown) {
        // Also covers a rate or sample point given without can.btr, which is then compared with
        // the pair just chosen or the payload's own. For a rate found in the list the check holds
        // by construction.
        const BitTiming t = DecodeBtr(b0, b1);
        if (hasRate && RoundedBitRate(t) != bitrate->second)
            r.Error(QStringLiteral("can.bitrate"),
                    QStringLiteral("%1 disagrees with can.btr \"%2\", which gives %3 bit/s")
                        .arg(bitrate->second)
                        .arg(PairText(b0, b1))
                        .arg(RoundedBitRate(t)));
        // The tolerance is half of the last decimal kept: against 87.5, a value of 87.504 passes
        // and 87.51 is refused.
        if (hasPoint && std::abs(RoundedSamplePoint(t) - samplePoint->second) > 0.005)
            r.Error(QStringLiteral("can.sample_point"),
                    QStringLiteral("%1 disagrees with can.btr \"%2\", which gives %3 %")
                        .arg(samplePoint->second)
                        .arg(PairText(b0, b1))
                        .arg(RoundedSamplePoint(t)));
    }

    const Selection formatGiven = r.Sel("can.frame_format");
    const Selection filterGiven = r.Sel("can.filter");
    // Both selections end with a value, entry 0 at worst, so they can be dereferenced below. The
    // edited flags look at the given value alone and stay false for such a fallback.
    const Selection format = formatGiven ? formatGiven : shown.frameFormat ? shown.frameFormat : 0;
    const Selection filter = filterGiven ? filterGiven : shown.filterMode ? shown.filterMode : 0;
    const bool formatEdited = formatGiven && formatGiven != shown.frameFormat;
    const bool filterEdited = filterGiven && filterGiven != shown.filterMode;
    const bool extended = FrameFormats()[*format].data == can::kExtendedFrame;
    const bool dual = FilterModes()[*filter].data == can::kDualFilter;
    const QString frames = extended ? QStringLiteral("extended frames") : QStringLiteral("standard frames");

    // A field's text: the profile's, else what the payload shows when it shows that field.
    const QString filterName = FilterModes()[*filter].Name();
    const auto text = [&r, &filterName](const char* key, const can::FieldValue& shownText, bool shownHere,
                                        const QString& fallback = {}) -> std::optional<QString> {
        if (const auto h = r.Hex(key))
            return h;
        if (r.Has(key))
            return std::nullopt; // already reported
        // Not true when the payload uses the other filter mode, since its bytes then mean
        // something else and cannot fill this field.
        if (shownHere)
            return Grouped(shownText);
        // Only the masks pass a fallback. When a profile switches a single-filter payload to dual,
        // can.mask1 may be left out and becomes "00 00", but can.code1 is required.
        if (!fallback.isEmpty())
            return fallback;
        r.Error(QLatin1String(key), QStringLiteral("required with can.filter %1").arg(filterName));
        return std::nullopt;
    };
    // Fields of the other filter mode are reported instead of ignored, so a profile cannot appear
    // to set something that has no effect.
    const auto misplaced = [&r](std::initializer_list<const char*> keys, const QString& why) {
        for (const char* key : keys) {
            if (r.Has(key))
                r.Error(QLatin1String(key), why);
        }
    };

    CanSettings s;
    // The pair settled above goes in as a custom rate, even when a listed entry has the same pair.
    s.bitRate = rates.IndexOfData(kCustomBitRate);
    s.btr = can::FieldValue::Of(static_cast<std::uint32_t>(b0 << 8 | b1), 2);
    s.frameFormat = format;
    s.filterMode = filter;
    s.txIdBytes = s.codeBytes = s.maskBytes = extended ? 4 : 2;
    const can::Layout idLayout = can::IdLayout(extended, false);
    bool ok = true;
    // Checks one register text and puts its groups into the form. A failure clears ok but returns
    // 0 and carries on, so the remaining registers are still checked and reported. Callers use the
    // returned number only to see whether a mask is zero.
    const auto reg = [&](const char* key, const std::optional<QString>& t, can::Layout layout,
                         const QString& context, can::FieldValue& into) -> std::uint32_t {
        if (!t) {
            ok = false;
            return 0;
        }
        const auto v = r.Register(QLatin1String(key), *t, layout, context);
        ok = ok && v.has_value();
        into = can::ReadGroups(*t);
        return v.value_or(0);
    };
    // The transmit identifier belongs to both filter modes, so the payload's own text can always
    // stand in.
    const auto txText = text("can.tx_id", shown.txId, true);
    reg("can.tx_id", txText, idLayout, frames, s.txId);
    if (!dual) {
        misplaced({"can.code1", "can.code2", "can.mask1", "can.mask2"},
                  QStringLiteral("only with can.filter dual; a single filter takes can.code and can.mask"));
        // The default mask needs as many bytes as the frame format's identifier, or Register()
        // would refuse it for its length.
        const QString zeros = extended ? QStringLiteral("00 00 00 00") : QStringLiteral("00 00");
        reg("can.code", text("can.code", shown.code, !shown.dual), idLayout, frames, s.code);
        // A mask of zero leaves customMask off; any set bit turns it on.
        s.customMask =
            reg("can.mask", text("can.mask", shown.mask, !shown.dual, zeros), idLayout, frames, s.mask) != 0;
    } else {
        misplaced({"can.code", "can.mask"},
                  QStringLiteral("only with can.filter single; dual filters take can.code1, can.code2, "
                                 "can.mask1 and can.mask2"));
        const can::Layout dualLayout = can::DualLayout(extended, false);
        const QString context = QStringLiteral("dual filters with ") + frames;
        const QString zeros = QStringLiteral("00 00");
        reg("can.code1", text("can.code1", shown.code1, shown.dual), dualLayout, context, s.code1);
        reg("can.code2", text("can.code2", shown.code2, shown.dual), dualLayout, context, s.code2);
        // Both masks are read before they are combined, because joining the calls with || would
        // leave the second unchecked when the first is not zero. One nonzero mask is enough to set
        // customMask for the pair.
        const std::uint32_t m1 =
            reg("can.mask1", text("can.mask1", shown.mask1, shown.dual, zeros), dualLayout, context, s.mask1);
        const std::uint32_t m2 =
            reg("can.mask2", text("can.mask2", shown.mask2, shown.dual, zeros), dualLayout, context, s.mask2);
        s.customMask = m1 != 0 || m2 != 0;
    }
    // Errors from any section count here, not just CAN ones. Leaving out half done does no harm,
    // because FromJson() drops it when errors exist.
    if (!ok || !timingKnown || !r.errors.isEmpty())
        return;

    ModuleConfig stored = base;
    // The form's own rules have the last word: values that passed each check above can still be
    // refused here, and the reason is reported under "can".
    if (const Refusal refusal = s.Store(stored)) {
        r.Error(QStringLiteral("can"), QStringLiteral("refused (%1)").arg(refusal.Text()));
        return;
    }
    const bool layoutEdited = formatEdited || filterEdited;
    // Both texts are upper-case hex in pairs, so comparing strings compares values. A given field
    // that the payload does not show in this mode counts as edited.
    const auto editedText = [&r](const char* key, const can::FieldValue& shownText, bool shownHere) {
        const auto h = r.Hex(key);
        return h && (!shownHere || *h != Grouped(shownText));
    };
    // Copied without an edit test, because the pair started from the payload's bytes and changes
    // only when the profile chose another.
    out.btr0 = stored.btr0;
    out.btr1 = stored.btr1;
    if (formatEdited)
        out.frameFormat = stored.frameFormat;
    if (filterEdited)
        out.filterMode = stored.filterMode;
    // A new frame format changes how the identifier is laid out in its bytes, so they are
    // rewritten even when its text stays the same.
    if (formatEdited || editedText("can.tx_id", shown.txId, true))
        out.txId = stored.txId;
    // Copies count bytes from position first to the same position: 2 and 2 move the third and
    // fourth bytes, the second filter's half.
    const auto copy = [](std::array<BYTE, 4>& to, const std::array<BYTE, 4>& from, int first, int count) {
        std::copy_n(from.begin() + first, count, to.begin() + first);
    };
    if (!dual) {
        // A change of format or filter mode gives these bytes a new layout, so code and mask are
        // both rewritten. Otherwise an untouched field keeps the payload's exact bytes.
        if (layoutEdited || editedText("can.code", shown.code, !shown.dual))
            out.acr = stored.acr;
        if (layoutEdited || editedText("can.mask", shown.mask, !shown.dual))
            out.amr = stored.amr;
    } else {
        // The two filters are separate halves: an edit of one leaves the other's bytes alone.
        if (layoutEdited || editedText("can.code1", shown.code1, shown.dual))
            copy(out.acr, stored.acr, 0, 2);
        if (layoutEdited || editedText("can.code2", shown.code2, shown.dual))
            copy(out.acr, stored.acr, 2, 2);
        if (layoutEdited || editedText("can.mask1", shown.mask1, shown.dual))
            copy(out.amr, stored.amr, 0, 2);
        if (layoutEdited || editedText("can.mask2", shown.mask2, shown.dual))
            copy(out.amr, stored.amr, 2, 2);
    }
}

} // namespace

// Gives either a configuration or a list of errors. Text that is not a JSON object ends the
// reading at once; later problems are collected, so the result can name several.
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
    // A missing key yields an undefined value, which also differs from the expected one, so
    // absence and mismatch share this error.
    if (root.value(QStringLiteral("format")) != QJsonValue(kFormatName))
        r.Error(QStringLiteral("format"),
                QStringLiteral("expected \"%1\"; this is not a tolvar profile").arg(kFormatName));
    if (root.value(QStringLiteral("version")) != QJsonValue(kFormatVersion))
        r.Error(QStringLiteral("version"), QStringLiteral("expected %1, got %2")
                                               .arg(kFormatVersion)
                                               .arg(Quoted(root.value(QStringLiteral("version")))));

    std::optional<ModuleConfig> base = ModuleConfig{};
    const bool hasPayload = root.contains(QStringLiteral("payload"));
    if (hasPayload) {
        const QJsonValue p = root.value(QStringLiteral("payload"));
        QString why;
        // An unreadable payload leaves base empty. The keys are still read below, so their errors
        // appear together with this one.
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
            const KeyRule* rule = nullptr;
            QStringList known;
            // Runs through the whole table even after a match, because known gathers the section's
            // keys for the message: for an unknown key in "serial" it lists baud, parity and the
            // rest.
            for (const KeyRule& k : kKeys) {
                if (QLatin1String(k.key) == key)
                    rule = &k;
                if (QLatin1String(k.key).startsWith(name + u'.'))
                    known << QString::fromLatin1(k.key).mid(name.size() + 1);
            }
            if (rule == nullptr)
                r.Error(key, QStringLiteral("unknown key (known: %1)").arg(known.join(QStringLiteral(", "))));
            else
                r.Read(key, *rule, f.value());
        }
    }
    if (!hasPayload) {
        // The template leaves these bytes to the pages; without a payload the profile must name them.
        for (const char* key : {"conversion.mode", "conversion.direction", "serial.baud", "serial.parity",
                                "can.frame_format", "can.filter", "can.tx_id"}) {
            // Has() is also true for a value that was refused, so a bad value is not called
            // missing as well.
            if (!r.Has(key))
                r.Error(QLatin1String(key), QStringLiteral("required when the profile has no payload"));
        }
        if (!r.Has("can.btr") && !r.Has("can.bitrate"))
            r.Error(QStringLiteral("can.btr"),
                    QStringLiteral("required (or can.bitrate) when the profile has no payload"));
    }
    // Without base bytes there is nothing to compare the settings with or to store them into, so
    // the key errors found so far are the whole answer.
    if (!base) {
        result.errors = r.errors;
        return result;
    }
    // The base stays unchanged while out collects the edits, so each step compares with what the
    // payload showed and not with an earlier step's result.
    ModuleConfig out = *base;
    ApplyConversion(r, *base, out);
    ApplySerial(r, *base, out);
    ApplyCan(r, *base, out);
    result.errors = r.errors;
    // One error anywhere leaves config unset, so a partly applied profile never gets out.
    if (result.errors.isEmpty())
        result.config = out;
    return result;
}

} // namespace profile
