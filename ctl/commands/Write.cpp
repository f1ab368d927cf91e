// write: one profile to many modules at once, each reply checked against it.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "Signals.h"

#include <QJsonArray>
#include <QJsonObject>

int RunWrite(const CtlOptions& options, const std::atomic<bool>& stop) {
    std::optional<ModuleConfig> config;
    QStringList ports;
    if (const std::optional<int> ended = ProfileAndPorts(options, config, ports))
        return *ended;
    const WriteFrame frame = config->EncodeWriteFrame();
    if (options.dryRun) {
        Out(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size()).toHex(' ').toUpper()));
        Progress(options, QStringLiteral("dry run, nothing sent to %1").arg(ports.join(u' ')));
        return kOk;
    }
    Progress(options, QStringLiteral("writing %1").arg(Count(ports.size(), QStringLiteral("port"),
                                                                QStringLiteral("ports"))));
    const QList<PortOutcome> outcomes = WritePorts(ports, *config, StopOf(options, stop), BatchProgress(options, ports.size()));
    const bool interrupted = stop.load();
    qsizetype written = 0;
    QJsonArray entries;
    for (const PortOutcome& o : outcomes) {
        const bool good = o.cause == Cause::Ok;
        written += good ? 1 : 0;
        // What the module holds against what was sent, whenever it replied.
        const QList<profile::Difference> diffs =
            o.module ? profile::Compare(*o.module, *config) : QList<profile::Difference>{};
        if (options.json) {
            QJsonObject entry = PortJson(o);
            entry[QStringLiteral("differences")] = o.module ? QJsonValue(DifferencesJson(diffs)) : QJsonValue();
            entries.append(entry);
            continue;
        }
        Out(QStringLiteral("%1  %2  %3")
                .arg(o.port, Paint(options, good ? QStringLiteral("written") : CauseText(o), good),
                     Seconds(o.ms)));
        for (const profile::Difference& d : diffs)
            Out(QStringLiteral("    %1: module %2, sent %3").arg(d.key, d.module, d.profile));
    }
    if (options.json) {
        QJsonObject summary;
        summary[QStringLiteral("total")] = static_cast<qint64>(outcomes.size());
        summary[QStringLiteral("written")] = static_cast<qint64>(written);
        summary[QStringLiteral("failed")] = static_cast<qint64>(outcomes.size() - written);
        summary[QStringLiteral("interrupted")] = interrupted;
        QJsonObject doc;
        doc[QStringLiteral("command")] = QStringLiteral("write");
        doc[QStringLiteral("profile")] = options.positional[0];
        doc[QStringLiteral("ports")] = entries;
        doc[QStringLiteral("summary")] = summary;
        PrintJson(doc);
    } else if (interrupted) {
        Out(Interruption(outcomes, true));
    } else {
        Out(QStringLiteral("%1 of %2 written").arg(written).arg(outcomes.size()));
    }
    if (interrupted)
        return ending::ExitStatus();
    return written == outcomes.size() ? kOk : kPortFailed;
}
