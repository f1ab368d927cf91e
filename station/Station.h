// The production station, for any front-end: it watches ports, numbers and writes each module
// that starts answering, reads it back, and keeps every module on the record. No terminal, no
// widgets: what happens is told as events, and a front-end shows them in its own way.
#pragma once

#include "Cancel.h"
#include "ModuleConfig.h"
#include "PortList.h"
#include "StationPlan.h"
#include "Transport.h"
#include "Verdict.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class PortWatcher;

namespace station {

struct Setup {
    QString profilePath;
    QByteArray profileText; // the profile's bytes as read, once: the record names them by SHA-256
    ModuleConfig base;      // what they say
    QList<Assign> assigns;
    QString logFile;
    QString stateFile;      // empty: the record's name and ".state"
    QStringList fixed;      // ports watched for the whole run
    bool adapters = false;  // and every USB serial adapter while it is plugged in
    qint64 probeIntervalMs = 500;
    qint64 deadlineMs = 10000; // each write and each read back
    qint64 stopAfter = 0;      // modules before the station ends by itself; 0 never
    bool labels = false;       // each module is written only once its label is scanned (Scan)
    // Where adapters are seen coming and going; empty: the system's own watcher (a test's tree else).
    std::function<std::unique_ptr<PortWatcher>()> makeWatcher;
    // The program's end: cuts every exchange at once.
    const Cancel* cancel = nullptr;
};

struct Event {
    enum class Kind {
        Watching,     // a port joined: a fixed one at the start, an adapter as it came
        Unopenable,   // the port cannot be opened: `why`, and `text` says it and the fix; again when that changes
        Opened,       // a port that could not be opened can be now
        Appeared,     // a module answered on a port that had none
        Writing,      // its values are reserved and its frame goes out
        Done,         // written and judged: `verdict`; `recorded` when its line is on the record
        Left,         // the module was taken away: the port waits again
        Gone,         // the adapter went
        Fault,        // the station cannot go on: `text` says why; it stops
        Note,         // something worth saying that changes nothing: `text`
        Ended,        // the station has stopped; nothing follows
        LabelNeeded,  // a module waits for its label to be scanned
        LabelRefused, // a scan for that module was refused: `refusal` and `label`, `text` says it; it waits on
    };
    enum class Refusal { None, EmptyLabel, LabelUsed };
    Kind kind = Kind::Note;
    QString port;
    QString byId;
    QString text;
    QString label;   // Writing, Done: the module's label, with labels; LabelRefused: the one refused
    Assigned values;
    ModuleVerdict verdict;
    OpenFailure why; // Unopenable: the cause, for a front end to word itself
    Refusal refusal = Refusal::None; // LabelRefused: why, for the same
    bool recorded = false;
    QDateTime time;
    qint64 us = 0; // the write and its read back, in microseconds
};

// What the run came to so far.
struct Tally {
    qint64 passed = 0;       // written, verified and recorded
    qint64 failed = 0;
    qint64 notRecorded = 0;  // judged, but the line did not reach the record
    std::map<quint64, Assigned> used; // by place in the numbering
    QList<Assigned> failedValues;
    bool fault = false;      // stopped by a Fault
};

class Station : public QObject {
public:
    explicit Station(Setup setup);
    ~Station() override;

    // Every refusal before anything is sent: the record, the numbering and its state file. Empty
    // when the station can start, else why it cannot.
    QString Prepare();
    // Starts watching; `onEvent` runs on this thread for everything that happens, Ended last.
    void Start(std::function<void(const Event&)> onEvent);
    // Ends the station: no module is begun any more, and one being written is finished (or cut, by
    // the program's end) and recorded.
    void Stop();
    // A label scanned: it goes to the module that has waited longest for one. Empty when taken,
    // else why not, which is told too: LabelRefused for the waiting module (the label is empty or
    // already on the record), a Note when no module waits.
    QString Scan(const QString& label);
    const Tally& Counts() const { return m_tally; }
    // The values the next module gets; empty without --assign or once they no longer fit.
    Assigned NextValues() const;
    QString StatePath() const;
    qsizetype Ports() const { return static_cast<qsizetype>(m_ports.size()); }

private:
    struct Watched;
    void Watch(const QString& port, const QString& byId, const QString& usbSerial, bool adapter);
    void OnProbe(const QString& port, const struct Probe& probe);
    void NewModule(const QString& port, Watched& w);
    void WriteModule(const QString& port, Watched& w);
    void OnWritten(const QString& port, const PortOutcome& o);
    void AddAdapter(const PortEntry& p);
    void Forget(const QString& port);
    void PortEnded(const QString& port);
    void Finish(bool fault);
    void Emit(Event e);
    QByteArray Line(const QDateTime& time, const QString& port, const QString& byId, const QString& usbSerial,
                    const Assigned& values, const QString& outcome, const QJsonValue& reason,
                    const QJsonValue& differences, const QJsonValue& seconds, const QString& label = {}) const;
    QString Taken(const Assigned& values) const;

    const Setup m_setup;
    const QString m_sha256;
    std::optional<State> m_state; // with --assign only
    StateLock m_stateLock;
    Record m_record;
    std::function<void(const Event&)> m_onEvent;
    std::map<QString, std::unique_ptr<Watched>> m_ports;
    std::map<quint64, std::unique_ptr<Watched>> m_ending; // by serial: stopped, their threads ending
    std::unique_ptr<PortWatcher> m_watcher;
    QSet<QString> m_recorded; // the values on the record, as ValuesKey has them
    QSet<QString> m_labels;   // the labels on the record
    quint64 m_arrivals = 0;   // orders the modules that wait for a label
    QStringList m_notes;      // found while preparing, told as the station starts
    bool m_finishing = false;
    bool m_ended = false;
    Tally m_tally;
};

} // namespace station
