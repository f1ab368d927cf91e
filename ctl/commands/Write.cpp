// write: one profile to many modules at once, each reply checked against it, and with --verify
// each module read back on the port still open.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "Signals.h"
#include "Verdict.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Null when there was no read-back at all. One that failed still gives an object with its outcome,
// with diffs then being nullopt.
QJsonValue ReadBackJson(const PortOutcome& o, const std::optional<QList<profile::Difference>>& diffs) {
    if (!o.readBack)
        return QJsonValue();
    QJsonObject entry;
    PutOutcome(entry, *o.readBack);
    PutComparison(entry, diffs);
    return entry;
}

} // namespace

int RunWrite(const CtlOptions& options, const Cancel& stop) {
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
    const QString count = Count(ports.size(), QStringLiteral("port"), QStringLiteral("ports"));
    Progress(options, options.verify ? QStringLiteral("writing and verifying %1").arg(count)
                                     : QStringLiteral("writing %1").arg(count));
    const QList<PortOutcome> outcomes =
        options.verify
            ? WriteAndReadBackPorts(ports, *config, StopOf(options, stop),
                                    BatchProgress(options, ports.size()))
            : WritePorts(ports, *config, StopOf(options, stop), BatchProgress(options, ports.size()));
    const bool interrupted = stop.Raised();
    qint64 written = 0, verified = 0, differing = 0, unverified = 0;
    QJsonArray entries;
    for (const PortOutcome& o : outcomes) {
        const bool good = o.cause == Verdict::Ok;
        written += good ? 1 : 0;
        // What the module holds against what was sent, whenever it replied.
        const QList<profile::Difference> diffs =
            o.module ? profile::Compare(*o.module, *config) : QList<profile::Difference>{};
        // The station's verdict on the module; what the read back found when it was read back.
        const station::ModuleVerdict v = station::Judge(o, *config);
        const std::optional<QList<profile::Difference>>& backDiffs = v.readBack;
        if (good && options.verify) {
            unverified += v.stage == station::ModuleVerdict::Stage::NotReadBack ? 1 : 0;
            verified += v.stage == station::ModuleVerdict::Stage::Verified ? 1 : 0;
            differing += v.stage == station::ModuleVerdict::Stage::Differs ? 1 : 0;
        }
        if (options.json) {
            QJsonObject entry = PortJson(o);
            entry[QStringLiteral("differences")] =
                o.module ? QJsonValue(DifferencesJson(diffs)) : QJsonValue();
            entry[QStringLiteral("verify")] = ReadBackJson(o, backDiffs);
            entries.append(entry);
            continue;
        }
        if (!good || !options.verify) {
            Out(PortLine(options, o, good ? QStringLiteral("written") : CauseText(o), good));
            PrintDifferences(diffs, QStringLiteral("sent"));
            continue;
        }
        Out(PortLine(options, o, v.text, v.passed));
        if (backDiffs)
            PrintDifferences(*backDiffs, QStringLiteral("profile"));
    }
    if (options.json) {
        QJsonObject summary;
        summary[QStringLiteral("written")] = written;
        summary[QStringLiteral("failed")] = static_cast<qint64>(outcomes.size()) - written + unverified;
        summary[QStringLiteral("verified")] = options.verify ? QJsonValue(verified) : QJsonValue();
        summary[QStringLiteral("differing")] = options.verify ? QJsonValue(differing) : QJsonValue();
        PrintBatchJson(QStringLiteral("write"), options.positional[0], entries, summary, outcomes.size(),
                       interrupted);
    } else if (interrupted) {
        Out(Interruption(outcomes, true));
    } else if (options.verify) {
        Out(QStringLiteral("%1 of %2 written, %3 verified, %4 differ")
                .arg(written)
                .arg(outcomes.size())
                .arg(verified)
                .arg(differing));
    } else {
        Out(QStringLiteral("%1 of %2 written").arg(written).arg(outcomes.size()));
    }
    if (interrupted)
        return ending::ExitStatus();
    if (written < outcomes.size() || unverified > 0)
        return kPortFailed;
    return differing > 0 ? kDiffers : kOk;
}
