// verify: many modules read at once and compared with a profile; nothing is written.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "Signals.h"

#include <QJsonArray>
#include <QJsonObject>

int RunVerify(const CtlOptions& options, const Cancel& stop) {
    std::optional<ModuleConfig> config;
    QStringList ports;
    if (const std::optional<int> ended = ProfileAndPorts(options, config, ports))
        return *ended;
    Progress(options, QStringLiteral("verifying %1")
                          .arg(Count(ports.size(), QStringLiteral("port"), QStringLiteral("ports"))));
    const QList<PortOutcome> outcomes =
        ReadPorts(ports, StopOf(options, stop), BatchProgress(options, ports.size()));
    const bool interrupted = stop.Raised();
    qint64 matching = 0, differing = 0, failed = 0;
    QJsonArray entries;
    for (const PortOutcome& o : outcomes) {
        const bool read = o.cause == Verdict::Ok;
        const QList<profile::Difference> diffs =
            read ? profile::Compare(*o.module, *config) : QList<profile::Difference>{};
        if (!read)
            ++failed;
        else if (diffs.isEmpty())
            ++matching;
        else
            ++differing;
        if (options.json) {
            QJsonObject entry = PortJson(o);
            PutComparison(entry, read ? std::optional(diffs) : std::nullopt);
            entries.append(entry);
            continue;
        }
        if (!read) {
            Out(PortLine(options, o, CauseText(o), false));
            continue;
        }
        Out(PortLine(options, o, diffs.isEmpty() ? QStringLiteral("matches") : QStringLiteral("differs"),
                     diffs.isEmpty()));
        PrintDifferences(diffs, QStringLiteral("profile"));
    }
    if (options.json) {
        QJsonObject summary;
        summary[QStringLiteral("matching")] = matching;
        summary[QStringLiteral("differing")] = differing;
        summary[QStringLiteral("failed")] = failed;
        PrintBatchJson(QStringLiteral("verify"), options.positional[0], entries, summary, outcomes.size(),
                       interrupted);
    } else if (interrupted) {
        Out(Interruption(outcomes, false));
    } else {
        Out(QStringLiteral("%1 match, %2 differ, %3 failed").arg(matching).arg(differing).arg(failed));
    }
    if (interrupted)
        return ending::ExitStatus();
    return failed > 0 ? kPortFailed : differing > 0 ? kDiffers : kOk;
}
