/*
 * Lays out the serial lists, fills them from the choices tables and carries baud rate and parity
 * between the controls and a ModuleConfig. Create builds the controls and ends with OnInitDialog;
 * until then the list pointers are null, so loading and storing have to come later. SerialForm
 * does the conversion, and the page hands it list selections rather than baud or parity values.
 */
#include "Dlg_page_2.h"

#include "Controls.h"

CDlg_page_2::CDlg_page_2(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_2::Create(QWidget* parent) {
    setParent(parent);
    hide();
    resize(Du(264), Du(233));

    // Template order is the tab order.
    MakeLabel(this, tr("常规"), DuRect(6, 9, 20, 9));
    MakeRule(this, 36, 10, 188);
    auto* baudLabel = MakeLabel(this, tr("波特率(&U):"), DuRect(56, 26, 42, 9));
    m_cbBaudRate = MakeList(this, 108, 24, 73);
    // A QLabel acts on its & mnemonic only when it has a buddy; this is what lets Alt+U move the
    // focus to the baud-rate list.
    baudLabel->setBuddy(m_cbBaudRate);
    auto* dataLabel = MakeLabel(this, tr("数据位(&D):"), DuRect(56, 44, 41, 9));
    m_cbDataBits = MakeList(this, 108, 42, 73);
    dataLabel->setBuddy(m_cbDataBits);
    auto* parityLabel = MakeLabel(this, tr("奇偶校验(&P):"), DuRect(56, 63, 48, 9));
    m_cbParity = MakeList(this, 108, 60, 73);
    parityLabel->setBuddy(m_cbParity);
    auto* stopLabel = MakeLabel(this, tr("停止位(&S):"), DuRect(56, 82, 40, 9));
    m_cbStopBits = MakeList(this, 108, 78, 73);
    stopLabel->setBuddy(m_cbStopBits);
    auto* flowLabel = MakeLabel(this, tr("流控制(&F):"), DuRect(56, 99, 41, 9));
    m_cbFlowControl = MakeList(this, 108, 96, 73);
    flowLabel->setBuddy(m_cbFlowControl);
    MakeLabel(this, tr("bps"), DuRect(185, 26, 20, 9));

    // The module's data bits, stop bits and flow control are fixed: shown, never edited.
    for (QWidget* w : {static_cast<QWidget*>(dataLabel), static_cast<QWidget*>(m_cbDataBits),
                       static_cast<QWidget*>(stopLabel), static_cast<QWidget*>(m_cbStopBits),
                       static_cast<QWidget*>(flowLabel), static_cast<QWidget*>(m_cbFlowControl)})
        w->setEnabled(false);
    return OnInitDialog();
}

bool CDlg_page_2::OnInitDialog() {
    FillList(m_cbBaudRate, choices::BaudRates());
    FillList(m_cbDataBits, choices::DataBits());
    FillList(m_cbParity, choices::Parities());
    FillList(m_cbStopBits, choices::StopBits());
    FillList(m_cbFlowControl, choices::FlowControls());
    return true;
}

// The three disabled lists take nothing from the configuration and keep what OnInitDialog gave
// them.
void CDlg_page_2::LoadFromFrame(const ModuleConfig& config) {
    const SerialLoad load = SerialForm::Load(config);
    SelectQuietly(m_cbBaudRate, load.baudRate);
    SelectQuietly(m_cbParity, load.parity);
}

bool CDlg_page_2::StoreToFrame(ModuleConfig& config) {
    const SerialForm form{SelectedIndex(m_cbBaudRate), SelectedIndex(m_cbParity)};
    // A Refusal that tests true means the form was not stored; the result of Refuse then becomes
    // the page's answer.
    if (const Refusal refusal = form.Store(config))
        return Refuse(this, refusal);
    return true;
}
