#include "Dlg_page_2.h"

#include "Controls.h"
#include "Reporter.h"

CDlg_page_2::CDlg_page_2(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_2::Create(QWidget* parent) {
    setParent(parent);
    hide();
    resize(Du(264), Du(233));

    // Template order is the tab order.
    MakeLabel(this, QStringLiteral("常规"), DuRect(6, 9, 20, 9));
    MakeRule(this, 36, 10, 188);
    auto* baudLabel = MakeLabel(this, QStringLiteral("波特率(&U):"), DuRect(56, 26, 42, 9));
    m_cbBaudRate = MakeList(this, 108, 24, 73);
    baudLabel->setBuddy(m_cbBaudRate);
    auto* dataLabel = MakeLabel(this, QStringLiteral("数据位(&D):"), DuRect(56, 44, 41, 9));
    m_cbDataBits = MakeList(this, 108, 42, 73);
    dataLabel->setBuddy(m_cbDataBits);
    auto* parityLabel = MakeLabel(this, QStringLiteral("奇偶校验(&P):"), DuRect(56, 63, 48, 9));
    m_cbParity = MakeList(this, 108, 60, 73);
    parityLabel->setBuddy(m_cbParity);
    auto* stopLabel = MakeLabel(this, QStringLiteral("停止位(&S):"), DuRect(56, 82, 40, 9));
    m_cbStopBits = MakeList(this, 108, 78, 73);
    stopLabel->setBuddy(m_cbStopBits);
    auto* flowLabel = MakeLabel(this, QStringLiteral("流控制(&F):"), DuRect(56, 99, 41, 9));
    m_cbFlowControl = MakeList(this, 108, 96, 73);
    flowLabel->setBuddy(m_cbFlowControl);
    MakeLabel(this, QStringLiteral("bps"), DuRect(185, 26, 20, 9));

    // The module's data bits, stop bits and flow control are fixed: shown, never edited.
    for (QWidget* w : {static_cast<QWidget*>(dataLabel), static_cast<QWidget*>(m_cbDataBits),
                       static_cast<QWidget*>(stopLabel), static_cast<QWidget*>(m_cbStopBits),
                       static_cast<QWidget*>(flowLabel), static_cast<QWidget*>(m_cbFlowControl)})
        w->setEnabled(false);
    return OnInitDialog();
}

bool CDlg_page_2::OnInitDialog() {
    const char16_t* const rates[] = {u"600",   u"1200",  u"2400",  u"4800",  u"9600",
                                     u"14400", u"19200", u"38400", u"57600", u"115200"};
    int index = 0;
    for (const char16_t* rate : rates)
        AddItem(m_cbBaudRate, QString::fromUtf16(rate), index++);
    m_cbBaudRate->setCurrentIndex(4);
    AddItem(m_cbDataBits, QStringLiteral("8"), 8);
    m_cbDataBits->setCurrentIndex(0);
    AddItem(m_cbParity, QStringLiteral("无校验"), 0);
    AddItem(m_cbParity, QStringLiteral("奇校验"), 1);
    AddItem(m_cbParity, QStringLiteral("偶校验"), 2);
    AddItem(m_cbParity, QStringLiteral("2个停止位"), 3);
    m_cbParity->setCurrentIndex(0);
    AddItem(m_cbStopBits, QStringLiteral("1"), 1);
    m_cbStopBits->setCurrentIndex(0);
    AddItem(m_cbFlowControl, QStringLiteral("无"), 0);
    m_cbFlowControl->setCurrentIndex(0);
    return true;
}

void CDlg_page_2::LoadFromFrame(const BYTE* frame) {
    SelectByItemData(m_cbBaudRate, frame[frame::kBaudIndex]);
    SelectByItemData(m_cbParity, frame[frame::kParity]);
}

bool CDlg_page_2::StoreToFrame(BYTE* frame) {
    const auto refuse = [this](const QString& text) {
        ShowMessage(this, Message{text, kCaptionNotice, MsgIcon::Error});
        return false;
    };
    if (m_cbBaudRate->currentIndex() < 0)
        return refuse(QStringLiteral("串口参数中波特率没有设置或设置出错"));
    frame[frame::kBaudIndex] = static_cast<BYTE>(ItemData(m_cbBaudRate, m_cbBaudRate->currentIndex()));
    if (m_cbParity->currentIndex() < 0)
        return refuse(QStringLiteral("串口参数奇偶校验没有设置或设置出错"));
    frame[frame::kParity] = static_cast<BYTE>(ItemData(m_cbParity, m_cbParity->currentIndex()));
    return true;
}
