/*
 * Carries the steps around a batch of ports. Before it, ProfileAndPorts checks the command line,
 * makes room for open files and loads the profile, and its first failure becomes the exit status.
 * During it, BatchProgress reports each port as it finishes. Afterwards the PortOutcome values are
 * turned into text lines, a JSON document or the summary of an interrupted run. Messages about the
 * run go through Err and results through Out or PrintJson.
 */
#include "Common.h"

#include "Commands.h"
#include "Output.h"
#include "SafeOutput.h"
#include "Signals.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

// Returns the status so that a caller can refuse and leave in one statement, `return Usage(...)`.
int Usage(const QString& why, const QString& command) {
    Err(QStringLiteral("tolvarctl: ") + why);
    Err(command.isEmpty() ? QStringLiteral("Try 'tolvarctl --help'.")
                          : QStringLiteral("Try 'tolvarctl %1 --help'.").arg(command));
    return kUsage;
}

// The result holds the address of `stop`, not a copy, so the Cancel must outlive the batch that
// uses it.
BatchStop StopOf(const CtlOptions& options, const Cancel& stop) {
    return BatchStop{&stop, options.deadlineMs};
}

std::optional<ModuleConfig> LoadProfile(const QString& path, ProfileUse use, bool allErrors, QByteArray* text) {
    // Standard input and FIFOs wait for their writer; a signal ends the wait.
    const bool fromStdin = path == u"-";
    // Said before the read, which may block with nothing else to show that input is awaited.
    if (fromStdin)
        Err(QStringLiteral("tolvarctl: reading the profile from standard input"));
    const profile::Source source = fromStdin ? profile::ReadDescriptor(STDIN_FILENO, ending::Asked().WakeFd())
                                             : profile::ReadFile(path, ending::Asked().WakeFd());
    // Silent on purpose of the return value: the caller tells this from a bad profile by asking
    // ending::Asked().
    if (source.cancelled)
        return std::nullopt;
    const QString shown = safe::Printable(path);
    if (!source.text) {
        Err(QStringLiteral("tolvarctl: cannot read profile %1: %2").arg(shown, source.error));
        return std::nullopt;
    }
    // Handed over before parsing, so the caller has the bytes even when the profile turns out to
    // be invalid.
    if (text != nullptr)
        *text = *source.text;
    const profile::Parsed parsed = profile::FromJson(*source.text);
    if (!parsed.config) {
        const QString errors = Count(parsed.errors.size(), QStringLiteral("error"), QStringLiteral("errors"));
        Err(use == ProfileUse::ToSend ? QStringLiteral("tolvarctl: %1: %2, nothing sent:").arg(shown, errors)
                                      : QStringLiteral("tolvarctl: %1: %2:").arg(shown, errors));
        // With 25 errors and `allErrors` false, 20 are listed and the line after them says 5 more.
        const qsizetype listed =
            allErrors ? parsed.errors.size() : std::min(parsed.errors.size(), kShownProfileErrors);
        for (qsizetype i = 0; i < listed; ++i)
            Err(QStringLiteral("  ") + parsed.errors[i]);
        if (listed < parsed.errors.size())
            Err(QStringLiteral("  ... and %1 more").arg(parsed.errors.size() - listed));
    }
    return parsed.config;
}

// The checks on the command line come before the profile is loaded, so a command that will be
// refused never waits on standard input first. When a status is returned, `ports` may already be
// filled and must not be taken as a sign of success.
std::optional<int> ProfileAndPorts(const CtlOptions& options, std::optional<ModuleConfig>& config,
                                   QStringList& ports) {
    if (options.positional.size() < 2)
        return Usage(QStringLiteral("%1 takes a PROFILE and at least one PORT").arg(options.commandName),
                     options.commandName);
    ports = options.positional.mid(1);
    if (const QString twice = SameDeviceTwice(ports); !twice.isEmpty())
        return Usage(twice, options.commandName);
    if (const QString tooMany = FitOpenFiles(ports.size()); !tooMany.isEmpty())
        return Usage(tooMany, options.commandName);
    config = LoadProfile(options.positional[0], ProfileUse::ToSend, options.json);
    // A signal while the profile was awaited ends the run before anything is sent.
    if (ending::Asked().Raised())
        return ending::ExitStatus();
    // A load ended by a signal leaves `config` empty too. The signal has to be tested first, or an
    // interrupted run would exit as a bad profile.
    if (!config)
        return kBadProfile;
    return std::nullopt;
}

// For 100 ports at 4 files each, 64 + 400 = 464 are needed; a soft limit of 256 under a hard limit
// of 4096 is then raised to 464.
QString FitOpenFiles(qsizetype ports, qint64 perPort) {
    const rlim_t needed = static_cast<rlim_t>(kFilesBesidePorts + perPort * ports);
    struct rlimit limit {};
    // A limit that cannot be read does not stop the run, and one that is already high enough is
    // never lowered.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed)
        return {};
    // Out of descriptors halfway, ports fail for the wrong reason and lock files are left behind.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
        return QStringLiteral("%1 ports need about %2 open files, and the limit is %3 (ulimit -Hn)")
            .arg(ports)
            .arg(static_cast<qulonglong>(needed))
            .arg(static_cast<qulonglong>(limit.rlim_max));
    // Only the soft limit changes. It may go up to the hard one without privileges, and the new
    // value holds for the rest of the process.
    limit.rlim_cur = needed;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return QStringLiteral("%1 ports need about %2 open files, and the limit of %3 cannot be raised: %4")
            .arg(ports)
            .arg(static_cast<qulonglong>(needed))
            .arg(static_cast<qulonglong>(limit.rlim_cur))
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// Each port lands in exactly one list. Success is tested first, so a confirmed port counts as done
// although data was sent to it too.
QString Interruption(const QList<PortOutcome>& outcomes, bool writing) {
    QStringList done, sentOnly, untouched;
    for (const PortOutcome& o : outcomes) {
        if (o.cause == Verdict::Ok)
            done << o.port;
        else if (o.sent)
            sentOnly << o.port;
        else
            untouched << o.port;
    }
    const auto list = [](const QStringList& l) {
        return l.isEmpty() ? QStringLiteral("none") : l.join(u' ');
    };
    // For a read, having sent the request changes nothing on the module, so those ports are simply
    // listed as not read.
    if (!writing)
        return QStringLiteral("interrupted: read %1; not read %2")
            .arg(list(done), list(sentOnly + untouched));
    return QStringLiteral("interrupted: written %1; sent, not confirmed %2; not written %3")
        .arg(list(done), list(sentOnly), list(untouched));
}

void PutOutcome(QJsonObject& entry, const PortOutcome& o) {
    entry[QStringLiteral("outcome")] = CauseWord(o.cause);
    entry[QStringLiteral("reason")] = o.cause == Verdict::Ok ? QJsonValue() : QJsonValue(CauseText(o));
}

void PutComparison(QJsonObject& entry, const std::optional<QList<profile::Difference>>& differences) {
    entry[QStringLiteral("matches")] = differences ? QJsonValue(differences->isEmpty()) : QJsonValue();
    entry[QStringLiteral("differences")] =
        differences ? QJsonValue(DifferencesJson(*differences)) : QJsonValue();
}

// `summary` is taken by value, so the two keys added here do not show up in the caller's object.
void PrintBatchJson(const QString& command, const QString& profile, const QJsonArray& ports,
                    QJsonObject summary, qsizetype total, bool interrupted) {
    summary[QStringLiteral("total")] = static_cast<qint64>(total);
    summary[QStringLiteral("interrupted")] = interrupted;
    QJsonObject doc;
    doc[QStringLiteral("command")] = command;
    if (!profile.isEmpty())
        doc[QStringLiteral("profile")] = profile;
    doc[QStringLiteral("ports")] = ports;
    doc[QStringLiteral("summary")] = summary;
    PrintJson(doc);
}

// All three texts go into one arg() call, which substitutes in a single pass: a % sequence inside
// a port name or message is not mistaken for a placeholder.
QString PortLine(const CtlOptions& options, const PortOutcome& o, const QString& text, bool good) {
    return QStringLiteral("%1  %2  %3").arg(o.port, Paint(options, text, good), Seconds(o.us));
}

void PrintDifferences(const QList<profile::Difference>& differences, const QString& other) {
    for (const profile::Difference& d : differences)
        Out(QStringLiteral("    %1: module %2, %3 %4").arg(d.key, d.module, other, d.profile));
}

QJsonObject PortJson(const PortOutcome& o) {
    QJsonObject entry;
    entry[QStringLiteral("port")] = o.port;
    PutOutcome(entry, o);
    entry[QStringLiteral("seconds")] = JsonSeconds(o.us);
    entry[QStringLiteral("sent")] = o.sent;
    return entry;
}

// With -q the result is an empty function, which must be tested before it is called. Otherwise the
// count lives inside the returned function, so a copy of it would go on counting separately.
std::function<void(const PortOutcome&)> BatchProgress(const CtlOptions& options, qsizetype total) {
    if (options.quiet)
        return {};
    // The batch calls this under its lock, one port at a time.
    return [total, finished = 0](const PortOutcome& o) mutable {
        // Counts in order of finishing, not by place in the port list: the third of five to finish
        // shows [3/5] wherever it was named.
        ++finished;
        // A port is done only if its own outcome is Ok and the read-back, where there was one, is
        // Ok as well; a good write with a failed read-back is reported as failed.
        Err(QStringLiteral("tolvarctl: [%1/%2] %3 %4")
                .arg(finished)
                .arg(total)
                .arg(o.port, o.cause == Verdict::Ok && (!o.readBack || o.readBack->cause == Verdict::Ok)
                                 ? QStringLiteral("done")
                                 : QStringLiteral("failed")));
    };
}
