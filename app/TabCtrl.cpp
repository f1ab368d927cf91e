/*
 * Draws a tab bar above an empty framed pane and reports tab changes through selChange().
 * InsertItem and SetCurSel raise m_bQuiet around their change, so the bar's currentChanged is
 * passed on only for other changes, such as a click. The frame is repainted from the widget's
 * current size and so follows a resize.
 */
#include "TabCtrl.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {
constexpr int kBarHeight = 22; // pages start at y = 23
}

CTabCtrl::CTabCtrl(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setFocusPolicy(Qt::NoFocus);
    connect(m_bar, &QTabBar::currentChanged, this, [this] {
        if (!m_bQuiet)
            emit selChange();
    });
}

int CTabCtrl::InsertItem(int index, const QString& text) {
    m_bQuiet = true;
    const int at = m_bar->insertTab(index, text);
    m_bQuiet = false;
    return at;
}

int CTabCtrl::GetCurSel() const {
    return m_bar->currentIndex();
}

void CTabCtrl::SetCurSel(int index) {
    m_bQuiet = true;
    m_bar->setCurrentIndex(index);
    m_bQuiet = false;
}

void CTabCtrl::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, 0, width(), kBarHeight);
}

void CTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    // The frame starts at y = 21, one row under the bar's lower edge, so the two overlap without a
    // gap.
    option.rect = QRect(0, kBarHeight - 1, width(), height() - kBarHeight + 1);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = m_bar->sizeHint();
    option.tabBarRect = QRect(0, 0, m_bar->sizeHint().width(), kBarHeight);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
}
