#include "PortCombo.h"

#include "PortWatcher.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QSet>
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

namespace {
// Beside the path (Qt::UserRole): where an entry comes from, and whether its port has gone.
constexpr int kOriginRole = Qt::UserRole + 1;
constexpr int kGoneRole = Qt::UserRole + 2;
enum Origin { kPlaceholder = 0, kSystem = 1, kCommandLine = 2 };
} // namespace

CPortCombo::CPortCombo(QWidget* parent) : QComboBox(parent) {
    // The closed box says what the chosen entry's tooltip says: the whole path of one it elides.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        ShowCurrentTooltip();
        // Queued: the list is not changed under the signal that reports its change.
        QMetaObject::invokeMethod(this, &CPortCombo::DropGonePorts, Qt::QueuedConnection);
    });
}

void CPortCombo::ShowCurrentTooltip() {
    setToolTip(currentData(Qt::ToolTipRole).toString());
}

void CPortCombo::FollowPorts(PortWatcher* watcher, const QStringList& extraPaths) {
    if (m_watcher != nullptr)
        disconnect(m_watcher, nullptr, this, nullptr);
    m_watcher = watcher;
    while (count() > 1)
        removeItem(count() - 1);
    const auto add = [this](const QString& text, const QString& path, const QString& tip, Origin origin) {
        addItem(text, path);
        const int i = count() - 1;
        if (!tip.isEmpty())
            setItemData(i, tip, Qt::ToolTipRole);
        setItemData(i, origin, kOriginRole);
    };
    for (const PortEntry& port : watcher->Ports())
        add(port.text, port.path, port.tooltip, kSystem);
    for (const QString& path : extraPaths)
        add(path, path, path, kCommandLine);
    connect(watcher, &PortWatcher::changed, this, &CPortCombo::ApplyChange);
}

int CPortCombo::FindSystemPort(const QString& name) const {
    for (int i = 1; i < count(); ++i) {
        if (itemData(i, kOriginRole).toInt() == kSystem && itemText(i) == name)
            return i;
    }
    return -1;
}

void CPortCombo::ApplyChange(const PortChange& change) {
    QSet<QString> coming;
    for (const PortEntry& port : change.added)
        coming.insert(port.text);
    for (const PortEntry& port : change.removed) {
        const int i = FindSystemPort(port.text);
        if (i < 0 || coming.contains(port.text))
            continue;
        // Removing the chosen entry would choose another.
        if (i == currentIndex())
            setItemData(i, true, kGoneRole);
        else
            removeItem(i);
    }
    for (const PortEntry& port : change.added) {
        int i = FindSystemPort(port.text);
        if (i < 0) {
            // Before the first system port that sorts after it, or before the command line's ports.
            i = 1;
            while (i < count() && itemData(i, kOriginRole).toInt() == kSystem &&
                   !NaturalLess(port.text, itemText(i)))
                ++i;
            insertItem(i, port.text, port.path);
            setItemData(i, kSystem, kOriginRole);
        }
        setItemData(i, port.path, Qt::UserRole);
        setItemData(i, port.tooltip.isEmpty() ? QVariant() : QVariant(port.tooltip), Qt::ToolTipRole);
        setItemData(i, QVariant(), kGoneRole);
    }
    ShowCurrentTooltip();
    // An open list is laid out again where it is, keeping the entry under the keyboard or mouse.
    if (view()->isVisible()) {
        const QPersistentModelIndex highlighted = view()->currentIndex();
        showPopup();
        if (highlighted.isValid())
            view()->setCurrentIndex(highlighted);
    }
}

void CPortCombo::DropGonePorts() {
    for (int i = count() - 1; i > 0; --i) {
        if (i != currentIndex() && itemData(i, kGoneRole).toBool())
            removeItem(i);
    }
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
