// CAN page: bit rate and bit timing, frame format, transmit identifier, acceptance filter.
#pragma once

#include "ConfigPage.h"
#include "FormRules.h"

#include <QWidget>

#include <vector>

class CEditHexInput;
class QCheckBox;
class QComboBox;
class QLabel;

class CDlg_page_3 : public QWidget, public IConfigPage {
    Q_OBJECT
public:
    // Builds nothing; Create does.
    explicit CDlg_page_3(QWidget* parent = nullptr);

    // Builds the controls as a hidden child of `parent` (nullptr: a hidden window), then sets
    // them up. False if the page was already created.
    bool Create(QWidget* parent);

    bool StoreToFrame(ModuleConfig& config) override;
    void LoadFromFrame(const ModuleConfig& config) override;

    // Fills the lists and sets the defaults; Create runs it once.
    bool OnInitDialog();
    // The handlers work on the controls only. Selecting by program raises no notification,
    // so whoever does so runs the matching handler.
    void OnSelchangeBitRate();
    void OnSelchangeFrameFormat();
    void OnSelchangeFilterMode();
    void OnClickedCustomMask();

    // What the page shows, as the model's CAN form.
    CanForm CurrentForm() const;

    QComboBox* m_cbBitRate = nullptr;     // 1000, item data (BTR0 << 8) | BTR1, -1 custom
    QComboBox* m_cbFrameFormat = nullptr; // 1001, item data 0x00 standard, 0x80 extended
    CEditHexInput* m_edBtr = nullptr;     // 1005
    QComboBox* m_cbFilterMode = nullptr;  // 1002, item data 0x08 single, 0x00 dual
    CEditHexInput* m_edTxId = nullptr;    // 1006
    CEditHexInput* m_edAcr = nullptr;     // 1007, single filter
    CEditHexInput* m_edAmr = nullptr;     // 1008, single filter
    CEditHexInput* m_edAcr1 = nullptr;    // 1009, dual filter
    CEditHexInput* m_edAcr2 = nullptr;    // 1010, dual filter
    CEditHexInput* m_edAmr1 = nullptr;    // 1011, dual filter
    CEditHexInput* m_edAmr2 = nullptr;    // 1012, dual filter
    QCheckBox* m_chkCustomMask = nullptr; // 1004

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The bit-rate list and the BTR field show the decoded timing of the pair in effect.
    void UpdateTimingTip();
    CEditHexInput* MakeHexField(double x, double y, double w);

    // Controls that take the focus, in tab order, and the labels whose mnemonics lead there.
    std::vector<QWidget*> m_tabOrder;
    std::vector<QLabel*> m_mnemonicLabels;
};
