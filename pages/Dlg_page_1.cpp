/*
 * Builds the conversion page and moves its settings between the controls and a ModuleConfig.
 * Create must run before a load or store, because it makes the controls and fills the lists. List
 * indexes and check states pass through ConversionForm, which holds the rules for both directions.
 * The selected mode decides which other controls are enabled, and those enabled states go into the
 * store as well.
 */
#include "Dlg_page_1.h"

#include "Controls.h"
#include "Reporter.h"

#include <QCheckBox>

CDlg_page_1::CDlg_page_1(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_1::Create(QWidget* parent) {
    setParent(parent);
    // An explicit hide keeps the page from appearing when its parent is shown.
    hide();
    // Du rounds to whole pixels: 240 units give 360, and 257 give 385.5, so 386.
    resize(Du(240), Du(257));

    // Template order is the tab order.
    MakeLabel(this, tr("常规"), DuRect(6, 9, 20, 9));
    MakeRule(this, 35, 10, 188);
    auto* modeLabel = MakeLabel(this, tr("转换模式(&M):"), DuRect(38, 23, 50, 9));
    auto* directionLabel = MakeLabel(this, tr("转换方向(&I):"), DuRect(38, 42, 50, 9));
    m_cbMode = MakeList(this, 92, 21, 102);
    m_cbDirection = MakeList(this, 92, 39, 102);
    // Buddies are set here because the lists did not exist when their labels were made.
    modeLabel->setBuddy(m_cbMode);
    directionLabel->setBuddy(m_cbDirection);
    MakeLabel(this, tr("转换"), DuRect(6, 62, 20, 9));
    MakeRule(this, 33, 63, 188);
    m_chkFrameInfo = new QCheckBox(tr("允许CAN帧信息转发到串行帧中"), this);
    m_chkFrameInfo->setGeometry(DuRect(37, 71, 128, 11));
    m_chkFrameId = new QCheckBox(tr("允许CAN帧ID转发到串行帧中"), this);
    m_chkFrameId->setGeometry(DuRect(37, 87, 129, 13));
    MakeLabel(this, tr("CAN标识符在串行帧中的位置:"), DuRect(38, 109, 110, 9));
    MakeLabel(this, tr("起始偏移:"), DuRect(50, 127, 36, 9));
    m_cbOffset = MakeList(this, 86, 125, 29);
    MakeLabel(this, tr("长度:"), DuRect(118, 127, 22, 9));
    m_cbLength = MakeList(this, 141, 125, 29);
    MakeLabel(this, tr("串行帧之间的时间间隔为:"), DuRect(37, 146, 95, 9));
    m_cbGap = MakeList(this, 129, 143, 29);
    MakeLabel(this, tr("个字符时间"), DuRect(163, 146, 43, 9));

    // Only user choices notify; program selections run the handler themselves.
    connect(m_cbMode, &QComboBox::activated, this, [this] { OnSelchangeMode(); });
    connect(m_cbDirection, &QComboBox::activated, this, [this] { OnSelchangeDirection(); });
    return OnInitDialog();
}

bool CDlg_page_1::OnInitDialog() {
    FillList(m_cbMode, choices::ConversionModes());
    FillList(m_cbDirection, choices::Directions());
    FillList(m_cbOffset, choices::IdOffsets());
    FillList(m_cbLength, choices::IdLengths());
    FillList(m_cbGap, choices::Gaps());
    // Filling the lists does not emit activated, so the handler is called once to match the
    // enabled states to the initial mode.
    OnSelchangeMode();
    return true;
}

void CDlg_page_1::OnSelchangeMode() {
    const auto enables = ConversionEnables::ForMode(SelectedIndex(m_cbMode));
    // With no rules for the selection, the enabled states stay as they were.
    if (!enables)
        return;
    m_cbOffset->setEnabled(enables->idOffset);
    m_cbLength->setEnabled(enables->idLength);
    m_cbGap->setEnabled(enables->gap);
    m_chkFrameInfo->setEnabled(enables->frameInfo);
    m_chkFrameId->setEnabled(enables->canId);
}

void CDlg_page_1::LoadFromFrame(const ModuleConfig& config) {
    const ConversionLoad load = ConversionForm::Load(config);
    // The handler runs only if a mode was selected; nullopt keeps both the old mode and its
    // enabled states.
    if (SelectQuietly(m_cbMode, load.mode))
        OnSelchangeMode();
    SelectQuietly(m_cbDirection, load.direction);
    m_chkFrameInfo->setChecked(load.forwardFrameInfo);
    m_chkFrameId->setChecked(load.forwardCanId);
    SelectQuietly(m_cbOffset, load.idOffset);
    SelectQuietly(m_cbLength, load.idLength);
    SelectQuietly(m_cbGap, load.gap);
}

bool CDlg_page_1::StoreToFrame(ModuleConfig& config) {
    ConversionForm form;
    form.mode = SelectedIndex(m_cbMode);
    form.direction = SelectedIndex(m_cbDirection);
    form.idOffset = SelectedIndex(m_cbOffset);
    form.idLength = SelectedIndex(m_cbLength);
    form.gap = SelectedIndex(m_cbGap);
    form.forwardFrameInfo = m_chkFrameInfo->isChecked();
    form.forwardCanId = m_chkFrameId->isChecked();
    // Filled by position, so the order must match the member order of `enabled`. isEnabled() is
    // also false while a parent is disabled, so disabling the page before a store would change
    // these flags.
    form.enabled = {m_chkFrameInfo->isEnabled(), m_chkFrameId->isEnabled(), m_cbOffset->isEnabled(),
                    m_cbLength->isEnabled(), m_cbGap->isEnabled()};
    // A refusal tests as true; Refuse shows its message, if it has one, and returns false to the
    // caller.
    if (const Refusal refusal = form.Store(config))
        return Refuse(this, refusal);
    return true;
}
