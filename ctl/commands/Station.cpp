// station: modules provisioned as they are connected, each numbered, each on the record.
//
// Everything is decided on this thread, in one event loop: a timer asks the idle ports, each round
// of probes and each module's write runs on the engine's workers through the batch, and
// their outcomes come back here as queued calls. Nothing waits by the clock but the timer.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "PortList.h"
#include "PortWatcher.h"
#include "SafeOutput.h"
#include "Signals.h"
#include "StationPlan.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A module that stopped answering this many probes in a row has left its port.
constexpr int kMissesToLeave = 2;
// The least time a probe is given to be answered: a read takes 60 ms on the wire.
constexpr qint64 kProbeDeadlineMs = 250;

struct Watched {
    QString byId;
    QString usbSerial;
    bool adapter = false;
    bool gone = false;     // the adapter went while a job had the port: forget it when the job ends
    bool probing = false;
    bool busy = false;     // a module is being written
    bool occupied = false; // a module was done here and still answers
    int misses = 0;
};

// What became of one module, in the words of write --verify.
struct ModuleResult {
    bool passed = false;
    QString word;   // the --json outcome
    QJsonValue reason;
    QJsonValue differences;
    QString text;   // for the module's line
};

ModuleResult Judge(const PortOutcome& o, const ModuleConfig& sent) {
    ModuleResult v;
    if (o.cause != Verdict::Ok) {
        v.word = CauseWord(o.cause);
        v.reason = CauseText(o);
        v.differences = o.module ? QJsonValue(DifferencesJson(profile::Compare(*o.module, sent))) : QJsonValue();
        v.text = CauseText(o);
        return v;
    }
    if (!o.readBack || o.readBack->cause != Verdict::Ok || !o.readBack->module) {
        v.word = o.readBack ? CauseWord(o.readBack->cause) : CauseWord(Verdict::NoReply);
        const QString why = o.readBack ? CauseText(*o.readBack) : QStringLiteral("not read back");
        v.reason = QStringLiteral("read back: ") + why;
        v.text = QStringLiteral("written; read back: ") + why;
        return v;
    }
    const QList<profile::Difference> diffs = profile::Compare(*o.readBack->module, sent);
    v.differences = DifferencesJson(diffs);
    v.passed = diffs.isEmpty();
    v.word = v.passed ? CauseWord(Verdict::Ok) : CauseWord(Verdict::Mismatch);
    v.reason = v.passed ? QJsonValue() : QJsonValue(QStringLiteral("read back differs from what was sent"));
    v.text = v.passed ? QStringLiteral("written and verified") : QStringLiteral("written; read back differs");
    return v;
}

QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QByteArray Compact(const QJsonValue& v) {
    if (v.isObject())
        return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray())
        return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    return profile::JsonValueText(v);
}

// One object on one line, keys in the order given.
QByteArray JsonObjectLine(const QList<QPair<QString, QJsonValue>>& pairs) {
    QByteArray out = "{";
    for (const auto& [key, value] : pairs) {
        if (out.size() > 1)
            out += ", ";
        out += profile::JsonValueText(key) + ": " + Compact(value);
    }
    return out + '}';
}

class Station : public QObject {
public:
    Station(const CtlOptions& options, const Cancel& stop, ModuleConfig base, QString profilePath,
            QString sha256, std::optional<station::State> state, QString statePath, station::Record& record)
        : m_options(options), m_stop(stop), m_base(std::move(base)), m_profilePath(std::move(profilePath)),
          m_sha256(std::move(sha256)), m_state(std::move(state)), m_statePath(std::move(statePath)),
          m_record(record), m_terminal(::isatty(STDOUT_FILENO) != 0) {}

    int Run(const QStringList& fixed, bool adapters);

private:
    void Tick();
    void OnProbe(const QString& port, bool answered);
    void NewModule(const QString& port, Watched& w);
    void OnWritten(const QString& port, const PortOutcome& o, const ModuleConfig& sent, quint64 n,
                   const station::Assigned& values, const QDateTime& time);
    void AddAdapter(const PortEntry& p);
    void Forget(const QString& port);
    void Finish(int status);
    using Starter = std::function<std::unique_ptr<ExchangeRunner>(std::function<void()> finished)>;
    void StartJob(const Starter& start);
    void Say(const QString& line);
    void Complain(const QString& line);
    void ShowStatus();
    void ClearStatus();
    QString Summary() const;

    const CtlOptions& m_options;
    const Cancel& m_stop;
    const ModuleConfig m_base;
    const QString m_profilePath;
    const QString m_sha256;
    std::optional<station::State> m_state; // with --assign only
    const QString m_statePath;
    station::Record& m_record;
    const bool m_terminal;

    std::map<QString, Watched> m_ports;
    QEventLoop m_loop;
    QTimer m_timer;
    std::map<quint64, std::unique_ptr<ExchangeRunner>> m_jobs;
    quint64 m_lastJob = 0;
    bool m_finishing = false;
    int m_status = kOk;
    bool m_statusShown = false;
    qint64 m_passed = 0;
    qint64 m_failed = 0;
    std::map<quint64, station::Assigned> m_used; // by place in the numbering
    QList<station::Assigned> m_failedValues;
};

// A batch runs on the engine's workers; its outcomes and its end come back here as queued calls.
void Station::StartJob(const Starter& start) {
    const quint64 id = ++m_lastJob;
    m_jobs[id] = start([this, id] {
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                m_jobs.erase(id);
                if (m_finishing && m_jobs.empty())
                    m_loop.quit();
            },
            Qt::QueuedConnection);
    });
}

void Station::Tick() {
    if (m_finishing)
        return;
    QStringList ports;
    for (auto& [port, w] : m_ports) {
        if (w.probing || w.busy || w.gone)
            continue;
        w.probing = true;
        ports << port;
    }
    if (ports.isEmpty())
        return;
    // A silent port is given up on after the interval, so that a module taken off is noticed within
    // a few intervals; until then the port is left out of later rounds, never asked twice at once.
    const BatchStop stop{&m_stop, std::max<qint64>(m_options.probeIntervalMs, kProbeDeadlineMs)};
    StartJob([this, ports, stop](std::function<void()> finished) {
        return StartReadPorts(
            ports, stop,
            [this](const PortOutcome& o) {
                QMetaObject::invokeMethod(
                    this, [this, port = o.port, ok = o.cause == Verdict::Ok] { OnProbe(port, ok); },
                    Qt::QueuedConnection);
            },
            std::move(finished));
    });
}

void Station::OnProbe(const QString& port, bool answered) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    Watched& w = it->second;
    w.probing = false;
    if (w.gone) {
        Forget(port);
        return;
    }
    if (!w.occupied) {
        if (answered && !m_finishing)
            NewModule(port, w);
        return;
    }
    w.misses = answered ? 0 : w.misses + 1;
    if (w.misses >= kMissesToLeave) {
        w.occupied = false;
        w.misses = 0;
        ShowStatus();
    }
}

void Station::NewModule(const QString& port, Watched& w) {
    ModuleConfig config = m_base;
    station::Assigned values;
    quint64 n = 0;
    if (m_state) {
        n = m_state->reserved;
        const station::Applied applied = station::Apply(m_base, m_state->assigns, n);
        if (!applied.config) {
            Complain(QStringLiteral("tolvarctl: %1; the station stops, nothing sent to %2").arg(applied.error, port));
            Finish(kPortFailed);
            return;
        }
        // Reserved on disk before the frame goes out: after a crash the value is spent, never given twice.
        station::State next = *m_state;
        next.reserved = n + 1;
        if (const QString why = safe::Save(m_statePath, station::StateText(next)); !why.isEmpty()) {
            Complain(QStringLiteral("tolvarctl: cannot reserve the next value in %1: %2; the station stops, "
                                    "nothing sent to %3")
                         .arg(safe::Printable(m_statePath), why, port));
            Finish(kPortFailed);
            return;
        }
        m_state = next;
        config = *applied.config;
        values = applied.values;
    }
    w.busy = true;
    const QDateTime time = QDateTime::currentDateTime();
    const BatchStop stop{&m_stop, m_options.deadlineMs};
    StartJob([this, port, config, n, values, time, stop](std::function<void()> finished) {
        return StartWriteAndReadBackPorts(
            {port}, config, stop,
            [this, port, config, n, values, time](const PortOutcome& o) {
                QMetaObject::invokeMethod(
                    this, [this, port, o, config, n, values, time] { OnWritten(port, o, config, n, values, time); },
                    Qt::QueuedConnection);
            },
            std::move(finished));
    });
}

void Station::OnWritten(const QString& port, const PortOutcome& o, const ModuleConfig& sent, quint64 n,
                        const station::Assigned& values, const QDateTime& time) {
    Watched& w = m_ports[port];
    const ModuleResult v = Judge(o, sent);
    QJsonObject assigned;
    QStringList shown;
    for (const auto& [key, value] : values) {
        assigned[key] = value;
        shown << QStringLiteral("%1=%2").arg(key, value);
    }
    const QDateTime stamp = time.toOffsetFromUtc(time.offsetFromUtc());
    const QByteArray line = JsonObjectLine({
        {QStringLiteral("time"), stamp.toString(Qt::ISODateWithMs)},
        {QStringLiteral("port"), port},
        {QStringLiteral("by_id"), OrNull(w.byId)},
        {QStringLiteral("usb_serial"), OrNull(w.usbSerial)},
        {QStringLiteral("profile"), QFileInfo(m_profilePath).absoluteFilePath()},
        {QStringLiteral("profile_sha256"), m_sha256},
        {QStringLiteral("assigned"), assigned},
        {QStringLiteral("outcome"), v.word},
        {QStringLiteral("reason"), v.reason},
        {QStringLiteral("differences"), v.differences},
        {QStringLiteral("seconds"), static_cast<double>(o.ms) / 1000.0},
    });
    const QString where = w.byId.isEmpty() ? port : QStringLiteral("%1 (%2)").arg(port, w.byId);
    const QString text = QStringLiteral("%1  %2%3  %4  %5")
                             .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), where,
                                  shown.isEmpty() ? QString() : QStringLiteral("  ") + shown.join(u' '),
                                  Paint(m_options, v.text, v.passed), Seconds(o.ms));
    (v.passed ? m_passed : m_failed) += 1;
    if (!values.isEmpty()) {
        m_used[n] = values;
        if (!v.passed)
            m_failedValues.append(values);
    }
    w.busy = false;
    w.occupied = true;
    w.misses = 0;
    if (w.gone)
        Forget(port);

    if (const QString why = m_record.Append(line); !why.isEmpty()) {
        Say(text + QStringLiteral("  (not recorded)"));
        Complain(QStringLiteral("tolvarctl: cannot write the record %1: %2; the station stops, since nothing "
                                "is provisioned without a record")
                     .arg(safe::Printable(m_options.logFile), why));
        Finish(kPortFailed);
        return;
    }
    Say(text);
    if (!v.passed && m_terminal) {
        std::fputc('\a', stdout);
        std::fflush(stdout);
    }
    if (m_options.stopAfter > 0 && m_passed + m_failed >= m_options.stopAfter)
        Finish(m_failed == 0 ? kOk : kPortFailed);
    ShowStatus();
}

void Station::AddAdapter(const PortEntry& p) {
    // Only USB adapters come and go; the machine's own UARTs are not a station's business.
    if (p.vendorId == 0 && p.productId == 0)
        return;
    auto [it, added] = m_ports.try_emplace(p.path);
    Watched& w = it->second;
    if (!added && !w.gone)
        return;
    w = Watched{};
    w.adapter = true;
    w.byId = p.byId;
    w.usbSerial = p.serialNumber;
    ShowStatus();
}

void Station::Forget(const QString& port) {
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return;
    if (it->second.probing || it->second.busy) {
        it->second.gone = true; // the job still has it; forgotten when it ends
        return;
    }
    m_ports.erase(it);
    ShowStatus();
}

void Station::Finish(int status) {
    if (!m_finishing) {
        m_finishing = true;
        m_status = status;
        m_timer.stop();
    }
    if (m_jobs.empty())
        m_loop.quit();
}

void Station::Say(const QString& line) {
    ClearStatus();
    Out(line);
    std::fflush(stdout);
    ShowStatus();
}

void Station::Complain(const QString& line) {
    ClearStatus();
    Err(line);
}

void Station::ClearStatus() {
    if (m_statusShown)
        std::fputs("\r\x1b[K", stdout);
    m_statusShown = false;
}

void Station::ShowStatus() {
    if (!m_terminal || m_finishing)
        return;
    ClearStatus();
    const QString text = QStringLiteral("watching %1: %2 done, %3 failed")
                             .arg(Count(static_cast<qsizetype>(m_ports.size()), QStringLiteral("port"),
                                        QStringLiteral("ports")))
                             .arg(m_passed)
                             .arg(m_failed);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    m_statusShown = true;
}

QString Station::Summary() const {
    QString text = QStringLiteral("%1 provisioned, %2 failed").arg(m_passed).arg(m_failed);
    if (!m_used.empty()) {
        QStringList first, last;
        for (const auto& [key, value] : m_used.begin()->second)
            first << QStringLiteral("%1=%2").arg(key, value);
        for (const auto& [key, value] : m_used.rbegin()->second)
            last << QStringLiteral("%1=%2").arg(key, value);
        text += m_used.size() == 1 ? QStringLiteral("; value used: %1").arg(first.join(u' '))
                                   : QStringLiteral("; values used: %1 to %2 (%3)")
                                         .arg(first.join(u' '), last.join(u' '))
                                         .arg(static_cast<qulonglong>(m_used.size()));
    }
    if (!m_failedValues.isEmpty()) {
        QStringList failed;
        for (const station::Assigned& values : m_failedValues) {
            QStringList one;
            for (const auto& [key, value] : values)
                one << QStringLiteral("%1=%2").arg(key, value);
            failed << one.join(u' ');
        }
        text += QStringLiteral("; failed: %1").arg(failed.join(QStringLiteral(", ")));
    }
    return text;
}

int Station::Run(const QStringList& fixed, bool adapters) {
    // The by-id name and serial number of fixed ports, where the system knows them.
    const QList<PortEntry> listed = ListSerialPorts({});
    for (const QString& port : fixed) {
        Watched& w = m_ports[port];
        const QString device = QFileInfo(port).canonicalFilePath();
        for (const PortEntry& p : listed) {
            if (p.path == port || (!device.isEmpty() && QFileInfo(p.path).canonicalFilePath() == device)) {
                w.byId = p.byId;
                w.usbSerial = p.serialNumber;
            }
        }
    }
    std::unique_ptr<PortWatcher> watcher;
    if (adapters) {
        watcher = std::make_unique<PortWatcher>();
        QString why;
        if (!watcher->Start(&why))
            Complain(QStringLiteral("tolvarctl: adapters that come later are not seen: %1").arg(why));
        for (const PortEntry& p : watcher->Ports())
            AddAdapter(p);
        connect(watcher.get(), &PortWatcher::changed, this, [this](const PortChange& change) {
            for (const PortEntry& p : change.removed) {
                if (m_ports.count(p.path) != 0 && m_ports[p.path].adapter)
                    Forget(p.path);
            }
            for (const PortEntry& p : change.added)
                AddAdapter(p);
        });
    }
    std::unique_ptr<QSocketNotifier> signalled;
    if (ending::Asked().WakeFd() >= 0) {
        signalled = std::make_unique<QSocketNotifier>(ending::Asked().WakeFd(), QSocketNotifier::Read);
        connect(signalled.get(), &QSocketNotifier::activated, this, [this] {
            if (!m_finishing)
                Finish(ending::ExitStatus());
        });
    }
    Progress(m_options, QStringLiteral("station: watching %1%2, asking every %3 s; Ctrl+C ends")
                            .arg(fixed.isEmpty() ? QStringLiteral("no fixed port") : fixed.join(u' '),
                                 adapters ? QStringLiteral(" and USB serial adapters") : QString())
                            .arg(static_cast<double>(m_options.probeIntervalMs) / 1000.0));
    m_timer.setInterval(static_cast<int>(m_options.probeIntervalMs));
    connect(&m_timer, &QTimer::timeout, this, &Station::Tick);
    if (m_stop.Raised())
        return ending::ExitStatus();
    m_timer.start();
    ShowStatus();
    Tick();
    m_loop.exec();
    ClearStatus();
    if (m_stop.Raised())
        m_status = ending::ExitStatus();
    Out(QStringLiteral("%1%2").arg(m_stop.Raised() ? QStringLiteral("interrupted: ") : QString(), Summary()));
    std::fflush(stdout);
    return m_status;
}

} // namespace

int RunStation(const CtlOptions& options, const Cancel& stop) {
    const QString& name = options.commandName;
    if (options.positional.isEmpty())
        return Usage(QStringLiteral("station takes a PROFILE, and the PORTs to watch if any"), name);
    if (options.logFile.isEmpty())
        return Usage(QStringLiteral("station needs --log FILE: nothing is provisioned without a record"), name);
    const QString profilePath = options.positional[0];
    if (profilePath == u"-")
        return Usage(QStringLiteral("station reads its profile from a file, which the record names"), name);
    const QStringList fixed = options.positional.mid(1);
    if (const QString twice = SameDeviceTwice(fixed); !twice.isEmpty())
        return Usage(twice, name);
    if (const QString tooMany = FitOpenFiles(fixed.size() + 16); !tooMany.isEmpty())
        return Usage(tooMany, name);
    QList<station::Assign> assigns;
    for (const QString& text : options.assign) {
        QString why;
        const std::optional<station::Assign> a = station::ParseAssign(text, why);
        if (!a)
            return Usage(why, name);
        for (const station::Assign& earlier : assigns)
            if (earlier.key == a->key)
                return Usage(QStringLiteral("--assign %1 is given twice").arg(a->key), name);
        assigns << *a;
    }

    const std::optional<ModuleConfig> base = LoadProfile(profilePath, ProfileUse::ToSend);
    if (stop.Raised())
        return ending::ExitStatus();
    if (!base)
        return kBadProfile;
    // The record names the profile by its bytes as well: the same read the check above made.
    const profile::Source source = profile::ReadFile(profilePath, ending::Asked().WakeFd());
    if (!source.text || profile::FromJson(*source.text).config != base) {
        Err(QStringLiteral("tolvarctl: %1 changed while it was read; nothing sent").arg(safe::Printable(profilePath)));
        return kBadProfile;
    }
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(*source.text, QCryptographicHash::Sha256).toHex());

    // Every refusal before anything is sent: the numbering, its state file, the record.
    station::Record record;
    if (const QString why = record.Open(options.logFile); !why.isEmpty())
        return Usage(QStringLiteral("cannot write the record %1: %2").arg(safe::Printable(options.logFile), why),
                     name);
    std::optional<station::State> state;
    const QString statePath =
        options.stateFile.isEmpty() ? options.logFile + QStringLiteral(".state") : options.stateFile;
    if (!assigns.isEmpty()) {
        state = station::State{assigns, 0};
        struct stat st {};
        if (::lstat(safe::NativeName(statePath).constData(), &st) == 0) {
            const profile::Source text = profile::ReadFile(statePath, ending::Asked().WakeFd());
            QString why = text.text ? QString() : text.error;
            const std::optional<station::State> kept =
                text.text ? station::ParseState(*text.text, why) : std::nullopt;
            if (!kept)
                return Usage(QStringLiteral("state file %1: %2").arg(safe::Printable(statePath), why), name);
            if (const QString differs = station::Mismatch(kept->assigns, assigns); !differs.isEmpty())
                return Usage(QStringLiteral("state file %1 belongs to another numbering: %2; give its --assign, "
                                            "or another --state")
                                 .arg(safe::Printable(statePath), differs),
                             name);
            state = kept;
        }
        if (const station::Applied first = station::Apply(*base, assigns, state->reserved); !first.config)
            return Usage(QStringLiteral("--assign: %1; nothing sent").arg(first.error), name);
        if (const QString why = safe::Save(statePath, station::StateText(*state)); !why.isEmpty())
            return Usage(QStringLiteral("cannot keep the state in %1: %2").arg(safe::Printable(statePath), why),
                         name);
    }

    Station station(options, stop, *base, profilePath, sha256, state, statePath, record);
    return station.Run(fixed, options.adapters || fixed.isEmpty());
}
