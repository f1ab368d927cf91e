// Serial page: bit rate and parity of the module's own serial interface.
#pragma once

#include "ConfigPage.h"

#include <QWidget>

class QComboBox;

class CDlg_page_2 : public QWidget, public IConfigPage {
    Q_OBJECT
public:
    explicit CDlg_page_2(QWidget* parent = nullptr);

    // Builds the controls as a hidden child of `parent`, then sets them up.
    bool Create(QWidget* parent);

    bool StoreToFrame(ModuleConfig& config) override;
    void LoadFromFrame(const ModuleConfig& config) override;

    QComboBox* m_cbBaudRate = nullptr;    // 1000
    QComboBox* m_cbDataBits = nullptr;    // 1001, fixed
    QComboBox* m_cbParity = nullptr;      // 1002
    QComboBox* m_cbStopBits = nullptr;    // 1003, fixed
    QComboBox* m_cbFlowControl = nullptr; // 1004, fixed

private:
    bool OnInitDialog();
};
