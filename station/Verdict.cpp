/*
 * Sorts the outcome of a write and its read back into a stage, a word, a reason and differences,
 * and lists differences as JSON. Judge settles a failed write first, then a read back that is
 * absent or failed, and only then lets the comparison decide, so a pass needs both steps to
 * succeed and no difference left.
 */
#include "Verdict.h"

#include <QJsonObject>

namespace station {

ModuleVerdict Judge(const PortOutcome& o, const ModuleConfig& sent) {
    ModuleVerdict v;
    // Done before the write's own cause is looked at, so a failed write still reports what its
    // read back found.
    if (o.readBack && o.readBack->cause == Verdict::Ok && o.readBack->module)
        v.readBack = profile::Compare(*o.readBack->module, sent);
    if (o.cause != Verdict::Ok) {
        v.word = CauseWord(o.cause);
        v.reason = CauseText(o);
        v.text = CauseText(o);
        if (o.module)
            v.differences = profile::Compare(*o.module, sent);
        return v;
    }
    // Past this check the comparison at the top has run, so v.differences holds a list and may be
    // dereferenced.
    if (!o.readBack || o.readBack->cause != Verdict::Ok || !o.readBack->module) {
        v.stage = ModuleVerdict::Stage::NotReadBack;
        v.word = CauseWord(o.readBack ? o.readBack->cause : Verdict::NoReply);
        const QString why = o.readBack ? CauseText(*o.readBack) : QStringLiteral("not read back");
        v.reason = QStringLiteral("read back: ") + why;
        v.text = QStringLiteral("written; read back: ") + why;
        return v;
    }
    v.differences = v.readBack;
    v.passed = v.differences->isEmpty();
    v.stage = v.passed ? ModuleVerdict::Stage::Verified : ModuleVerdict::Stage::Differs;
    v.word = CauseWord(v.passed ? Verdict::Ok : Verdict::Mismatch);
    // A default QJsonValue is null, the reason's value for a pass.
    v.reason = v.passed ? QJsonValue() : QJsonValue(QStringLiteral("read back differs from what was sent"));
    v.text = v.passed ? QStringLiteral("written and verified") : QStringLiteral("written; read back differs");
    return v;
}

} // namespace station

QJsonArray DifferencesJson(const QList<profile::Difference>& differences) {
    QJsonArray list;
    for (const profile::Difference& d : differences) {
        QJsonObject o;
        o[QStringLiteral("field")] = d.key;
        o[QStringLiteral("module")] = d.module;
        o[QStringLiteral("profile")] = d.profile;
        list.append(o);
    }
    return list;
}
