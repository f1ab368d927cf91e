// Small builders for template-placed controls and the item-data rules every list follows.
#pragma once

#include "DlgUnits.h"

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

inline void AddItem(QComboBox* list, const QString& text, int data) {
    list->addItem(text, QVariant(data));
}

inline int ItemData(const QComboBox* list, int index) {
    return list->itemData(index).toInt();
}

// Selects the first item whose data equals `value`; raises no notification. False when none matches.
inline bool SelectByItemData(QComboBox* list, int value) {
    for (int i = 0; i < list->count(); ++i) {
        if (ItemData(list, i) == value) {
            const QSignalBlocker quiet(list);
            list->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}
