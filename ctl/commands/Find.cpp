// find: which ports have a module that answers.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "PortList.h"
#include "Signals.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// The listed ports and each given one, a listed port left out when a given name reaches the same
// device: asking one device twice at once would have the two requests fight over it.
QStringList PortsToAsk(const QStringList& given) {
    QStringList givenDevices;
    for (const QString& path : given)
        givenDevices << QFileInfo(path).canonicalFilePath();
    QStringList ports;
    for (const PortEntry& p : ListSerialPorts({})) {
        const QString device = QFileInfo(p.path).canonicalFilePath();
        if (device.isEmpty() || !givenDevices.contains(device))
            ports << p.path;
    }
    return ports + given;
}

} // namespace

int RunFind(const CtlOptions& options, const Cancel& stop) {
    if (const QString twice = SameDeviceTwice(options.positional); !twice.isEmpty())
        return Usage(twice, options.commandName);
    const QStringList ports = PortsToAsk(options.positional);
    if (const QString tooMany = FitOpenFiles(ports.size()); !tooMany.isEmpty())
        return Usage(tooMany, options.commandName);
    Progress(options, QStringLiteral("asking %1")
                          .arg(Count(ports.size(), QStringLiteral("port"), QStringLiteral("ports"))));
    const QList<PortOutcome> outcomes = ReadPorts(ports, StopOf(options, stop));
    const bool interrupted = stop.Raised();
    qint64 answered = 0;
    QJsonArray entries;
    for (const PortOutcome& o : outcomes) {
        if (options.json)
            entries.append(PortJson(o));
        if (o.cause != Verdict::Ok) {
            Err(QStringLiteral("tolvarctl: %1: %2").arg(o.port, CauseText(o)));
            continue;
        }
        ++answered;
        if (!options.json)
            Out(o.port);
    }
    if (options.json) {
        QJsonObject summary;
        summary[QStringLiteral("answered")] = answered;
        PrintBatchJson(QStringLiteral("find"), {}, entries, summary, outcomes.size(), interrupted);
    }
    if (interrupted)
        return ending::ExitStatus();
    return answered == 0 ? kPortFailed : kOk;
}
