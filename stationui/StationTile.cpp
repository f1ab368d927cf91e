/*
 * Shows one port's state as a word, an icon and a background colour. SetState stores the state and
 * its detail, and Show then derives everything visible from the stored members, so a resize or a
 * tick can redraw the tile without knowing what led to it. The time spent writing is measured
 * here, from the moment the tile enters Writing.
 */
#include "StationTile.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The least height of the state word, readable from a step away.
constexpr int kLeastWordPx = 24;

} // namespace

CStationTile::CStationTile(const QString& port, const QString& name, QWidget* parent)
    : QFrame(parent), m_port(port) {
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    // Needed for the state colour: Show only sets the palette's Window colour, and this makes the
    // frame fill itself with it.
    setAutoFillBackground(true);
    m_name = new QLabel(name, this);
    m_path = new QLabel(port, this);
    m_icon = new QLabel(this);
    m_word = new QLabel(this);
    m_word->setObjectName(QStringLiteral("state"));
    m_detail = new QLabel(this);
    m_detail->setWordWrap(true);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    auto* state = new QHBoxLayout;
    state->addWidget(m_icon);
    state->addWidget(m_word, 1);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_name);
    column->addWidget(m_path);
    column->addLayout(state, 1);
    column->addWidget(m_detail);
    SetState(State::Waiting);
}

void CStationTile::SetState(State state, const QString& detail) {
    // Starts the clock only on entry. A second Writing in a row may bring new detail, but the
    // seconds run on.
    if (state == State::Writing && m_state != State::Writing)
        m_writing.start();
    m_state = state;
    m_detailText = detail;
    Show();
    // Emitted after Show, so a listener that reads the tile finds the new word and description.
    emit StateShown(state);
}

// Writing is the only state whose word changes with time, so the others are not redrawn.
void CStationTile::Tick() {
    if (m_state == State::Writing)
        Show();
}

void CStationTile::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Show();
}

void CStationTile::Show() {
    QString word;
    QColor colour;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (m_state) {
    case State::Waiting:
        word = tr("等待模块");
        colour = QApplication::palette().color(QPalette::Window);
        icon = QStyle::SP_MediaPause;
        break;
    case State::Writing:
        // Whole seconds, rounded down: 3700 ms shows 3. A timer that never started counts as 0.
        word = tr("正在写入 %1 秒").arg(m_writing.isValid() ? m_writing.elapsed() / 1000 : 0);
        colour = QColor(0xff, 0xe0, 0x80);
        icon = QStyle::SP_BrowserReload;
        break;
    case State::Passed:
        word = tr("通过");
        colour = QColor(0x60, 0xd0, 0x60);
        icon = QStyle::SP_DialogApplyButton;
        break;
    case State::Failed:
        word = tr("失败");
        colour = QColor(0xf0, 0x60, 0x60);
        icon = QStyle::SP_MessageBoxCritical;
        break;
    case State::LabelNeeded:
        word = tr("请扫描标签");
        colour = QColor(0x80, 0xc0, 0xff);
        icon = QStyle::SP_MessageBoxQuestion;
        break;
    case State::Gone:
        word = tr("适配器已拔出");
        colour = QColor(0xb0, 0xb0, 0xb0);
        icon = QStyle::SP_MessageBoxWarning;
        break;
    }
    m_word->setText(word);
    m_detail->setText(m_detailText);
    // As large as the tile allows, and never below what is read from a step away: the word
    // shrinks to its tile's width, the icon and margins beside it.
    QFont big = m_word->font();
    big.setBold(true);
    // A fifth of the height, held between 24 and 96: a tile 300 high starts at 60, one below 120
    // at 24.
    int px = std::clamp(height() / 5, kLeastWordPx, 96);
    // Leaves space for the icon and as much again, plus 24. At width 400 and px 60 the word has
    // 256. This is worked out once from the starting size and does not grow as px shrinks.
    const int room = width() - 2 * px - 24;
    // Shrinks by one pixel at a time until the word fits. It stops at kLeastWordPx even if the
    // word is still too wide. The growing seconds can change the fit, so each redraw measures
    // again.
    for (big.setPixelSize(px); px > kLeastWordPx && QFontMetrics(big).horizontalAdvance(word) > room;
         big.setPixelSize(--px)) {
    }
    m_word->setFont(big);
    const int side = px;
    m_icon->setPixmap(style()->standardIcon(icon).pixmap(side, side));
    // Starts from the tile's own palette, so the roles not set here are kept.
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setAccessibleName(QStringLiteral("%1 %2").arg(m_port, m_name->text()));
    setAccessibleDescription(m_detailText.isEmpty() ? word : QStringLiteral("%1: %2").arg(word, m_detailText));
}
