/*
 * Finds the window text for a list entry. An entry with a figure shows that figure and skips the
 * table; the others are looked up in a constant table by list key and entry name together, then
 * translated. The table is searched in order, so a duplicate pair would never be reached.
 */
#include "ChoiceWording.h"

#include <QCoreApplication>

#include <algorithm>
#include <string_view>

namespace {

struct ChoiceWords {
    std::string_view list;
    std::string_view name;
    const char* text; // UTF-8 source text of context "Choices"
};

// QT_TRANSLATE_NOOP only marks the texts for extraction and leaves them untranslated, so the table
// can be constant. Its context must stay equal to the one passed to translate() below, or lookups
// miss.
constexpr ChoiceWords kWords[] = {
    {"conversion_mode", "transparent", QT_TRANSLATE_NOOP("Choices", "透明转换")},
    {"conversion_mode", "transparent_with_id", QT_TRANSLATE_NOOP("Choices", "透明带标识转换")},
    {"direction", "both", QT_TRANSLATE_NOOP("Choices", "双向")},
    {"direction", "serial_to_can", QT_TRANSLATE_NOOP("Choices", "仅串口 → CAN")},
    {"direction", "can_to_serial", QT_TRANSLATE_NOOP("Choices", "仅串口 ← CAN")},
    {"parity", "none", QT_TRANSLATE_NOOP("Choices", "无校验")},
    {"parity", "odd", QT_TRANSLATE_NOOP("Choices", "奇校验")},
    {"parity", "even", QT_TRANSLATE_NOOP("Choices", "偶校验")},
    {"parity", "two_stop_bits", QT_TRANSLATE_NOOP("Choices", "2个停止位")},
    {"flow_control", "none", QT_TRANSLATE_NOOP("Choices", "无")},
    {"can_bit_rate", "custom", QT_TRANSLATE_NOOP("Choices", "自定义")},
    {"frame_format", "standard", QT_TRANSLATE_NOOP("Choices", "标准帧")},
    {"frame_format", "extended", QT_TRANSLATE_NOOP("Choices", "扩展帧")},
    {"filter_mode", "single", QT_TRANSLATE_NOOP("Choices", "单滤波")},
    {"filter_mode", "dual", QT_TRANSLATE_NOOP("Choices", "双滤波")},
};

} // namespace

QString ChoiceLabel(const ChoiceList& list, const Choice& choice) {
    if (choice.figure != nullptr)
        return choice.Figure();
    const std::string_view name = choice.name;
    const auto* it = std::find_if(std::begin(kWords), std::end(kWords), [&](const ChoiceWords& w) {
        return w.list == list.Key() && w.name == name;
    });
    // Translating on each call picks up the translator installed at that moment; without one, the
    // Chinese source text is returned.
    return it == std::end(kWords) ? QString() : QCoreApplication::translate("Choices", it->text);
}
