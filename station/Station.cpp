// Everything is decided on the station's thread, in its event loop. Each port has a thread of its
// own that holds it open and probes it (KeptPort); what a probe or a write finds comes back here as
// a queued call. Nothing here waits by the clock.
#include "Station.h"

#include "Duration.h"
#include "JsonLine.h"
#include "KeptPort.h"
#include "PortWatcher.h"
#include "SafeOutput.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

#include <sys/stat.h>

namespace station {

namespace {

// The least time a probe is given to be answered: a read takes 60 ms on the wire.
constexpr qint64 kProbeDeadlineMs = 250;

QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QJsonValue DifferencesValue(const std::optional<QList<profile::Difference>>& diffs) {
    return diffs ? QJsonValue(DifferencesJson(*diffs)) : QJsonValue();
}

Event Told(Event::Kind kind, const QString& port = {}, const QString& byId = {}, const QString& text = {}) {
    Event e;
    e.kind = kind;
    e.port = port;
    e.byId = byId;
    e.text = text;
    return e;
}

} // namespace

struct Station::Watched {
    quint64 serial = 0; // tells an adapter plugged again from its earlier self
    QString port;
    QString byId;
    QString usbSerial;
    bool adapter = false;
    bool busy = false;     // a module is being written
    bool occupied = false; // a module was done here and still answers
    quint64 waitsForLabel = 0; // with labels: when its module came (m_arrivals), 0 when none waits
    QString label;
    int misses = 0;
    std::optional<OpenFailure> unopenable; // what was last said about an open that failed
    std::optional<ModuleConfig> answer;    // what the module here last said it holds
    // The module being written.
    ModuleConfig sent;
    quint64 n = 0;
    Assigned values;
    QDateTime time;
    std::unique_ptr<KeptPort> keeper; // last: its thread ends before the rest goes
};

Station::Station(Setup setup)
    : m_setup(std::move(setup)),
      m_sha256(QString::fromLatin1(QCryptographicHash::hash(m_setup.profileText, QCryptographicHash::Sha256).toHex())) {}

Station::~Station() {
    // Every port's thread ends before what its calls would reach.
    m_ports.clear();
    m_ending.clear();
}

Assigned Station::NextValues() const {
    if (!m_state)
        return {};
    const Applied next = Apply(m_setup.base, m_state->assigns, m_state->reserved);
    return next.config ? next.values : Assigned{};
}

QString Station::StatePath() const {
    return m_setup.stateFile.isEmpty() ? m_setup.logFile + QStringLiteral(".state") : m_setup.stateFile;
}

QString Station::Prepare() {
    if (const QString why = m_record.Open(m_setup.logFile); !why.isEmpty())
        return QStringLiteral("cannot write the record %1: %2").arg(safe::Printable(m_setup.logFile), why);
    // The profile, the record and the state file are three files: one named twice would be written
    // over or appended to as another.
    const auto same = [](const QString& a, const QString& b) {
        struct stat sa {}, sb {};
        return ::stat(safe::NativeName(a).constData(), &sa) == 0 && ::stat(safe::NativeName(b).constData(), &sb) == 0 &&
               sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    };
    if (same(m_setup.logFile, m_setup.profilePath))
        return QStringLiteral("the record %1 is the profile itself; give --log a file of its own")
            .arg(safe::Printable(m_setup.logFile));
    if (m_setup.labels) {
        // A label keeps its promise across restarts: every one on the record is spent.
        QString readError;
        for (const QByteArray& line : m_record.Lines(readError))
            if (const QString label = RecordedLabel(line); !label.isEmpty())
                m_labels.insert(label);
        if (!readError.isEmpty())
            return QStringLiteral("cannot read the record %1 back: %2").arg(safe::Printable(m_setup.logFile), readError);
    }
    if (m_setup.assigns.isEmpty())
        return {};
    const QString statePath = StatePath();
    if (same(statePath, m_setup.profilePath) || same(statePath, m_setup.logFile))
        return QStringLiteral("the state file %1 is the %2 itself; give --state a file of its own")
            .arg(safe::Printable(statePath),
                 same(statePath, m_setup.profilePath) ? QStringLiteral("profile") : QStringLiteral("record"));
    if (const QString why = m_stateLock.Take(statePath); !why.isEmpty())
        return why;
    m_state = State{m_setup.assigns, 0};
    struct stat st {};
    if (::lstat(safe::NativeName(statePath).constData(), &st) == 0) {
        // A state file is a few hundred bytes; anything near a profile's limit is something else.
        constexpr qint64 kMaxStateBytes = 64 * 1024;
        if (S_ISREG(st.st_mode) && st.st_size > kMaxStateBytes)
            return QStringLiteral("state file %1: %2 bytes, far more than a state file holds; not read")
                .arg(safe::Printable(statePath))
                .arg(static_cast<qlonglong>(st.st_size));
        const profile::Source text = profile::ReadFile(statePath, m_setup.cancel != nullptr ? m_setup.cancel->WakeFd() : -1);
        if (text.cancelled)
            return QStringLiteral("ended while the state file %1 was awaited").arg(safe::Printable(statePath));
        QString why = text.text ? QString() : text.error;
        const std::optional<State> kept = text.text ? ParseState(*text.text, why) : std::nullopt;
        if (!kept)
            return QStringLiteral("state file %1: %2").arg(safe::Printable(statePath), why);
        if (const QString differs = Mismatch(kept->assigns, m_setup.assigns); !differs.isEmpty())
            return QStringLiteral("state file %1 belongs to another numbering: %2; give its --assign, or another --state")
                .arg(safe::Printable(statePath), differs);
        m_state = kept;
    }
    if (const Applied first = Apply(m_setup.base, m_setup.assigns, m_state->reserved); !first.config)
        return QStringLiteral("--assign: %1; nothing sent").arg(first.error);

    // The record is the truth: every value it holds is spent, whatever the state file says.
    QString readError;
    for (const QByteArray& line : m_record.Lines(readError))
        if (const std::optional<Assigned> values = RecordedValues(line, m_setup.assigns))
            m_recorded.insert(ValuesKey(*values));
    if (!readError.isEmpty())
        return QStringLiteral("cannot read the record %1 back: %2").arg(safe::Printable(m_setup.logFile), readError);
    // A value reserved and never recorded went out (or nearly) with a station that was killed: its
    // module may carry it. It goes on the record as such, before anything else.
    QStringList interrupted;
    const QDateTime now = QDateTime::currentDateTime();
    // The last values only: a killed station leaves its last few unrecorded, and a state file that
    // claims billions must not hold the start up.
    constexpr quint64 kLookBack = 65536;
    for (quint64 n = m_state->reserved > kLookBack ? m_state->reserved - kLookBack : 0; n < m_state->reserved; ++n) {
        const Applied applied = Apply(m_setup.base, m_setup.assigns, n);
        if (!applied.config)
            break; // past what the field holds: so is every later value
        if (m_recorded.contains(ValuesKey(applied.values)))
            continue;
        const QByteArray line =
            Line(now, {}, {}, {}, applied.values, QStringLiteral("interrupted"),
                 QStringLiteral("reserved by a station that ended before its module's line was written; the "
                                "module may carry it"),
                 {}, {});
        if (const QString why = m_record.Append(line); !why.isEmpty())
            return QStringLiteral("cannot write the record %1: %2").arg(safe::Printable(m_setup.logFile), why);
        m_recorded.insert(ValuesKey(applied.values));
        interrupted << ValuesKey(applied.values);
    }
    if (!interrupted.isEmpty())
        m_notes << QStringLiteral("%1 reserved by an earlier run and never recorded, now on the record as "
                                  "interrupted: %2")
                       .arg(interrupted.size() == 1 ? QStringLiteral("a value was") : QStringLiteral("%1 values were").arg(interrupted.size()),
                            interrupted.join(QStringLiteral(", ")));
    if (const QString taken = Taken(Apply(m_setup.base, m_setup.assigns, m_state->reserved).values); !taken.isEmpty())
        return taken + QStringLiteral("; nothing sent");
    if (const QString why = safe::Save(statePath, StateText(*m_state)); !why.isEmpty())
        return QStringLiteral("cannot keep the state in %1: %2").arg(safe::Printable(statePath), why);
    return {};
}

void Station::Start(std::function<void(const Event&)> onEvent) {
    m_onEvent = std::move(onEvent);
    for (const QString& note : m_notes)
        Emit(Told(Event::Kind::Note, {}, {}, note));
    // The by-id name and serial number of fixed ports, where the system knows them.
    const QList<PortEntry> listed = ListSerialPorts({});
    for (const QString& port : m_setup.fixed) {
        QString byId, usbSerial;
        const QString device = QFileInfo(port).canonicalFilePath();
        for (const PortEntry& p : listed) {
            if (p.path == port || (!device.isEmpty() && QFileInfo(p.path).canonicalFilePath() == device)) {
                byId = p.byId;
                usbSerial = p.serialNumber;
            }
        }
        Watch(port, byId, usbSerial, false);
    }
    if (m_setup.adapters) {
        m_watcher = m_setup.makeWatcher ? m_setup.makeWatcher() : std::make_unique<PortWatcher>();
        QString why;
        if (!m_watcher->Start(&why))
            Emit(Told(Event::Kind::Note, {}, {}, QStringLiteral("adapters that come later are not seen: %1").arg(why)));
        for (const PortEntry& p : m_watcher->Ports())
            AddAdapter(p);
        connect(m_watcher.get(), &PortWatcher::changed, this, [this](const PortChange& change) {
            for (const PortEntry& p : change.removed) {
                const auto it = m_ports.find(p.path);
                if (it != m_ports.end() && it->second->adapter)
                    Forget(p.path);
            }
            for (const PortEntry& p : change.added)
                AddAdapter(p);
        });
    }
}

void Station::Watch(const QString& port, const QString& byId, const QString& usbSerial, bool adapter) {
    static quint64 serials = 0;
    auto w = std::make_unique<Watched>();
    w->serial = ++serials;
    w->port = port;
    w->byId = byId;
    w->usbSerial = usbSerial;
    w->adapter = adapter;
    const quint64 serial = w->serial;
    KeptPortSetup k;
    k.port = port;
    k.intervalMs = m_setup.probeIntervalMs;
    // A silent port is given up on after the interval, so that a module taken off is noticed
    // within a few intervals.
    k.probeDeadlineMs = std::max(m_setup.probeIntervalMs, kProbeDeadlineMs);
    k.cancel = m_setup.cancel;
    k.probed = [this, port, serial](const Probe& probe) {
        QMetaObject::invokeMethod(
            this,
            [this, port, serial, probe] {
                const auto it = m_ports.find(port);
                if (it != m_ports.end() && it->second->serial == serial)
                    OnProbe(port, probe);
            },
            Qt::QueuedConnection);
    };
    k.written = [this, port](const PortOutcome& o) {
        QMetaObject::invokeMethod(this, [this, port, o] { OnWritten(port, o); }, Qt::QueuedConnection);
    };
    Watched& kept = *w;
    m_ports[port] = std::move(w);
    kept.keeper = std::make_unique<KeptPort>(std::move(k));
    Emit(Told(Event::Kind::Watching, port, byId));
}

void Station::OnProbe(const QString& port, const Probe& probe) {
    Watched& w = *m_ports[port];
    if (probe.found == Probe::Found::Unopened) {
        // Said once, and again when the cause changes; a port that cannot be opened tells nothing
        // of a module, except that one on a device that is gone has gone with it.
        if (!w.unopenable || *w.unopenable != probe.why) {
            w.unopenable = probe.why;
            Event e = Told(Event::Kind::Unopenable, port, w.byId, QStringLiteral("cannot open: ") + OpenFailureText(probe.why));
            e.why = probe.why;
            Emit(std::move(e));
        }
        if (probe.why.error == OpenError::NoDevice && w.occupied && !w.busy) {
            w.occupied = false;
            w.misses = 0;
            Emit(Told(Event::Kind::Left, port, w.byId));
        }
        return;
    }
    if (w.unopenable) {
        w.unopenable.reset();
        Emit(Told(Event::Kind::Opened, port, w.byId));
    }
    if (w.busy)
        return;
    const bool answered = probe.found == Probe::Found::Answer;
    // A module that holds something else than the one done here said last was swapped between two
    // probes: it is new.
    if (w.occupied && answered && w.answer && probe.module && *probe.module != *w.answer) {
        w.occupied = false;
        w.misses = 0;
        Emit(Told(Event::Kind::Left, port, w.byId));
    }
    if (w.occupied && answered && !w.answer)
        w.answer = probe.module;
    if (w.waitsForLabel != 0) {
        // Waiting for its label: gone once it falls silent, as a module done here does.
        w.misses = answered ? 0 : w.misses + 1;
        if (w.misses >= kSilencesToLeave) {
            w.waitsForLabel = 0;
            w.misses = 0;
            Emit(Told(Event::Kind::Left, port, w.byId));
        }
        return;
    }
    if (!w.occupied) {
        if (answered && !m_finishing)
            NewModule(port, w);
        return;
    }
    w.misses = answered ? 0 : w.misses + 1;
    if (w.misses >= kSilencesToLeave) {
        w.occupied = false;
        w.misses = 0;
        Emit(Told(Event::Kind::Left, port, w.byId));
    }
}

void Station::NewModule(const QString& port, Watched& w) {
    Emit(Told(Event::Kind::Appeared, port, w.byId));
    if (m_setup.labels) {
        // Nothing is reserved or sent before its label is there.
        w.waitsForLabel = ++m_arrivals;
        w.misses = 0;
        Emit(Told(Event::Kind::LabelNeeded, port, w.byId));
        return;
    }
    WriteModule(port, w);
}

QString Station::Scan(const QString& label) {
    Watched* longest = nullptr;
    for (auto& [port, w] : m_ports)
        if (w->waitsForLabel != 0 && (longest == nullptr || w->waitsForLabel < longest->waitsForLabel))
            longest = w.get();
    const QString text = label.trimmed();
    if (longest == nullptr || m_finishing) {
        const QString why = QStringLiteral("label %1 not taken: no module waits for one").arg(safe::Printable(text));
        Emit(Told(Event::Kind::Note, {}, {}, why));
        return why;
    }
    QString why;
    Event::Refusal refusal = Event::Refusal::None;
    if (text.isEmpty()) {
        refusal = Event::Refusal::EmptyLabel;
        why = QStringLiteral("empty label");
    } else if (m_labels.contains(text)) {
        refusal = Event::Refusal::LabelUsed;
        why = QStringLiteral("label already used: %1").arg(safe::Printable(text));
    }
    if (refusal != Event::Refusal::None) {
        Event e = Told(Event::Kind::LabelRefused, longest->port, longest->byId, why);
        e.refusal = refusal;
        e.label = text;
        Emit(std::move(e));
        return why;
    }
    longest->waitsForLabel = 0;
    longest->label = text;
    m_labels.insert(text); // spent from now on, whatever becomes of the module
    WriteModule(longest->port, *longest);
    return {};
}

void Station::WriteModule(const QString& port, Watched& w) {
    ModuleConfig config = m_setup.base;
    Assigned values;
    quint64 n = 0;
    if (m_state) {
        n = m_state->reserved;
        const Applied applied = Apply(m_setup.base, m_state->assigns, n);
        if (!applied.config) {
            Emit(Told(Event::Kind::Fault, port, w.byId,
                  QStringLiteral("%1; the station stops, nothing sent to %2").arg(applied.error, port)));
            Finish(true);
            return;
        }
        if (const QString taken = Taken(applied.values); !taken.isEmpty()) {
            Emit(Told(Event::Kind::Fault, port, w.byId,
                      QStringLiteral("%1; the station stops, nothing sent to %2").arg(taken, port)));
            Finish(true);
            return;
        }
        // Reserved on disk before the frame goes out: after a crash the value is spent, never given twice.
        State next = *m_state;
        next.reserved = n + 1;
        if (const QString why = safe::Save(StatePath(), StateText(next)); !why.isEmpty()) {
            Emit(Told(Event::Kind::Fault, port, w.byId,
                  QStringLiteral("cannot reserve the next value in %1: %2; the station stops, nothing sent to %3")
                      .arg(safe::Printable(StatePath()), why, port)));
            Finish(true);
            return;
        }
        m_state = next;
        config = *applied.config;
        values = applied.values;
    }
    w.busy = true;
    w.sent = config;
    w.n = n;
    w.values = values;
    w.time = QDateTime::currentDateTime();
    Event e = Told(Event::Kind::Writing, port, w.byId);
    e.values = values;
    e.label = w.label;
    e.time = w.time;
    Emit(e);
    w.keeper->Write(config, m_setup.deadlineMs);
}

void Station::OnWritten(const QString& port, const PortOutcome& o) {
    // The adapter may have gone meanwhile; its port is then among those ending.
    Watched* found = nullptr;
    if (const auto it = m_ports.find(port); it != m_ports.end() && it->second->busy)
        found = it->second.get();
    for (auto& [serial, ending] : m_ending)
        if (found == nullptr && ending->port == port && ending->busy)
            found = ending.get();
    if (found == nullptr)
        return;
    Watched& w = *found;
    Event e = Told(Event::Kind::Done, port, w.byId);
    e.verdict = Judge(o, w.sent);
    e.values = w.values;
    e.label = w.label;
    e.time = w.time;
    e.us = o.us;
    const QByteArray line = Line(w.time, port, w.byId, w.usbSerial, w.values, e.verdict.word, e.verdict.reason,
                                 DifferencesValue(e.verdict.differences), JsonSeconds(o.us), w.label);
    w.label.clear();

    if (!w.values.isEmpty()) {
        m_tally.used[w.n] = w.values;
        if (!e.verdict.passed)
            m_tally.failedValues.append(w.values);
    }
    w.busy = false;
    w.occupied = true;
    w.misses = 0;
    w.answer = o.readBack && o.readBack->module ? o.readBack->module : o.module;

    const QString why = m_record.Append(line);
    e.recorded = why.isEmpty();
    if (!w.values.isEmpty())
        m_recorded.insert(ValuesKey(w.values)); // spent, on the record or not
    // Provisioned means on the record too.
    (e.verdict.passed && e.recorded ? m_tally.passed : m_tally.failed) += 1;
    m_tally.notRecorded += e.recorded ? 0 : 1;
    Emit(e);
    if (!e.recorded) {
        Emit(Told(Event::Kind::Fault, port, w.byId,
              QStringLiteral("cannot write the record %1: %2; the station stops, since nothing is provisioned "
                             "without a record")
                  .arg(safe::Printable(m_setup.logFile), why)));
        Finish(true);
        return;
    }
    if (m_setup.stopAfter > 0 && m_tally.passed + m_tally.failed >= m_setup.stopAfter)
        Finish(false);
}

void Station::AddAdapter(const PortEntry& p) {
    // Only USB adapters come and go; the machine's own UARTs are not a station's business.
    if ((p.vendorId == 0 && p.productId == 0) || m_finishing || m_ports.count(p.path) != 0)
        return;
    Watch(p.path, p.byId, p.serialNumber, true);
}

void Station::Forget(const QString& port) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    std::unique_ptr<Watched> w = std::move(it->second);
    m_ports.erase(it);
    const quint64 serial = w->serial;
    // A write under way goes on to its end and onto the record; the port is closed after it.
    w->keeper->Stop([this, serial] {
        QMetaObject::invokeMethod(this, [this, serial] { m_ending.erase(serial); PortEnded(QString()); },
                                  Qt::QueuedConnection);
    });
    Emit(Told(Event::Kind::Gone, port, w->byId));
    m_ending[serial] = std::move(w);
}

void Station::PortEnded(const QString& port) {
    if (!port.isEmpty())
        m_ports.erase(port);
    if (m_finishing && !m_ended && m_ports.empty() && m_ending.empty()) {
        m_ended = true;
        Emit(Told(Event::Kind::Ended));
    }
}

void Station::Stop() {
    Finish(false);
}

void Station::Finish(bool fault) {
    if (m_finishing)
        return;
    m_finishing = true;
    m_tally.fault = fault;
    if (m_watcher)
        m_watcher->disconnect(this);
    for (auto& [port, w] : m_ports) {
        w->keeper->Stop([this, port = port] {
            QMetaObject::invokeMethod(this, [this, port] { PortEnded(port); }, Qt::QueuedConnection);
        });
    }
    // Said after whatever is under way now.
    QMetaObject::invokeMethod(this, [this] { PortEnded(QString()); }, Qt::QueuedConnection);
}

QByteArray Station::Line(const QDateTime& time, const QString& port, const QString& byId, const QString& usbSerial,
                         const Assigned& values, const QString& outcome, const QJsonValue& reason,
                         const QJsonValue& differences, const QJsonValue& seconds, const QString& label) const {
    QJsonObject assigned;
    for (const auto& [key, value] : values)
        assigned[key] = value;
    const QDateTime stamp = time.toOffsetFromUtc(time.offsetFromUtc());
    profile::JsonMembers members{
        {QStringLiteral("time"), stamp.toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), OrNull(port)},
        {QStringLiteral("by_id"), OrNull(byId)},
        {QStringLiteral("usb_serial"), OrNull(usbSerial)},
        {QStringLiteral("profile"), QFileInfo(m_setup.profilePath).absoluteFilePath()},
        {QStringLiteral("profile_sha256"), m_sha256},
        {QStringLiteral("assigned"), assigned},
        {QStringLiteral("outcome"), outcome},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("differences"), differences},
        {QStringLiteral("seconds"), seconds},
    };
    // With labels every line says its label, null for one written before any was scanned.
    if (m_setup.labels)
        members.append({QStringLiteral("label"), OrNull(label)});
    return profile::JsonLine(members);
}

QString Station::Taken(const Assigned& values) const {
    if (values.isEmpty() || !m_recorded.contains(ValuesKey(values)))
        return {};
    return QStringLiteral("the record %1 already holds %2 (was the state file %3 lost or replaced?): give --state "
                          "the file that belongs to this record, or an --assign START past the values on it")
        .arg(safe::Printable(m_setup.logFile), ValuesKey(values), safe::Printable(StatePath()));
}

void Station::Emit(Event e) {
    if (m_onEvent)
        m_onEvent(e);
}

} // namespace station
