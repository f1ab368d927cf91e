/*
 * Turns the station's verdicts, port failures and label refusals into short texts for the
 * operator. Verdicts arrive as words, which are matched back to the Verdict enum and then worded
 * here; differing keys or the system's own message are appended where there are any. An empty
 * result means there is nothing to explain.
 */
#include "StationWording.h"

#include "BatchWording.h"
#include "OpenAdvice.h"

#include <QCoreApplication>
#include <QStringList>

#include <optional>

namespace {

// Looks up a literal in the StationWording context at run time. Because text is a variable here,
// each caller wraps its literal in QT_TRANSLATE_NOOP, which is what lets the translation tools
// find it; the context must be the same in both.
QString Say(const char* text) {
    return QCoreApplication::translate("StationWording", text);
}

// The outcome word back to its verdict, through the one list of words there is.
std::optional<Verdict> VerdictOfWord(const QString& word) {
    // Compares with CauseWord for each verdict, so no second table of words has to be kept in
    // step. A verdict missing from this list is not recognised, and ExchangeFailure then shows its
    // raw word.
    for (const Verdict v : {Verdict::Ok, Verdict::OpenFailed, Verdict::SendFailed, Verdict::NoReply,
                            Verdict::ShortReply, Verdict::BadMagic, Verdict::BadCrc, Verdict::Cancelled,
                            Verdict::Mismatch, Verdict::TooSlow})
        if (CauseWord(v) == word)
            return v;
    return std::nullopt;
}

// What went wrong in one exchange, the write or the read back.
QString ExchangeFailure(const QString& word) {
    const std::optional<Verdict> verdict = VerdictOfWord(word);
    if (!verdict)
        return word; // a word this window does not know yet still says something
    switch (*verdict) {
    case Verdict::Ok:
        return {};
    case Verdict::OpenFailed:
        return Say(QT_TRANSLATE_NOOP("StationWording", "无法打开串口"));
    case Verdict::SendFailed:
        return Say(QT_TRANSLATE_NOOP("StationWording", "帧未完整发出"));
    case Verdict::NoReply:
        return Say(QT_TRANSLATE_NOOP("StationWording", "无应答"));
    case Verdict::ShortReply:
        return Say(QT_TRANSLATE_NOOP("StationWording", "应答不完整"));
    case Verdict::BadMagic:
        return Say(QT_TRANSLATE_NOOP("StationWording", "应答开头不是 TOSKEV"));
    case Verdict::BadCrc:
        return Say(QT_TRANSLATE_NOOP("StationWording", "应答校验错误"));
    case Verdict::Cancelled:
        return Say(QT_TRANSLATE_NOOP("StationWording", "已中断"));
    case Verdict::Mismatch:
        return Say(QT_TRANSLATE_NOOP("StationWording", "模块应答的配置不同"));
    case Verdict::TooSlow:
        return Say(QT_TRANSLATE_NOOP("StationWording", "模块太慢"));
    }
    return word;
}

// Gives an empty text both when no comparison was made and when it found no difference; Joined
// then leaves out the separator.
QString Keys(const std::optional<QList<profile::Difference>>& differences) {
    QStringList keys;
    if (differences)
        for (const profile::Difference& d : *differences)
            keys << d.key;
    return keys.join(QStringLiteral(", "));
}

// "what: more", or what alone when there is no more to say.
QString Joined(const QString& what, const QString& keys) {
    // Both parts are filled in by one arg call, so a "%1" inside the first is not replaced by the
    // second.
    return keys.isEmpty() ? what : Say(QT_TRANSLATE_NOOP("StationWording", "%1：%2")).arg(what, keys);
}

} // namespace

// Explains the stage at which the module stopped. The recorded flag matters only for a verified
// module: a failure in an earlier stage is reported as that failure, whether it reached the record
// or not.
QString StationReason(const station::ModuleVerdict& v, bool recorded) {
    using Stage = station::ModuleVerdict::Stage;
    switch (v.stage) {
    case Stage::NotWritten:
        // A write answered with another configuration names what the module kept.
        return v.word == CauseWord(Verdict::Mismatch) ? Joined(ExchangeFailure(v.word), Keys(v.differences))
                                                      : ExchangeFailure(v.word);
    case Stage::NotReadBack:
        // The prefix tells a failed read back from a failed write, as both use the same exchange
        // texts: no reply here reads "读回失败：无应答".
        return Say(QT_TRANSLATE_NOOP("StationWording", "读回失败：%1")).arg(ExchangeFailure(v.word));
    case Stage::Differs:
        return Joined(Say(QT_TRANSLATE_NOOP("StationWording", "读回不同")), Keys(v.differences));
    case Stage::Verified:
        break;
    }
    // Verified and recorded gives an empty text, as there is nothing to explain.
    return recorded ? QString() : Say(QT_TRANSLATE_NOOP("StationWording", "未写入记录"));
}

QString StationOpenFailure(const OpenFailure& why) {
    // Only the wording is supplied here; ExplainOpenFailure picks and joins the pieces. The
    // numbered markers must therefore survive any translation of these texts.
    OpenWords words;
    words.noDevice = Say(QT_TRANSLATE_NOOP("StationWording", "设备不存在（已拔出？）"));
    words.busy = Say(QT_TRANSLATE_NOOP("StationWording", "串口忙"));
    words.heldBy = Say(QT_TRANSLATE_NOOP("StationWording", "：被 %1 (%2) 占用"));
    words.notSerialPort = Say(QT_TRANSLATE_NOOP("StationWording", "不是串口"));
    words.other = Say(QT_TRANSLATE_NOOP("StationWording", "无法打开串口"));
    words.noPermission = Say(QT_TRANSLATE_NOOP("StationWording", "没有打开串口的权限"));
    words.beforeFix = Say(QT_TRANSLATE_NOOP("StationWording", "："));
    words.joinGroup = Say(QT_TRANSLATE_NOOP("StationWording", "请加入 %1 组后重新登录"));
    words.onlyRoot = Say(QT_TRANSLATE_NOOP("StationWording", "只有 root 可以打开"));
    words.onlyRootAndOwner = Say(QT_TRANSLATE_NOOP("StationWording", "只有 root 和用户 %1 可以打开"));
    const QString text = ExplainOpenFailure(why, words);
    // An empty explanation falls back to the general text, so a tile marked as failed does not
    // stay without a reason.
    if (text.isEmpty())
        return words.other;
    // Nothing more than "cannot open" is known: the system's own words tell the rest.
    if (why.error == OpenError::Other && !why.systemText.isEmpty())
        return Joined(text, why.systemText);
    return text;
}

QString StationLabelRefusal(station::Event::Refusal refusal, const QString& label) {
    using Refusal = station::Event::Refusal;
    // Only a label already used is repeated in the message; for None the text is empty.
    switch (refusal) {
    case Refusal::EmptyLabel:
        return Say(QT_TRANSLATE_NOOP("StationWording", "空标签"));
    case Refusal::LabelUsed:
        return Say(QT_TRANSLATE_NOOP("StationWording", "标签已用过：%1")).arg(label);
    case Refusal::None:
        break;
    }
    return {};
}
