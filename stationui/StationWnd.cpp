/*
 * Runs a station and turns its events into tiles, counts and record rows. Begin creates the
 * station and starts it with OnEvent as its listener, and from then on the display follows those
 * events, with a one-second timer for the clock and the writing tiles. Stopping takes two steps:
 * StopStation raises m_cut and asks the station to stop, and the Ended event later clears
 * m_running. Closing a running window waits for that same event.
 */
#include "StationWnd.h"

#include "Reporter.h"
#include "StationTile.h"
#include "StationWording.h"

#include "Ending.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kRecordRows = 20;

// Adds a label 7/5 the size of the normal text, 15 px becoming 21. The size comes from QFontInfo
// because QFont::pixelSize gives -1 for a font set in points.
QLabel* Count(QWidget* parent, QHBoxLayout* row, const QString& name) {
    auto* label = new QLabel(parent);
    label->setAccessibleName(name);
    QFont f = label->font();
    f.setPixelSize(QFontInfo(f).pixelSize() * 7 / 5);
    label->setFont(f);
    row->addWidget(label);
    return label;
}

// Hours are not padded, minutes and seconds are: 3725000 ms is 3725 s and gives 1:02:05.
QString Elapsed(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ShownValues(const station::Assigned& values) {
    QStringList parts;
    for (const auto& [key, value] : values)
        parts << QStringLiteral("%1 %2").arg(key, value);
    return parts.join(u' ');
}

// For usb-Adapter_A1-if00-port0 the prefix and the interface suffix go, leaving Adapter_A1. A name
// without them, as by-path names may be, keeps its full file name.
QString ShortPortName(const QString& port, const QString& byId) {
    if (byId.isEmpty())
        return QFileInfo(port).fileName();
    QString name = QFileInfo(byId).fileName();
    if (name.startsWith(QStringLiteral("usb-")))
        name = name.mid(4);
    static const QRegularExpression suffix(QStringLiteral("-if\\d+(-port\\d+)?$"));
    name.remove(suffix);
    return name;
}

CStationWnd::CStationWnd(station::Setup setup, QWidget* parent) : QWidget(parent), m_setupCopy(std::move(setup)) {
    // The station gets a pointer to this window's own m_cut, so m_cut must outlive the station. It
    // is set before Begin passes the setup on.
    m_setupCopy.cancel = &m_cut;
    setWindowTitle(tr("生产工位"));
    auto* counts = new QHBoxLayout;
    m_passed = Count(this, counts, tr("已写入"));
    m_failed = Count(this, counts, tr("失败"));
    m_yield = Count(this, counts, tr("良率"));
    m_rate = Count(this, counts, tr("每小时"));
    m_next = Count(this, counts, tr("下一个值"));
    m_clock = Count(this, counts, tr("运行时间"));
    m_stop = new QPushButton(tr("停止"), this);
    m_stop->setFocusPolicy(Qt::NoFocus); // the keyboard stays with the label field
    counts->addStretch(1);
    counts->addWidget(m_stop);

    m_tileArea = new QWidget(this);
    m_grid = new QGridLayout(m_tileArea);
    m_grid->setContentsMargins(0, 0, 0, 0);

    m_table = new QTableWidget(0, 6, this);
    m_table->setAccessibleName(tr("记录"));
    m_table->setHorizontalHeaderLabels({tr("时间"), tr("端口"), tr("值"), tr("标签"), tr("结果"), tr("原因")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    // About eight lines of text high, so the tiles get the space; further rows are reached by
    // scrolling.
    m_table->setMaximumHeight(m_table->fontMetrics().height() * 8);

    auto* column = new QVBoxLayout(this);
    column->addLayout(counts);
    // Without labels m_label stays null, which is why it is tested before each later use.
    if (m_setupCopy.labels) {
        // A scanner types the label and Enter here; the field keeps the focus while the station runs.
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(tr("标签:"), this);
        m_label = new QLineEdit(this);
        m_label->setAccessibleName(QStringLiteral("Label"));
        caption->setBuddy(m_label);
        QFont f = m_label->font();
        f.setPixelSize(24);
        m_label->setFont(f);
        row->addWidget(caption);
        row->addWidget(m_label, 1);
        column->addLayout(row);
        connect(m_label, &QLineEdit::returnPressed, this, [this] {
            // The text is taken and the field emptied first, so it is ready for the next scan. A
            // label entered while no station runs is dropped.
            const QString text = m_label->text();
            m_label->clear();
            if (m_running)
                m_station->Scan(text);
        });
    }
    column->addWidget(m_tileArea, 1);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    column->addWidget(m_table);

    connect(m_stop, &QPushButton::clicked, this, [this] { StopStation(); });
    // Seconds on the clock and on writing tiles; nothing of the station hangs on it.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] { Tick(); });
    // A signal ends the station as it ends tolvarctl station, and the window with it, unasked.
    if (ending::Asked().WakeFd() >= 0) {
        m_signalled = new QSocketNotifier(ending::Asked().WakeFd(), QSocketNotifier::Read, this);
        // Setting m_closeWhenEnded first means closeEvent asks no question. A station that is
        // still stopping closes the window from its Ended event; one that has already ended sends
        // no more, so the window is closed here.
        connect(m_signalled, &QSocketNotifier::activated, this, [this] {
            m_signalled->setEnabled(false);
            m_closeWhenEnded = true;
            StopStation();
            if (m_ended)
                close();
        });
    }
    resize(1024, 700);
}

CStationWnd::~CStationWnd() {
    // A station that has not ended is cut off first, so that an exchange under way does not hold
    // up its destruction. The station then goes while m_cut and the members its callback uses
    // still exist.
    if (m_station && !m_ended)
        m_cut.Raise();
    m_station.reset();
}

// Does nothing visible when Prepare refuses: the station is dropped again, m_running stays false
// and the reason goes back to the caller.
QString CStationWnd::Begin() {
    m_station = std::make_unique<station::Station>(m_setupCopy);
    if (const QString why = m_station->Prepare(); !why.isEmpty()) {
        m_station.reset();
        return why;
    }
    // Set before Start, because an event may arrive from inside that call. Set afterwards, it
    // would overwrite the false that an Ended event had left.
    m_running = true;
    m_since.start();
    m_tick->start();
    m_station->Start([this](const station::Event& e) { OnEvent(e); });
    ShowCounts();
    if (m_label != nullptr)
        m_label->setFocus();
    return {};
}

// Only asks for the end. m_running stays true until the Ended event, so counts, tiles and
// closeEvent still treat the station as running.
void CStationWnd::StopStation() {
    if (!m_running)
        return;
    // Raised before Stop, so an exchange under way is already cut when the station is told to
    // stop.
    m_cut.Raise();
    m_stop->setEnabled(false);
    m_station->Stop();
}

// A running station makes the first close fail: the event is ignored, the station is stopped, and
// the Ended event calls close again, which is then accepted. The question is skipped once
// m_closeWhenEnded is set, so it is not put twice.
void CStationWnd::closeEvent(QCloseEvent* event) {
    if (!m_running || m_ended) {
        event->accept();
        return;
    }
    if (!m_closeWhenEnded &&
        !AskYesNo(this, Message(tr("工位正在运行。停止工位并关闭窗口吗？正在写入的模块将被中断。"), windowTitle(),
                                MsgIcon::Question)))
        return event->ignore();
    m_closeWhenEnded = true;
    event->ignore();
    StopStation();
}

// Finds the port's tile or makes one at its first event. Tiles are kept for the life of the
// window, so an adapter that comes back on the same port gets its old place and the name it was
// first given.
CStationTile* CStationWnd::Tile(const QString& port, const QString& byId) {
    if (const auto it = m_tiles.find(port); it != m_tiles.end())
        return it->second;
    auto* tile = new CStationTile(port, ShortPortName(port, byId), m_tileArea);
    m_tiles[port] = tile;
    m_order << tile;
    Relayout();
    return tile;
}

void CStationWnd::Relayout() {
    const int n = static_cast<int>(m_order.size());
    // The smallest square that holds them all: 5 tiles give 3 columns, and the last, i = 4, lands
    // in row 1, column 1. The lower bound of 1 keeps the division below valid for no tiles.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
    for (int i = 0; i < n; ++i) {
        // Taken out of the old cell first, since the number of columns may have changed and the
        // layout would otherwise hold the tile twice.
        m_grid->removeWidget(m_order[i]);
        m_grid->addWidget(m_order[i], i / columns, i % columns);
        m_order[i]->show();
    }
}

// The one place where station events reach the display. Each event first updates its tile or flag,
// then the focus goes back to the label field and the counts are read afresh from the station.
void CStationWnd::OnEvent(const station::Event& e) {
    using Kind = station::Event::Kind;
    using State = CStationTile::State;
    switch (e.kind) {
    case Kind::Watching:
        Tile(e.port, e.byId)->SetState(State::Waiting);
        break;
    case Kind::Unopenable:
        Tile(e.port, e.byId)->SetState(State::Failed, StationOpenFailure(e.why));
        break;
    case Kind::Opened:
    case Kind::Left:
        Tile(e.port, e.byId)->SetState(State::Waiting);
        break;
    case Kind::Writing:
        Tile(e.port, e.byId)->SetState(State::Writing, ShownValues(e.values));
        break;
    case Kind::Done: {
        // Passed only once its line is on the record: that is when the library tells it.
        const bool passed = e.verdict.passed && e.recorded;
        Tile(e.port, e.byId)
            ->SetState(passed ? State::Passed : State::Failed,
                       passed ? ShownValues(e.values) : StationReason(e.verdict, e.recorded));
        if (e.recorded)
            AddRecordRow(e);
        if (!passed)
            QApplication::beep();
        break;
    }
    case Kind::Gone:
        Tile(e.port, e.byId)->SetState(State::Gone);
        break;
    case Kind::Fault:
        m_faulted = true;
        // Shown once this event is through: a box's own loop must not run inside the station's call.
        QTimer::singleShot(0, this, [this, text = e.text] { ShowMessage(this, Message(text, windowTitle(), MsgIcon::Error)); });
        break;
    case Kind::Ended:
        // Clearing m_running also stops the refocusing below and the passing on of scans.
        // ShowCounts still runs once more after the timer has stopped, so the last totals are
        // shown.
        m_running = false;
        m_ended = true;
        m_tick->stop();
        m_stop->setEnabled(false);
        // Queued, so the window is not closed from inside the station's own call.
        if (m_closeWhenEnded)
            QTimer::singleShot(0, this, [this] { close(); });
        break;
    case Kind::LabelNeeded:
        Tile(e.port, e.byId)->SetState(State::LabelNeeded);
        break;
    case Kind::LabelRefused:
        Tile(e.port, e.byId)->SetState(State::Failed, StationLabelRefusal(e.refusal, e.label));
        QApplication::beep();
        break;
    case Kind::Note:
        m_note->setText(e.text);
        break;
    case Kind::Appeared:
        break;
    }
    if (m_label != nullptr && m_running)
        m_label->setFocus();
    ShowCounts();
}

// The newest record goes on top, and the bottom rows go once there are more than kRecordRows: the
// 21st record pushes out the first. Only the display is cut.
void CStationWnd::AddRecordRow(const station::Event& e) {
    m_table->insertRow(0);
    const QStringList cells{e.time.toString(QStringLiteral("HH:mm:ss")),
                            e.port,
                            ShownValues(e.values),
                            e.label,
                            e.verdict.word,
                            StationReason(e.verdict)};
    for (int c = 0; c < cells.size(); ++c)
        m_table->setItem(0, c, new QTableWidgetItem(cells[c]));
    while (m_table->rowCount() > kRecordRows)
        m_table->removeRow(m_table->rowCount() - 1);
}

// Works without a station too, showing zeros and dashes.
void CStationWnd::ShowCounts() {
    const station::Tally t = m_station ? m_station->Counts() : station::Tally{};
    const qint64 all = t.passed + t.failed;
    m_passed->setText(tr("已写入 %1").arg(t.passed));
    m_failed->setText(tr("失败 %1").arg(t.failed));
    // Yield is the passed share of all finished modules: 47 passed and 3 failed give 94.0%. With
    // none finished it shows a dash, which also avoids dividing by zero.
    m_yield->setText(all == 0 ? tr("良率 -") : tr("良率 %1%").arg(100.0 * static_cast<double>(t.passed) / static_cast<double>(all), 0, 'f', 1));
    // A rate from less than a minute says nothing yet.
    const double hours = m_since.isValid() ? static_cast<double>(m_since.elapsed()) / 3600000.0 : 0.0;
    // Passed modules over the whole running time: 12 in half an hour give 24. Pauses count as
    // time.
    m_rate->setText(hours < 1.0 / 60.0 ? tr("每小时 -") : tr("每小时 %1").arg(static_cast<double>(t.passed) / hours, 0, 'f', 0));
    const QString next = m_station ? ShownValues(m_station->NextValues()) : QString();
    m_next->setText(tr("下一个值 %1").arg(next.isEmpty() ? QStringLiteral("-") : next));
    m_clock->setText(tr("运行时间 %1").arg(Elapsed(m_since.isValid() ? m_since.elapsed() : 0)));
}

void CStationWnd::Tick() {
    for (CStationTile* tile : m_order)
        tile->Tick();
    ShowCounts();
}
