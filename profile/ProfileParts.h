// Shared by the codec's writer, reader and rules; not part of the library's interface.
#pragma once

#include "BitTiming.h"
#include "CanRegisters.h"
#include "Choices.h"
#include "FormRules.h"
#include "Profile.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

namespace profile::detail {

// A field value in the hex field's form: "01 23".
QString Grouped(const can::FieldValue& value);
QString PairText(BYTE b0, BYTE b1);
qint64 RoundedBitRate(const BitTiming& t);
double RoundedSamplePoint(const BitTiming& t);

// A hex field as the profile wrote it: its text for messages, its value for everything else.
struct HexGiven {
    QString text;
    can::FieldValue value;
};

// What the profile gave, checked for type and list membership.
struct Given {
    std::map<QString, Selection> selections;
    std::map<QString, bool> bools;
    std::map<QString, HexGiven> hex;
    std::map<QString, qint64> integers;
    std::map<QString, double> reals;
    // Numbers as the document writes them, by key path, so messages quote them faithfully.
    QHash<QString, QString> numberTexts; // by dotted key: "version", "can.bitrate"
    QStringList present;
};

class Reader {
public:
    QStringList errors;
    Given given;

    void Error(const QString& key, const QString& what) { errors << key + QStringLiteral(": ") + what; }
    // Checks one known key's value for its kind and records it.
    void Read(const QString& key, const QJsonValue& v);
    // A value quoted as the document has it.
    QString Shown(const QString& key, const QJsonValue& v) const;

    bool Has(const char* key) const { return given.present.contains(QLatin1String(key)); }
    const HexGiven* Hex(const char* key) const {
        const auto it = given.hex.find(QLatin1String(key));
        return it == given.hex.end() ? nullptr : &it->second;
    }
    Selection Sel(const char* key) const {
        const auto it = given.selections.find(QLatin1String(key));
        return it == given.selections.end() ? std::nullopt : it->second;
    }
    std::optional<bool> Bool(const char* key) const {
        const auto it = given.bools.find(QLatin1String(key));
        return it == given.bools.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    std::optional<qint64> Integer(const char* key) const {
        const auto it = given.integers.find(QLatin1String(key));
        return it == given.integers.end() ? std::nullopt : std::optional<qint64>(it->second);
    }
    std::optional<double> Real(const char* key) const {
        const auto it = given.reals.find(QLatin1String(key));
        return it == given.reals.end() ? std::nullopt : std::optional<double>(it->second);
    }

    // A register field's value: the right number of bytes for its layout, and no bits the layout
    // cannot carry. `text` is how the message quotes it; `context` names what decides the byte count.
    std::optional<std::uint32_t> Register(const QString& key, const QString& text,
                                          const can::FieldValue& value, can::Layout layout,
                                          const QString& context);
};

// What a JSON text says beyond its values: the paths of keys given twice in one object ("serial",
// "can.btr"), and the text of each number at the top level or in a section, by key path.
struct Scan {
    QStringList duplicates;
    QHash<QString, QString> numbers; // by dotted key path; a hash, for a file of many thousand keys
};
// For a text QJsonDocument accepted.
Scan ScanJson(const QByteArray& text);

// The rules: each applies the profile's fields over `base` into `out`, by the pages' store rules,
// touching only what a field changes.
void ApplyConversion(Reader& r, const ModuleConfig& base, ModuleConfig& out);
void ApplySerial(Reader& r, const ModuleConfig& base, ModuleConfig& out);
void ApplyCan(Reader& r, const ModuleConfig& base, ModuleConfig& out);

} // namespace profile::detail
