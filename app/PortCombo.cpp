#include "PortCombo.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyleOptionComboBox>

#include <algorithm>

QString ElidePortName(const QString& text, const QStringList& others, const QFontMetrics& metrics,
                      int width) {
    const auto fits = [&](const QString& s) { return metrics.horizontalAdvance(s) <= width; };
    if (fits(text))
        return text;
    const qsizetype length = text.size();
    // The longest beginning and end that `text` shares with another entry.
    qsizetype head = 0;
    qsizetype tail = 0;
    for (const QString& other : others) {
        if (other == text)
            continue;
        qsizetype p = 0;
        while (p < length && p < other.size() && text[p] == other[p])
            ++p;
        qsizetype s = 0;
        while (s < length - p && s < other.size() && text[length - 1 - s] == other[other.size() - 1 - s])
            ++s;
        head = std::max(head, p);
        tail = std::max(tail, s);
    }
    qsizetype left = std::min(head, length);
    qsizetype right = std::max(left, length - tail);
    if (right == left || (head == 0 && tail == 0))
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString dots(QChar(0x2026));
    const auto shown = [&](qsizetype a, qsizetype b) {
        return (a > 0 ? dots : QString()) + text.mid(a, b - a) + (b < length ? dots : QString());
    };
    if (!fits(shown(left, right)))
        return metrics.elidedText(text.mid(left, right - left), Qt::ElideMiddle, width);
    // Widen the view one character at a time on each side while it fits.
    for (bool grew = true; grew;) {
        grew = false;
        if (left > 0 && fits(shown(left - 1, right))) {
            --left;
            grew = true;
        }
        if (right < length && fits(shown(left, right + 1))) {
            ++right;
            grew = true;
        }
    }
    return shown(left, right);
}

CPortCombo::CPortCombo(QWidget* parent) : QComboBox(parent) {
    // The closed box says what the chosen entry's tooltip says: the whole path of one it elides.
    connect(this, &QComboBox::currentIndexChanged, this,
            [this] { setToolTip(currentData(Qt::ToolTipRole).toString()); });
}

int CPortCombo::PopupWidthNeeded() const {
    QAbstractItemView* list = view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (count() > maxVisibleItems())
        width += list->verticalScrollBar()->sizeHint().width();
    return width;
}

QString CPortCombo::ShownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return option.currentText;
}

void CPortCombo::showPopup() {
    // Entries change between openings only by program; measuring here keeps up with them.
    view()->setMinimumWidth(PopupWidthNeeded());
    QComboBox::showPopup();
}

void CPortCombo::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, option, QStyle::SC_ComboBoxEditField, this);
    QStringList others;
    for (int i = 0; i < count(); ++i)
        others << itemText(i);
    option->currentText = ElidePortName(option->currentText, others, fontMetrics(), field.width());
}
