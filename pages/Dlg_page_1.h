// Conversion page: how serial data and CAN frames are turned into each other.
#pragma once

#include "ConfigPage.h"

#include <QWidget>

class QCheckBox;
class QComboBox;

class CDlg_page_1 : public QWidget, public IConfigPage {
    Q_OBJECT
public:
    explicit CDlg_page_1(QWidget* parent = nullptr);

    // Builds the controls as a hidden child of `parent`, then sets them up.
    bool Create(QWidget* parent);

    bool StoreToFrame(ModuleConfig& config) override;
    void LoadFromFrame(const ModuleConfig& config) override;

    // Enables the identifier position and gap lists only in mode 1.
    void OnSelchangeMode();
    void OnSelchangeDirection() {}

    QComboBox* m_cbDirection = nullptr;  // 1001
    QComboBox* m_cbMode = nullptr;       // 1000
    QCheckBox* m_chkFrameInfo = nullptr; // 1004
    QCheckBox* m_chkFrameId = nullptr;   // 1005
    QComboBox* m_cbOffset = nullptr;     // 1002
    QComboBox* m_cbLength = nullptr;     // 1003
    QComboBox* m_cbGap = nullptr;        // 1006

private:
    bool OnInitDialog();
};
