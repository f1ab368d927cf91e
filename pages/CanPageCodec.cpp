// The CAN page's share of a frame: list choices and field texts to controller registers and back.
#include "CanCodec.h"
#include "Controls.h"
#include "Dlg_page_3.h"
#include "EditHexInput.h"
#include "Reporter.h"

#include <QCheckBox>

namespace {
constexpr int kCustomRate = -1;

void Refuse(QWidget* owner, const char16_t* text) {
    ShowMessage(owner, Message{QString::fromUtf16(text), kCaptionNotice, MsgIcon::Error});
}

// Caret after the last character and the focus in the field, so the user can complete it.
void PutCaretAtEnd(CEditHexInput* field) {
    field->setCursorPosition(static_cast<int>(field->text().size()));
    field->setFocus();
}

int SelectedData(const QComboBox* list) {
    return ItemData(list, list->currentIndex());
}
} // namespace

bool CDlg_page_3::StoreToFrame(BYTE* f) {
    using can::Layout;

    // Bit timing: a listed rate carries its pair, the custom entry takes the field.
    if (m_cbBitRate->currentIndex() < 0)
        return false;
    const int rate = SelectedData(m_cbBitRate);
    if (rate == kCustomRate) {
        if (!can::StoreField(Layout::Plain16, m_edBtr->text(), f + frame::kBtr0)) {
            Refuse(this, u"CAN参数选项卡BTR 0/1 填写不完整");
            PutCaretAtEnd(m_edBtr);
            return false;
        }
    } else {
        can::Store(Layout::Plain16, static_cast<std::uint32_t>(rate) & 0xFFFFu, f + frame::kBtr0);
    }

    if (m_cbFrameFormat->currentIndex() < 0)
        return false;
    f[frame::kFrameFormat] = static_cast<BYTE>(SelectedData(m_cbFrameFormat) & 0xFF);
    if (m_cbFilterMode->currentIndex() < 0)
        return false;
    f[frame::kFilterMode] = static_cast<BYTE>(SelectedData(m_cbFilterMode) & 0xFF);
    const bool single = f[frame::kFilterMode] == can::kSingleFilter;
    const bool extended = f[frame::kFrameFormat] == can::kExtendedFrame;

    // The identifier fields are steered by their own byte counts, the dual fields by the frame.
    if (!can::StoreField(can::IdLayout(m_edTxId->m_nBytes != 2, false), m_edTxId->text(),
                         f + frame::kTxId0)) {
        Refuse(this, u"CAN参数选项卡发送标识符项填写不完整");
        PutCaretAtEnd(m_edTxId);
        return false;
    }

    const bool codeOk =
        single
            ? can::StoreField(can::IdLayout(m_edAcr->m_nBytes != 2, false), m_edAcr->text(), f + frame::kAcr0)
            : can::StoreField(can::DualLayout(extended, false), m_edAcr1->text(), f + frame::kAcr0) &&
                  can::StoreField(can::DualLayout(extended, false), m_edAcr2->text(), f + frame::kAcr0 + 2);
    if (!codeOk) {
        Refuse(this, u"CAN参数选项卡过滤验收码项填写不完整");
        return false;
    }

    // The clear-box mask goes in first; a custom mask then overwrites what it covers.
    const auto clearMask = can::ClearBoxMask(f[frame::kFilterMode], f[frame::kFrameFormat]);
    for (std::size_t i = 0; i < clearMask.size(); ++i)
        f[frame::kAmr0 + static_cast<int>(i)] = clearMask[i];
    if (!m_chkCustomMask->isChecked())
        return true;

    const bool maskOk =
        single
            ? can::StoreField(can::IdLayout(m_edAmr->m_nBytes != 2, true), m_edAmr->text(), f + frame::kAmr0)
            : can::StoreField(can::DualLayout(extended, true), m_edAmr1->text(), f + frame::kAmr0) &&
                  can::StoreField(can::DualLayout(extended, true), m_edAmr2->text(), f + frame::kAmr0 + 2);
    if (!maskOk) {
        Refuse(this, u"CAN参数选项卡过滤屏蔽码项填写不完整");
        return false;
    }
    return true;
}

void CDlg_page_3::LoadFromFrame(const BYTE* f) {
    using can::Layout;

    // Bit rate: a listed pair selects its entry; any other pair is shown under the custom entry.
    QList<int> rates;
    for (int i = 0; i < m_cbBitRate->count(); ++i)
        rates << ItemData(m_cbBitRate, i);
    const int entry = can::FindBtrEntry(f[frame::kBtr0], f[frame::kBtr1], rates);
    if (entry >= 0) {
        m_cbBitRate->setCurrentIndex(entry);
        OnSelchangeBitRate();
    } else {
        if (SelectByItemData(m_cbBitRate, kCustomRate))
            OnSelchangeBitRate();
        m_edBtr->SetWindowText(can::Load(Layout::Plain16, f + frame::kBtr0));
    }

    // The handlers reset widths, byte counts and default texts; the values follow them.
    if (SelectByItemData(m_cbFrameFormat, f[frame::kFrameFormat]))
        OnSelchangeFrameFormat();
    const bool extended = f[frame::kFrameFormat] == can::kExtendedFrame;
    m_edTxId->SetWindowText(can::Load(can::IdLayout(extended, false), f + frame::kTxId0));

    if (SelectByItemData(m_cbFilterMode, f[frame::kFilterMode]))
        OnSelchangeFilterMode();
    if (f[frame::kFilterMode] == can::kDualFilter) {
        const Layout dual = can::DualLayout(extended, false);
        m_edAcr1->SetWindowText(can::Load(dual, f + frame::kAcr0));
        m_edAcr2->SetWindowText(can::Load(dual, f + frame::kAcr0 + 2));
        m_edAmr1->SetWindowText(can::Load(dual, f + frame::kAmr0));
        m_edAmr2->SetWindowText(can::Load(dual, f + frame::kAmr0 + 2));
    } else {
        const Layout single = can::IdLayout(m_edAcr->m_nBytes == 4, false);
        m_edAcr->SetWindowText(can::Load(single, f + frame::kAcr0));
        m_edAmr->SetWindowText(can::Load(single, f + frame::kAmr0));
    }

    // The box is not in the frame: it is checked when the shown mask leaves identifier bits open.
    // Fields the user left short (after a filter-mode byte no entry matched) read missing groups as 0.
    if (m_cbFrameFormat->currentIndex() < 0 || m_cbFilterMode->currentIndex() < 0)
        return;
    const BYTE format = static_cast<BYTE>(SelectedData(m_cbFrameFormat) & 0xFF);
    const BYTE mode = static_cast<BYTE>(SelectedData(m_cbFilterMode) & 0xFF);
    std::uint32_t mask = 0;
    if (mode == can::kSingleFilter)
        mask = can::ReadFieldLenient(m_edAmr->text(), format == can::kExtendedFrame ? 4 : 2);
    else
        mask =
            (can::ReadFieldLenient(m_edAmr1->text(), 2) << 16) | can::ReadFieldLenient(m_edAmr2->text(), 2);
    m_chkCustomMask->setChecked(mask != 0);
    OnClickedCustomMask();
}
