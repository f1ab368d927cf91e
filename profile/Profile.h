// A module's configuration as a JSON profile, and back. Qt Core only: the rules come from the model.
#pragma once

#include "ModuleConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace profile {

inline const QString kFormatName = QStringLiteral("tolvar-profile");
inline constexpr int kFormatVersion = 1;

// The largest profile read. A written one is under 1 kB; a bigger file is not a profile, and
// reading one whole (`/dev/zero`) could take all the memory.
inline constexpr qint64 kMaxBytes = 1 << 20;

// A profile's text as read, or why there is none.
struct Source {
    std::optional<QByteArray> text; // the whole text, at most kMaxBytes
    bool tooLarge = false;          // more than kMaxBytes: refused, and nothing past them read
    QString error;                  // when text is unset: the device's error, or the size, in English
    bool cancelled = false;         // the caller gave up waiting (a FIFO no one wrote to)
};

// Reads a descriptor to its end (files, pipes, FIFOs, standard input), blocking or not, but never
// more than kMaxBytes + 1 bytes. A wait for more ends as soon as `cancelFd` (when >= 0) turns
// readable: a quit, or a signal's ending::Asked().WakeFd().
Source ReadDescriptor(int fd, int cancelFd = -1);
// Opens a file as safe::OpenForReading does, never waiting in open(), and reads it as ReadDescriptor
// does.
Source ReadFile(const QString& path, int cancelFd = -1);

// One named value of a configuration: dotted key ("can.btr"), the value as the profile holds it,
// and the unit shown after it in text output.
struct Field {
    QString key;
    QJsonValue value;
    QString unit;
};

// The named fields in profile order. A byte that matches no list entry gets no field: `payload`
// alone carries it.
QList<Field> Decode(const ModuleConfig& config);

QJsonObject ToJson(const ModuleConfig& config);
// Indented JSON with a final newline, as `read --json` prints and `-o` saves.
QByteArray ToText(const ModuleConfig& config);
// One line per field, "key  value unit", and the payload last; for `read` and `show`.
QStringList Describe(const ModuleConfig& config);

// A single value as compact JSON, as the profile writes it: "text", 12, true.
QByteArray JsonValueText(const QJsonValue& value);
// A value as text output shows it: strings bare, numbers as JSON has them.
QString ValueText(const QJsonValue& value);

struct Parsed {
    std::optional<ModuleConfig> config; // set exactly when errors is empty
    QStringList errors;                 // every problem found, each "key: what is wrong"
};

// Refuses keys given twice at any depth (JSON parsers keep the last silently). Starts from `payload` (the
// write template without one) and applies every field that differs from what the payload already says, by the
// pages' store rules. A profile as read gives back its payload byte for byte.
Parsed FromJson(const QByteArray& text);

struct Difference {
    QString key;
    QString module;
    QString profile;
};

// Fields whose values differ; "payload" when only bytes no field names do.
QList<Difference> Compare(const ModuleConfig& module, const ModuleConfig& wanted);

} // namespace profile
