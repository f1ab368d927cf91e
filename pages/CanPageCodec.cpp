// The CAN page's share of a configuration: its controls to the model's CAN settings and back.
#include "Controls.h"
#include "Dlg_page_3.h"
#include "EditHexInput.h"

#include <QCheckBox>

CanSettings CDlg_page_3::CurrentSettings() const {
    CanSettings s;
    s.bitRate = SelectedIndex(m_cbBitRate);
    s.btr = m_edBtr->Value();
    s.frameFormat = SelectedIndex(m_cbFrameFormat);
    s.filterMode = SelectedIndex(m_cbFilterMode);
    s.txId = m_edTxId->Value();
    s.code = m_edAcr->Value();
    s.mask = m_edAmr->Value();
    s.code1 = m_edAcr1->Value();
    s.code2 = m_edAcr2->Value();
    s.mask1 = m_edAmr1->Value();
    s.mask2 = m_edAmr2->Value();
    s.txIdBytes = m_edTxId->m_nBytes;
    s.codeBytes = m_edAcr->m_nBytes;
    s.maskBytes = m_edAmr->m_nBytes;
    s.customMask = m_chkCustomMask->isChecked();
    return s;
}

bool CDlg_page_3::StoreToFrame(ModuleConfig& config) {
    const Refusal refusal = CurrentSettings().Store(config);
    if (!refusal)
        return true;
    Refuse(this, refusal);
    if (refusal.FocusField()) {
        // Caret after the last character and the focus in the field, so the user can complete it.
        CEditHexInput* field = refusal.field == Field::Btr ? m_edBtr : m_edTxId;
        field->setCursorPosition(static_cast<int>(field->text().size()));
        field->setFocus();
    }
    return false;
}

void CDlg_page_3::LoadFromFrame(const ModuleConfig& config) {
    const CanLoad load = CanSettings::Load(config, CurrentSettings());
    // The handlers reset widths, byte counts and default texts; the values follow them.
    if (SelectQuietly(m_cbBitRate, load.bitRate))
        OnSelchangeBitRate();
    if (load.btr)
        m_edBtr->SetValue(*load.btr);
    if (SelectQuietly(m_cbFrameFormat, load.frameFormat))
        OnSelchangeFrameFormat();
    m_edTxId->SetValue(load.txId);
    if (SelectQuietly(m_cbFilterMode, load.filterMode))
        OnSelchangeFilterMode();
    if (load.dual) {
        m_edAcr1->SetValue(load.code1);
        m_edAcr2->SetValue(load.code2);
        m_edAmr1->SetValue(load.mask1);
        m_edAmr2->SetValue(load.mask2);
    } else {
        m_edAcr->SetValue(load.code);
        m_edAmr->SetValue(load.mask);
    }
    if (load.customMask) {
        m_chkCustomMask->setChecked(*load.customMask);
        OnClickedCustomMask();
    }
}

void CDlg_page_3::UpdateTimingTip() {
    const QString tip = CurrentSettings().TimingText();
    m_cbBitRate->setToolTip(tip);
    m_edBtr->setToolTip(tip);
}
