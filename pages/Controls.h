// Small builders for template-placed controls, and the glue between lists and the model.
#pragma once

#include "ChoiceWording.h"
#include "DlgUnits.h"
#include "FormRules.h"
#include "Reporter.h"
#include "Wording.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QVariant>

// A left-aligned label; a mnemonic in the text moves the focus to `buddy`.
inline QLabel* MakeLabel(QWidget* parent, const QString& text, QRect geometry, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    // The template widths were drawn for a monospaced 6 px Latin; let a wider font's text show whole.
    if (label->sizeHint().width() > geometry.width())
        label->resize(label->sizeHint().width(), geometry.height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (buddy != nullptr)
        label->setBuddy(buddy);
    return label;
}

// The etched horizontal rule beside a section heading.
inline QFrame* MakeRule(QWidget* parent, double x, double y, double w) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    rule->setGeometry(Du(x), Du(y), Du(w), 2);
    return rule;
}

// A drop-down list (no typing); items stay in the order added.
inline QComboBox* MakeList(QWidget* parent, double x, double y, double w) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setGeometry(DuCombo(x, y, w));
    list->setMaxVisibleItems(12);
    return list;
}

// Fills a list from the model in order, so a list index is an index into `choices`.
inline void FillList(QComboBox* list, const ChoiceList& choices) {
    for (const Choice& c : choices.Items())
        list->addItem(ChoiceLabel(choices, c), QVariant(c.data));
    list->setCurrentIndex(choices.Initial());
}

// The selected index; nullopt when nothing is selected.
inline Selection SelectedIndex(const QComboBox* list) {
    const int index = list->currentIndex();
    return index < 0 ? Selection{} : Selection{index};
}

// Selects `index` without a notification; nullopt leaves the list as it was. False when it did.
inline bool SelectQuietly(QComboBox* list, Selection index) {
    if (!index)
        return false;
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(*index);
    return true;
}

// Item data of the selected entry; with no selection the list answers CB_ERR (-1).
inline int SelectedData(const QComboBox* list) {
    const int index = list->currentIndex();
    return index < 0 ? -1 : list->itemData(index).toInt();
}

// Shows the message a refusal carries, if any. Always false, for `return Refuse(...)`.
inline bool Refuse(QWidget* owner, const Refusal& refusal) {
    if (const auto message = Wording::RefusalReport(refusal))
        ShowMessage(owner, *message);
    return false;
}
