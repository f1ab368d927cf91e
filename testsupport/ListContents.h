// What a drop-down list holds, for comparing against the expected entries.
#pragma once

#include <QComboBox>
#include <QList>
#include <QStringList>

inline QStringList Texts(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

inline QList<int> Data(const QComboBox* list) {
    QList<int> data;
    for (int i = 0; i < list->count(); ++i)
        data << list->itemData(i).toInt();
    return data;
}
