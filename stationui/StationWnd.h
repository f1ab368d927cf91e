// The production station on a screen: one tile per slot, the counts, the last record lines and a
// Stop button. Every rule is the station library's; this window shows its events.
#pragma once

#include "Cancel.h"
#include "Station.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>

#include <map>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSocketNotifier;
class QTableWidget;
class QTimer;

class CStationTile;

class CStationWnd : public QWidget {
    Q_OBJECT
public:
    explicit CStationWnd(station::Setup setup, QWidget* parent = nullptr);
    ~CStationWnd() override;

    // Prepares and starts the station; empty when it runs, else why it cannot (in English, as
    // tolvarctl station says it).
    QString Begin();
    bool Running() const { return m_running; }
    bool Ended() const { return m_ended; }
    // The station stopped on a fault (a record it could not write, say), as tolvarctl exits 1.
    bool Faulted() const { return m_faulted; }
    // Ends the station as Ctrl+C ends tolvarctl station: a module being written is cut off.
    void StopStation();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnEvent(const station::Event& e);
    CStationTile* Tile(const QString& port, const QString& byId);
    void Relayout();
    void ShowCounts();
    void AddRecordRow(const station::Event& e);
    void Tick();

    station::Setup m_setupCopy;
    Cancel m_cut; // raised by Stop, closing or a signal: every exchange ends at once
    std::unique_ptr<station::Station> m_station;
    std::map<QString, CStationTile*> m_tiles;
    QList<CStationTile*> m_order;
    QWidget* m_tileArea = nullptr;
    QGridLayout* m_grid = nullptr;
    QLabel* m_passed = nullptr;
    QLabel* m_failed = nullptr;
    QLabel* m_yield = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_next = nullptr;
    QLabel* m_clock = nullptr;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_label = nullptr;
    QLabel* m_note = nullptr; // the library's notes, e.g. a label no module took
    QPushButton* m_stop = nullptr;
    QTimer* m_tick = nullptr;
    QSocketNotifier* m_signalled = nullptr;
    QElapsedTimer m_since;
    bool m_running = false;
    bool m_ended = false;
    bool m_closeWhenEnded = false;
    bool m_faulted = false;
};

// "can.tx_id 01 02 can.code 00 01": values as a tile shows them.
QString ShownValues(const station::Assigned& values);
// The stable name a tile shows for a port: its by-id name without the usual prefix and suffix,
// else the device's file name.
QString ShortPortName(const QString& port, const QString& byId);
