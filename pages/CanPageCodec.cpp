// The CAN page's share of a frame: its controls to the model's CAN settings and back.
#include "Controls.h"
#include "Dlg_page_3.h"
#include "EditHexInput.h"

#include <QCheckBox>

CanSettings CDlg_page_3::CurrentSettings() const {
    CanSettings s;
    s.bitRate = SelectedIndex(m_cbBitRate);
    s.btr = m_edBtr->text();
    s.frameFormat = SelectedIndex(m_cbFrameFormat);
    s.filterMode = SelectedIndex(m_cbFilterMode);
    s.txId = m_edTxId->text();
    s.code = m_edAcr->text();
    s.mask = m_edAmr->text();
    s.code1 = m_edAcr1->text();
    s.code2 = m_edAcr2->text();
    s.mask1 = m_edAmr1->text();
    s.mask2 = m_edAmr2->text();
    s.txIdBytes = m_edTxId->m_nBytes;
    s.codeBytes = m_edAcr->m_nBytes;
    s.maskBytes = m_edAmr->m_nBytes;
    s.customMask = m_chkCustomMask->isChecked();
    return s;
}

bool CDlg_page_3::StoreToFrame(BYTE* frame) {
    const Refusal refusal = StoreIntoFrame(CurrentSettings(), frame);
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

void CDlg_page_3::LoadFromFrame(const BYTE* frame) {
    const CanLoad load = CanSettings::Load(ModuleConfig::FromFrame(frame), CurrentSettings());
    // The handlers reset widths, byte counts and default texts; the values follow them.
    if (SelectQuietly(m_cbBitRate, load.bitRate))
        OnSelchangeBitRate();
    if (load.btr)
        m_edBtr->SetWindowText(*load.btr);
    if (SelectQuietly(m_cbFrameFormat, load.frameFormat))
        OnSelchangeFrameFormat();
    m_edTxId->SetWindowText(load.txId);
    if (SelectQuietly(m_cbFilterMode, load.filterMode))
        OnSelchangeFilterMode();
    if (load.dual) {
        m_edAcr1->SetWindowText(load.code1);
        m_edAcr2->SetWindowText(load.code2);
        m_edAmr1->SetWindowText(load.mask1);
        m_edAmr2->SetWindowText(load.mask2);
    } else {
        m_edAcr->SetWindowText(load.code);
        m_edAmr->SetWindowText(load.mask);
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
