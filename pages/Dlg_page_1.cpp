#include "Dlg_page_1.h"

#include "Controls.h"
#include "Reporter.h"

#include <QCheckBox>

CDlg_page_1::CDlg_page_1(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_1::Create(QWidget* parent) {
    setParent(parent);
    hide();
    resize(Du(240), Du(257));

    // Template order is the tab order.
    MakeLabel(this, QStringLiteral("常规"), DuRect(6, 9, 20, 9));
    MakeRule(this, 35, 10, 188);
    auto* modeLabel = MakeLabel(this, QStringLiteral("转换模式(&M):"), DuRect(38, 23, 50, 9));
    auto* directionLabel = MakeLabel(this, QStringLiteral("转换方向(&I):"), DuRect(38, 42, 50, 9));
    m_cbMode = MakeList(this, 92, 21, 102);
    m_cbDirection = MakeList(this, 92, 39, 102);
    modeLabel->setBuddy(m_cbMode);
    directionLabel->setBuddy(m_cbDirection);
    MakeLabel(this, QStringLiteral("转换"), DuRect(6, 62, 20, 9));
    MakeRule(this, 33, 63, 188);
    m_chkFrameInfo = new QCheckBox(QStringLiteral("允许CAN帧信息转发到串行帧中"), this);
    m_chkFrameInfo->setGeometry(DuRect(37, 71, 128, 11));
    m_chkFrameId = new QCheckBox(QStringLiteral("允许CAN帧ID转发到串行帧中"), this);
    m_chkFrameId->setGeometry(DuRect(37, 87, 129, 13));
    MakeLabel(this, QStringLiteral("CAN标识符在串行帧中的位置:"), DuRect(38, 109, 110, 9));
    MakeLabel(this, QStringLiteral("起始偏移:"), DuRect(50, 127, 36, 9));
    m_cbOffset = MakeList(this, 86, 125, 29);
    MakeLabel(this, QStringLiteral("长度:"), DuRect(118, 127, 22, 9));
    m_cbLength = MakeList(this, 141, 125, 29);
    MakeLabel(this, QStringLiteral("串行帧之间的时间间隔为:"), DuRect(37, 146, 95, 9));
    m_cbGap = MakeList(this, 129, 143, 29);
    MakeLabel(this, QStringLiteral("个字符时间"), DuRect(163, 146, 43, 9));

    // Only user choices notify; program selections run the handler themselves.
    connect(m_cbMode, &QComboBox::activated, this, [this] { OnSelchangeMode(); });
    connect(m_cbDirection, &QComboBox::activated, this, [this] { OnSelchangeDirection(); });
    return OnInitDialog();
}

bool CDlg_page_1::OnInitDialog() {
    AddItem(m_cbMode, QStringLiteral("透明转换"), 0);
    AddItem(m_cbMode, QStringLiteral("透明带标识转换"), 1);
    m_cbMode->setCurrentIndex(0);
    AddItem(m_cbDirection, QStringLiteral("双向"), 3);
    AddItem(m_cbDirection, QStringLiteral("仅串口 → CAN"), 1);
    AddItem(m_cbDirection, QStringLiteral("仅串口 ← CAN"), 2);
    m_cbDirection->setCurrentIndex(0);
    for (int v = 0; v <= 7; ++v)
        AddItem(m_cbOffset, QString::number(v), v);
    for (int v = 1; v <= 4; ++v)
        AddItem(m_cbLength, QString::number(v), v);
    for (int v = 2; v <= 10; ++v)
        AddItem(m_cbGap, QString::number(v), v);
    m_cbOffset->setCurrentIndex(0);
    m_cbLength->setCurrentIndex(0);
    m_cbGap->setCurrentIndex(0);
    OnSelchangeMode();
    return true;
}

void CDlg_page_1::OnSelchangeMode() {
    const int index = m_cbMode->currentIndex();
    if (index < 0)
        return;
    const int mode = ItemData(m_cbMode, index);
    if (mode != 0 && mode != 1)
        return;
    const bool withId = mode == 1;
    m_cbOffset->setEnabled(withId);
    m_cbLength->setEnabled(withId);
    m_cbGap->setEnabled(withId);
    m_chkFrameInfo->setEnabled(true);
    m_chkFrameId->setEnabled(true);
}

void CDlg_page_1::LoadFromFrame(const BYTE* frame) {
    if (SelectByItemData(m_cbMode, frame[frame::kConvMode]))
        OnSelchangeMode();
    SelectByItemData(m_cbDirection, frame[frame::kConvDirection]);
    const BYTE flags = frame[frame::kForwardFlags];
    m_chkFrameInfo->setChecked((flags & 0x02) != 0);
    m_chkFrameId->setChecked((flags & 0x01) != 0);
    SelectByItemData(m_cbOffset, frame[frame::kIdOffset]);
    SelectByItemData(m_cbLength, frame[frame::kIdLength]);
    SelectByItemData(m_cbGap, frame[frame::kFrameGap]);
}

bool CDlg_page_1::Refuse(const QString& text) {
    ShowMessage(this, Message{text, kCaptionNotice, MsgIcon::Error});
    return false;
}

bool CDlg_page_1::StoreToFrame(BYTE* frame) {
    for (int i = 0; i < frame::kMagicSize; ++i)
        frame[i] = frame::kMagic[static_cast<std::size_t>(i)];
    frame[6] = frame::kHead6;
    frame[7] = frame::kOpWrite;
    frame[8] = frame::kHead8;

    if (m_cbMode->currentIndex() < 0)
        return Refuse(QStringLiteral("转换模式没有设置或设置出错"));
    frame[frame::kConvMode] = static_cast<BYTE>(ItemData(m_cbMode, m_cbMode->currentIndex()));
    if (m_cbDirection->currentIndex() < 0)
        return Refuse(QStringLiteral("转换方向没有设置或设置出错"));
    frame[frame::kConvDirection] = static_cast<BYTE>(ItemData(m_cbDirection, m_cbDirection->currentIndex()));

    BYTE flags = 0;
    if (m_chkFrameInfo->isEnabled() && m_chkFrameInfo->isChecked())
        flags |= 0x02;
    if (m_chkFrameId->isEnabled() && m_chkFrameId->isChecked())
        flags |= 0x01;
    frame[frame::kForwardFlags] = flags;

    // A disabled list keeps the template's byte.
    struct Field {
        QComboBox* list;
        int offset;
        const char16_t* refusal;
    };
    const Field fields[] = {
        {m_cbOffset, frame::kIdOffset, u"起始偏移没有设置或设置出错"},
        {m_cbLength, frame::kIdLength, u"长度没有设置或设置出错"},
        {m_cbGap, frame::kFrameGap, u"时间间隔没有设置或设置出错"},
    };
    for (const Field& f : fields) {
        if (!f.list->isEnabled())
            continue;
        if (f.list->currentIndex() < 0)
            return Refuse(QString::fromUtf16(f.refusal));
        frame[f.offset] = static_cast<BYTE>(ItemData(f.list, f.list->currentIndex()));
    }
    return true;
}
