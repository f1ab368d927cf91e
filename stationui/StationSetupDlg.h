// The station's set-up, before it runs: a profile (decoded, refused with its errors), the ports,
// the numbering with the next value its state file holds, the record and state files, and whether
// labels are required. Start checks it all as tolvarctl station does.
#pragma once

#include "StationRequest.h"

#include <QDialog>

#include <memory>
#include <optional>

class CStationWnd;
class PortWatcher;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

class CStationSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStationSetupDlg(const StationRequest& start, QWidget* parent = nullptr);
    ~CStationSetupDlg() override;

    // What the fields ask for now.
    StationRequest Request() const;
    // The station window that Start made and started; null until then.
    std::unique_ptr<CStationWnd> TakeWindow();
    // Start: checks everything and starts the station; false with the reason shown when refused.
    bool StartStation();

private:
    void ShowProfile();
    void ShowNext();
    void FillPorts();

    QLineEdit* m_profile = nullptr;
    QPlainTextEdit* m_decoded = nullptr;
    QListWidget* m_ports = nullptr;
    QCheckBox* m_adapters = nullptr;
    QComboBox* m_key = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_step = nullptr;
    QLabel* m_next = nullptr;
    QLineEdit* m_log = nullptr;
    QLineEdit* m_state = nullptr;
    QCheckBox* m_labels = nullptr;
    QLabel* m_problem = nullptr;
    std::unique_ptr<PortWatcher> m_watcher;
    QStringList m_checked; // ports checked, kept across list changes
    std::optional<ModuleConfig> m_base;
    qint64 m_probeIntervalMs = 500;
    std::unique_ptr<CStationWnd> m_window;
};
