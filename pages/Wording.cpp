/*
 * Turns the outcome of the form rules into text for the user. One table holds the words and the
 * caret flag of each refusable field, and Find is the one way into it, so the text, the message
 * box and the caret decision for a refusal come from the same row. A refusal without a row passes
 * through as null, then as an empty text, then as no message box, which is how a store can fail
 * silently.
 */
#include "Wording.h"

#include <algorithm>

namespace {

struct RefusalWords {
    Field field;
    const char* text; // UTF-8 source text of context "Wording"
    bool caret;
};

// Only incomplete BTR and transmit-identifier fields take the caret; the CAN lists refuse silently.
constexpr RefusalWords kRefusals[] = {
    {Field::ConversionMode, QT_TRANSLATE_NOOP("Wording", "转换模式没有设置或设置出错"), false},
    {Field::Direction, QT_TRANSLATE_NOOP("Wording", "转换方向没有设置或设置出错"), false},
    {Field::IdOffset, QT_TRANSLATE_NOOP("Wording", "起始偏移没有设置或设置出错"), false},
    {Field::IdLength, QT_TRANSLATE_NOOP("Wording", "长度没有设置或设置出错"), false},
    {Field::Gap, QT_TRANSLATE_NOOP("Wording", "时间间隔没有设置或设置出错"), false},
    {Field::BaudRate, QT_TRANSLATE_NOOP("Wording", "串口参数中波特率没有设置或设置出错"), false},
    {Field::Parity, QT_TRANSLATE_NOOP("Wording", "串口参数奇偶校验没有设置或设置出错"), false},
    {Field::Btr, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡BTR 0/1 填写不完整"), true},
    {Field::TxId, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡发送标识符项填写不完整"), true},
    {Field::Code, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡过滤验收码项填写不完整"), false},
    {Field::Code1, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡过滤验收码项填写不完整"), false},
    {Field::Code2, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡过滤验收码项填写不完整"), false},
    {Field::Mask, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡过滤屏蔽码项填写不完整"), false},
    {Field::Mask1, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡过滤屏蔽码项填写不完整"), false},
    {Field::Mask2, QT_TRANSLATE_NOOP("Wording", "CAN参数选项卡过滤屏蔽码项填写不完整"), false},
};

// Gives null both when nothing was refused and when the field has no row, so callers must test the
// result before reading it.
const RefusalWords* Find(const Refusal& refusal) {
    if (!refusal.Refused())
        return nullptr;
    const auto* it = std::find_if(std::begin(kRefusals), std::end(kRefusals),
                                  [&refusal](const RefusalWords& w) { return w.field == refusal.field; });
    return it == std::end(kRefusals) ? nullptr : it;
}

} // namespace

QString Wording::RefusalText(const Refusal& refusal) {
    const RefusalWords* w = Find(refusal);
    // The table holds source text and tr runs at each call, so the words follow the translation
    // installed at that moment.
    return w == nullptr ? QString() : tr(w->text);
}

std::optional<Message> Wording::RefusalReport(const Refusal& refusal) {
    const QString text = RefusalText(refusal);
    if (text.isEmpty())
        return std::nullopt;
    return Message{text, NoticeCaption(), MsgIcon::Error};
}

bool Wording::RefusalTakesCaret(const Refusal& refusal) {
    const RefusalWords* w = Find(refusal);
    return w != nullptr && w->caret;
}

QString Wording::Timing(const BitTiming& timing) {
    // Only %1 to %3 are placeholders; the lone percent sign after %2 is printed as it stands.
    return timing.Format(tr("%1 kbit/s，采样点 %2 %，SJW %3"), tr("，三次采样"));
}

QString NoticeCaption() {
    return Wording::tr("友情提示");
}

QString SuccessCaption() {
    return Wording::tr("成功提示");
}
