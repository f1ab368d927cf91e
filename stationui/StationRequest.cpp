/*
 * Turns the window's command line into a request, and a request into the station's set-up. Parsing
 * only sorts the options and notes whether they suffice to run at once; building then checks the
 * values, reads the profile and stops at the first thing that does not hold. A request can
 * therefore be complete and still be refused when it is built.
 */
#include "StationRequest.h"

#include "Batch.h"
#include "Options.h"
#include "Profile.h"
#include "SafeOutput.h"
#include "Signals.h"

#include <QCoreApplication>

namespace {

constexpr char kOption[] = "--station";

// tolvarctl station's help with the window's own first lines; the options are the same.
QString WindowHelp(const QString& ctlHelp) {
    // Finds the first option line and keeps its leading newline, which ends the sentence put
    // before it. With no option line the index is -1 and a bare newline stands in.
    const qsizetype options = ctlHelp.indexOf(QLatin1String("\n  --"));
    return QStringLiteral("Usage: tolvar --station [--log FILE] [OPTION]... [PROFILE [PORT]...]\n"
                          "The production station in a window: a tile for each port or USB adapter, the counts,\n"
                          "and the last record lines. With PROFILE, --log and a PORT (or --adapters) it runs at\n"
                          "once and offers only Stop; otherwise it opens on its set-up. The options are those of\n"
                          "tolvarctl station, with the same meanings:") +
           (options < 0 ? QStringLiteral("\n") : ctlHelp.mid(options));
}

} // namespace

bool IsStationCommand(const QStringList& arguments) {
    // The program name is skipped, and only an argument equal to the whole option counts:
    // "--station=x" does not.
    return arguments.mid(1).contains(QLatin1String(kOption));
}

StationRequest ParseStationRequest(const QStringList& arguments) {
    StationRequest r;
    QStringList rest = arguments.mid(1);
    // The shared parser gets "station" as its command instead, so "tolvar --station --log r.jsonl
    // p.json" is parsed as "station --log r.jsonl p.json".
    rest.removeAll(QLatin1String(kOption));
    // tolvarctl's own parser, for the same options with the same meanings.
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("station")} + rest);
    if (line.action == CommandLineAction::Help || line.action == CommandLineAction::Version) {
        r.help = true;
        // Version text takes the help path too, but goes out unchanged.
        r.helpText = line.action == CommandLineAction::Help ? WindowHelp(line.text) : line.text;
        return r;
    }
    if (line.action != CommandLineAction::Run) {
        r.problem = line.text;
        return r;
    }
    const CtlOptions& o = line.options;
    if (!o.positional.isEmpty()) {
        // The first positional is the profile and the rest are ports: "p.json /dev/ttyUSB0
        // /dev/ttyUSB1" gives one profile and two ports.
        r.profilePath = o.positional[0];
        r.ports = o.positional.mid(1);
    }
    r.assign = o.assign;
    r.logFile = o.logFile;
    r.stateFile = o.stateFile;
    r.adapters = o.adapters;
    r.labels = o.labels;
    r.probeIntervalMs = o.probeIntervalMs;
    // Assignments and the state file do not count here; a request without them can still run at
    // once.
    r.complete = !r.profilePath.isEmpty() && !r.logFile.isEmpty() && (!r.ports.isEmpty() || r.adapters);
    return r;
}

std::optional<station::Setup> BuildStationSetup(const StationRequest& request, QString& why,
                                                QStringList& profileErrors) {
    station::Setup setup;
    setup.profilePath = request.profilePath;
    // "-" passes as a profile path in the parsed request and is turned away only here.
    if (setup.profilePath.isEmpty() || setup.profilePath == u"-") {
        why = QStringLiteral("the station reads its profile from a file, which the record names");
        return std::nullopt;
    }
    if (request.logFile.isEmpty()) {
        why = QStringLiteral("the station needs a record file: nothing is provisioned without a record");
        return std::nullopt;
    }
    // ParseAssigns fills `why` itself when it fails.
    const std::optional<QList<station::Assign>> assigns = station::ParseAssigns(request.assign, why);
    if (!assigns)
        return std::nullopt;
    setup.assigns = *assigns;
    const profile::Source source = profile::ReadFile(setup.profilePath, ending::Asked().WakeFd());
    if (!source.text) {
        why = QStringLiteral("cannot read profile %1: %2").arg(safe::Printable(setup.profilePath), source.error);
        return std::nullopt;
    }
    const profile::Parsed parsed = profile::FromJson(*source.text);
    if (!parsed.config) {
        // The one refusal that fills profileErrors; after the others the caller's list is as it
        // was.
        profileErrors = parsed.errors;
        why = QStringLiteral("%1: %2 errors, nothing sent").arg(safe::Printable(setup.profilePath)).arg(parsed.errors.size());
        return std::nullopt;
    }
    // The text and the configuration come from the same single read, so they agree even if the
    // file changes afterwards.
    setup.profileText = *source.text;
    setup.base = *parsed.config;
    setup.logFile = request.logFile;
    setup.stateFile = request.stateFile;
    setup.fixed = request.ports;
    if (const QString twice = SameDeviceTwice(setup.fixed); !twice.isEmpty()) {
        why = twice;
        return std::nullopt;
    }
    // Without a named port adapters are switched on even if not asked for, so the set-up always
    // has somewhere to look for modules. With ports named, --adapters adds to them.
    setup.adapters = request.adapters || request.ports.isEmpty();
    setup.probeIntervalMs = request.probeIntervalMs;
    setup.labels = request.labels;
    return setup;
}

