// station: tolvarctl's face of the production station (station/Station.h): its command line, one
// line per module, a status line on a terminal, and the summary at the end.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "SafeOutput.h"
#include "Signals.h"
#include "KeptPort.h"
#include "Station.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

QString ValuesText(const station::Assigned& values) {
    QStringList parts;
    for (const auto& [key, value] : values)
        parts << QStringLiteral("%1=%2").arg(key, value);
    return parts.join(u' ');
}

// What the terminal shows while the station runs.
class Screen {
public:
    Screen(const CtlOptions& options, const station::Station& station)
        : m_options(options), m_station(station), m_terminal(::isatty(STDOUT_FILENO) != 0) {}

    void Show(const station::Event& e) {
        using Kind = station::Event::Kind;
        switch (e.kind) {
        case Kind::Done:
            Module(e);
            break;
        case Kind::Fault:
        case Kind::Note:
        case Kind::Unopenable:
            Complain(e);
            break;
        case Kind::LabelNeeded:
            Clear();
            Progress(m_options, QStringLiteral("%1: waiting for its label").arg(e.port));
            break;
        case Kind::LabelRefused:
            Clear();
            Err(QStringLiteral("tolvarctl: %1: %2; scan its label again").arg(e.port, e.text));
            break;
        case Kind::Opened:
            Clear();
            Progress(m_options, QStringLiteral("%1: open now").arg(e.port));
            break;
        case Kind::Ended:
            m_ended = true;
            Clear();
            return;
        default:
            break;
        }
        Status();
    }
    bool Ended() const { return m_ended; }
    void Clear() {
        if (m_statusShown)
            std::fputs("\r\x1b[K", stdout);
        m_statusShown = false;
    }

private:
    void Module(const station::Event& e) {
        const QString where = e.byId.isEmpty() ? e.port : QStringLiteral("%1 (%2)").arg(e.port, e.byId);
        const QString values = ValuesText(e.values);
        QString text = QStringLiteral("%1  %2%3  %4  %5")
                           .arg(e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), where,
                                values.isEmpty() ? QString() : QStringLiteral("  ") + values,
                                Paint(m_options, e.verdict.text, e.verdict.passed), Seconds(e.us));
        if (!e.label.isEmpty())
            text += QStringLiteral("  label ") + safe::Printable(e.label);
        if (!e.recorded)
            text += QStringLiteral("  (not recorded)");
        Clear();
        Out(text);
        std::fflush(stdout);
        if (!e.verdict.passed && e.recorded && m_terminal) {
            std::fputc('\a', stdout);
            std::fflush(stdout);
        }
    }
    void Complain(const station::Event& e) {
        Clear();
        Err(e.kind == station::Event::Kind::Unopenable ? QStringLiteral("tolvarctl: %1: %2").arg(e.port, e.text)
                                                       : QStringLiteral("tolvarctl: ") + e.text);
    }
    void Status() {
        if (!m_terminal || m_ended)
            return;
        Clear();
        const station::Tally& t = m_station.Counts();
        const QString text = QStringLiteral("watching %1: %2 done, %3 failed")
                                 .arg(Count(m_station.Ports(), QStringLiteral("port"), QStringLiteral("ports")))
                                 .arg(t.passed)
                                 .arg(t.failed);
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        m_statusShown = true;
    }

    const CtlOptions& m_options;
    const station::Station& m_station;
    const bool m_terminal;
    bool m_statusShown = false;
    bool m_ended = false;
};

QString Summary(const station::Tally& t) {
    QString text = QStringLiteral("%1 provisioned, %2 failed").arg(t.passed).arg(t.failed);
    if (!t.used.empty()) {
        const QString first = ValuesText(t.used.begin()->second);
        text += t.used.size() == 1 ? QStringLiteral("; value used: %1").arg(first)
                                   : QStringLiteral("; values used: %1 to %2 (%3)")
                                         .arg(first, ValuesText(t.used.rbegin()->second),
                                              QString::number(static_cast<qulonglong>(t.used.size())));
    }
    if (!t.failedValues.isEmpty()) {
        QStringList failed;
        for (const station::Assigned& values : t.failedValues)
            failed << ValuesText(values);
        text += QStringLiteral("; failed: %1").arg(failed.join(QStringLiteral(", ")));
    }
    return text;
}

} // namespace

int RunStation(const CtlOptions& options, const Cancel& stop) {
    const QString& name = options.commandName;
    if (options.positional.isEmpty())
        return Usage(QStringLiteral("station takes a PROFILE, and the PORTs to watch if any"), name);
    if (options.logFile.isEmpty())
        return Usage(QStringLiteral("station needs --log FILE: nothing is provisioned without a record"), name);
    station::Setup setup;
    setup.profilePath = options.positional[0];
    if (setup.profilePath == u"-")
        return Usage(QStringLiteral("station reads its profile from a file, which the record names"), name);
    setup.fixed = options.positional.mid(1);
    if (const QString twice = SameDeviceTwice(setup.fixed); !twice.isEmpty())
        return Usage(twice, name);
    // Every port on a thread of its own, adapters that may come included: checked before anything is
    // opened or locked, since running out halfway leaves ports and lock files behind.
    const bool adapters = options.adapters || setup.fixed.isEmpty();
    constexpr qsizetype kAdaptersAllowedFor = 16;
    if (const QString tooMany =
            FitOpenFiles(setup.fixed.size() + (adapters ? kAdaptersAllowedFor : 0), station::kFilesPerKeptPort);
        !tooMany.isEmpty())
        return Usage(tooMany, name);
    {
        QString why;
        const std::optional<QList<station::Assign>> assigns = station::ParseAssigns(options.assign, why);
        if (!assigns)
            return Usage(why, name);
        setup.assigns = *assigns;
    }
    // Read once: the record names the profile by these very bytes.
    const std::optional<ModuleConfig> base =
        LoadProfile(setup.profilePath, ProfileUse::ToSend, false, &setup.profileText);
    if (stop.Raised())
        return ending::ExitStatus();
    if (!base)
        return kBadProfile;
    setup.base = *base;
    setup.logFile = options.logFile;
    setup.stateFile = options.stateFile;
    setup.adapters = adapters;
    setup.probeIntervalMs = options.probeIntervalMs;
    setup.deadlineMs = options.deadlineMs;
    setup.stopAfter = options.stopAfter;
    setup.labels = options.labels;
    setup.cancel = &stop;

    station::Station station(setup);
    if (const QString why = station.Prepare(); !why.isEmpty())
        return stop.Raised() ? ending::ExitStatus() : Usage(why, name);

    if (const QString notice = ending::InterruptIgnoredNotice(QStringLiteral("this station")); !notice.isEmpty())
        Err(notice);
    Progress(options, QStringLiteral("station: watching %1%2, asking every %3 s; %4")
                          .arg(setup.fixed.isEmpty() ? QStringLiteral("no fixed port") : setup.fixed.join(u' '),
                               setup.adapters ? QStringLiteral(" and USB serial adapters") : QString())
                          .arg(static_cast<double>(options.probeIntervalMs) / 1000.0)
                          .arg(ending::HowItEnds()));
    if (stop.Raised())
        return ending::ExitStatus();
    QEventLoop loop;
    Screen screen(options, station);
    std::unique_ptr<QSocketNotifier> signalled;
    if (ending::Asked().WakeFd() >= 0) {
        signalled = std::make_unique<QSocketNotifier>(ending::Asked().WakeFd(), QSocketNotifier::Read);
        QObject::connect(signalled.get(), &QSocketNotifier::activated, &loop, [&station, &signalled] {
            signalled->setEnabled(false);
            station.Stop();
        });
    }
    // --labels: one label a line on standard input, each taken as it comes.
    std::unique_ptr<QSocketNotifier> scanner;
    QByteArray scanned;
    if (setup.labels) {
        scanner = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(scanner.get(), &QSocketNotifier::activated, &loop, [&station, &scanner, &scanned] {
            char buffer[4096];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) { // the end of the labels, or an error: no more come
                scanner->setEnabled(false);
                return;
            }
            scanned.append(buffer, got);
            qsizetype end = 0;
            while ((end = scanned.indexOf('\n')) >= 0) {
                QByteArray line = scanned.left(end);
                scanned.remove(0, end + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                station.Scan(QString::fromUtf8(line)); // a refusal is told as an event
            }
        });
    }
    station.Start([&screen, &loop](const station::Event& e) {
        screen.Show(e);
        if (e.kind == station::Event::Kind::Ended)
            loop.quit();
    });
    if (!screen.Ended())
        loop.exec();
    screen.Clear();
    const station::Tally& tally = station.Counts();
    int status = tally.fault ? kPortFailed : tally.failed == 0 ? kOk : kPortFailed;
    if (stop.Raised())
        status = ending::ExitStatus();
    Out(QStringLiteral("%1%2").arg(stop.Raised() ? QStringLiteral("interrupted: ") : QString(), Summary(tally)));
    std::fflush(stdout);
    return status;
}
