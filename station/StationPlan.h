// The production station's numbering and files, as plain functions: which value the n-th module
// gets, the state file that reserves it, and the record that keeps each module's line.
#pragma once

#include "ModuleConfig.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace station {

// --assign KEY=START[:STEP]: the n-th module (from 0) gets START + n * STEP in field KEY.
struct Assign {
    QString key;
    quint64 start = 0;
    quint64 step = 1;
    bool operator==(const Assign&) const = default;
};

// "can.tx_id=0x100:1" or "can.tx_id=256". nullopt with `error` set when it is not that form.
std::optional<Assign> ParseAssign(const QString& text, QString& error);
// Every --assign of a command line, in order; nullopt with `error` set when one is not that form
// or a key is given twice.
std::optional<QList<Assign>> ParseAssigns(const QStringList& texts, QString& error);
// "can.tx_id=0x100:1", as a user would type it again.
QString AssignText(const Assign& assign);

// One assigned field: its key and the value in the profile's own form ("01 00").
using Assigned = QList<QPair<QString, QString>>;

struct Applied {
    std::optional<ModuleConfig> config; // unset when a value does not fit: then `error` says why
    Assigned values;
    QString error;
};

// `base` with every assignment's n-th value in place, through the profile's own rules: a value the
// field cannot hold (too wide for its frame format, more bytes than the field has) is an error.
Applied Apply(const ModuleConfig& base, const QList<Assign>& assigns, quint64 n);

// What the state file keeps: the assignment it was made for, and how many values are spoken for.
struct State {
    QList<Assign> assigns;
    quint64 reserved = 0;
};

QByteArray StateText(const State& state);
// nullopt with `error` when the text is not a state file.
std::optional<State> ParseState(const QByteArray& text, QString& error);
// Why a state file made for `file` cannot serve `given`, naming the key, start or step that
// differs; empty when they are the same.
QString Mismatch(const QList<Assign>& file, const QList<Assign>& given);

// What one record line says was assigned, as the numbering `assigns` names its fields: nullopt when
// the line is no record object (a line torn by a crash) or was made for other keys.
std::optional<Assigned> RecordedValues(const QByteArray& line, const QList<Assign>& assigns);
// The label one record line names; empty when it names none or is no record object.
QString RecordedLabel(const QByteArray& line);
// "can.tx_id=01 00 can.code=00 00 00 01": one module's values as one word, for telling them apart.
QString ValuesKey(const Assigned& values);

// One station at a time on a state file: an flock on a lock file beside it (the state file itself
// is replaced at every value, and a lock would go with it), held for the whole run and given back
// by the system however the station ends.
class StateLock {
public:
    StateLock() = default;
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    // The lock file's name for `statePath`.
    static QString PathFor(const QString& statePath);
    // Takes the lock, or says why not: held by another station (naming it), or no lock file.
    QString Take(const QString& statePath);

private:
    int m_fd = -1;
};

// The record: one line per module, appended and synced, never truncated. The file is opened once;
// a link in its place is not followed.
class Record {
public:
    Record() = default;
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // Refuses what cannot take the record: a folder, a device, a FIFO, a link, another user's file
    // in a shared folder, a file we may not write. Empty on success.
    QString Open(const QString& path);
    // Every line the record holds, for reading back; empty when there is none yet.
    QList<QByteArray> Lines(QString& error) const;
    // Writes `line` and a newline in one write and syncs it. A line that did not go out whole is
    // taken back off the end. Empty on success, else why.
    QString Append(const QByteArray& line);

private:
    int m_fd = -1;
    QString m_path;
};

} // namespace station
