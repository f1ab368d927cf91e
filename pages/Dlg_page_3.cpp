/*
 * Builds the CAN controls and keeps them consistent while the user edits or a configuration is
 * loaded. Choosing a frame format resets the identifier fields and runs the filter-mode handler,
 * which arranges single fields or pairs and in turn runs the custom-mask handler, so the masks are
 * settled last. CurrentForm gathers the controls into a CanForm, which handles storing, loading
 * and timing. Loading selects a list entry, runs its handler and then writes the values, because
 * the handlers overwrite fields. Create has to come first, since it makes the controls the other
 * methods read.
 */
#include "Dlg_page_3.h"

#include "CanRegisters.h"
#include "Controls.h"
#include "EditHexInput.h"

#include <QCheckBox>
#include <QEvent>

#include <algorithm>

namespace {

// Byte count and limit go first, so the field regroups the plain digits for the new count.
void WriteField(CEditHexInput* field, int bytes, const QString& digits) {
    field->m_nBytes = bytes;
    // Two digits per byte plus a space between groups: 4 bytes give 3 * 4 - 1 = 11 characters, 2
    // bytes give 5.
    field->SetLimitText(3 * bytes - 1);
    field->SetWindowText(digits);
}

} // namespace

CDlg_page_3::CDlg_page_3(QWidget* parent) : QWidget(parent) {}

// The field belongs to the page and starts out for 1 byte and 2 characters, so it needs its real
// byte count and limit before it can take a wider value.
CEditHexInput* CDlg_page_3::MakeHexField(double x, double y, double w) {
    auto* field = new CEditHexInput(this);
    field->setGeometry(DuRect(x, y, w, 12));
    field->SetUpperCase(true);
    return field;
}

bool CDlg_page_3::Create(QWidget* parent) {
    // The bit-rate list doubles as the mark that the page is built; a second run would put a
    // second set of controls on top of the first.
    if (m_cbBitRate != nullptr)
        return false;
    setParent(parent);
    hide();
    resize(Du(251), Du(229));

    // Template order is the tab order. The template's hidden OK and Cancel buttons are left out.
    MakeLabel(this, tr("常规"), DuRect(6, 9, 20, 9));
    MakeRule(this, 35, 9, 208);
    MakeLabel(this, tr("标识符"), DuRect(6, 61, 24, 9));
    MakeRule(this, 35, 62, 208);
    QLabel* rateLabel = MakeLabel(this, tr("波特率(&A):"), DuRect(35, 22, 42, 9));
    QLabel* formatLabel = MakeLabel(this, tr("标识符(&T):"), DuRect(35, 41, 42, 9));
    m_cbBitRate = MakeList(this, 77, 20, 41);
    m_cbFrameFormat = MakeList(this, 77, 38, 41);
    MakeLabel(this, tr("Kbps"), DuRect(123, 22, 16, 9));
    MakeLabel(this, tr("BTR 0/1:"), DuRect(150, 22, 33, 8));
    m_edBtr = MakeHexField(185, 20, 25);
    MakeLabel(this, tr("(HEX)"), DuRect(214, 22, 20, 9));
    QLabel* txIdLabel = MakeLabel(this, tr("发送标识符(&I):"), DuRect(33, 73, 57, 8));
    m_edTxId = MakeHexField(94, 72, 54);
    QLabel* modeLabel = MakeLabel(this, tr("接收过滤模式(&F):"), DuRect(33, 92, 57, 8));
    m_cbFilterMode = MakeList(this, 94, 90, 54);
    QLabel* acrLabel = MakeLabel(this, tr("过滤验收码(&C):"), DuRect(34, 112, 57, 8));
    m_edAcr = MakeHexField(94, 110, 54);
    MakeLabel(this, tr("(HEX)"), DuRect(153, 112, 20, 9));
    QLabel* amrLabel = MakeLabel(this, tr("过滤屏蔽码(&M):"), DuRect(34, 130, 57, 8));
    m_edAmr = MakeHexField(94, 128, 54);
    MakeLabel(this, tr("(HEX)"), DuRect(153, 129, 20, 9));
    MakeLabel(this, tr("(HEX)"), DuRect(153, 73, 20, 9));
    m_chkCustomMask = new QCheckBox(tr("自定义屏蔽码"), this);
    m_chkCustomMask->setGeometry(DuRect(154, 91, 61, 12));
    m_edAcr1 = MakeHexField(95, 149, 33);
    m_edAcr2 = MakeHexField(129, 149, 33);
    m_edAmr1 = MakeHexField(95, 166, 33);
    m_edAmr2 = MakeHexField(129, 166, 33);

    // Same order as the controls are created above, which is Qt's default tab chain. A new control
    // needs the same place in both, or mnemonics and the Tab key will disagree.
    m_tabOrder = {m_cbBitRate, m_cbFrameFormat, m_edBtr,  m_edTxId, m_cbFilterMode, m_edAcr,
                  m_edAmr,     m_chkCustomMask, m_edAcr1, m_edAcr2, m_edAmr1,       m_edAmr2};
    // "标识符(&T):" stands before the bit-rate list in the template, but it captions the
    // frame-format list, so that is where its mnemonic goes.
    const std::pair<QLabel*, QWidget*> buddies[] = {
        {rateLabel, m_cbBitRate}, {formatLabel, m_cbFrameFormat},
        {txIdLabel, m_edTxId},    {modeLabel, m_cbFilterMode},
        {acrLabel, m_edAcr},      {amrLabel, m_edAmr},
    };
    for (const auto& [label, buddy] : buddies) {
        label->setBuddy(buddy);
        // The page sees the label's shortcut event before QLabel does, so eventFilter can choose
        // another control than the buddy.
        label->installEventFilter(this);
        m_mnemonicLabels.push_back(label);
    }

    // Only user choices notify; program selections run the handler themselves.
    connect(m_cbFrameFormat, &QComboBox::activated, this, [this] { OnSelchangeFrameFormat(); });
    connect(m_cbFilterMode, &QComboBox::activated, this, [this] { OnSelchangeFilterMode(); });
    connect(m_chkCustomMask, &QCheckBox::clicked, this, [this] { OnClickedCustomMask(); });
    connect(m_cbBitRate, &QComboBox::activated, this, [this] { OnSelchangeBitRate(); });
    connect(m_edBtr, &QLineEdit::textChanged, this, [this] { UpdateTimingTip(); });
    return OnInitDialog();
}

bool CDlg_page_3::OnInitDialog() {
    FillList(m_cbBitRate, choices::CanBitRates());
    FillList(m_cbFrameFormat, choices::FrameFormats());

    // Field 1005 is still a 1-byte field here and keeps "817A" as written.
    OnSelchangeBitRate();
    // Changing the count and limit does not touch the text. The second OnSelchangeBitRate below
    // writes the pair again, and that write regroups it for two bytes.
    m_edBtr->m_nBytes = 2;
    m_edBtr->SetLimitText(5);

    FillList(m_cbFilterMode, choices::FilterModes());

    OnSelchangeFrameFormat();
    OnSelchangeFilterMode();
    OnSelchangeBitRate();
    OnClickedCustomMask();
    return true;
}

void CDlg_page_3::OnSelchangeBitRate() {
    const Selection index = SelectedIndex(m_cbBitRate);
    if (!index)
        return;
    // For a listed rate the item data is the register pair itself: 0x817A means BTR0 0x81 and BTR1
    // 0x7A. The field is rewritten for the custom entry too, so a pair typed earlier does not
    // survive a new selection.
    const int btr = choices::CanBitRates()[*index].data;
    m_edBtr->setEnabled(btr == choices::kCustomBitRate);
    m_edBtr->SetValue(BitRatePair(btr));
    // Needed besides the textChanged connection: the selection can change while the field's text
    // stays the same.
    UpdateTimingTip();
}

// Resets the identifier, code and mask to defaults of the new width, so what the user typed there
// is lost. With a 80 px filter-mode list, a standard frame gets 40 px fields of 2 bytes and an
// extended one 80 px fields of 4 bytes.
void CDlg_page_3::OnSelchangeFrameFormat() {
    if (m_cbFrameFormat->currentIndex() < 0)
        return;
    const int format = SelectedData(m_cbFrameFormat);
    // The filter-mode list's closed box sets the size of the identifier fields.
    const int w = m_cbFilterMode->geometry().width();
    const int h = m_cbFilterMode->geometry().height();

    const bool extended = format == can::kExtendedFrame;
    const int width = extended ? w : w / 2;
    const int bytes = extended ? 4 : 2;
    const QString zeros = extended ? QStringLiteral("00000000") : QStringLiteral("0000");
    const QString ones = extended ? QStringLiteral("FFFFFFFF") : QStringLiteral("FFFF");
    const std::pair<CEditHexInput*, QString> fields[] = {
        {m_edTxId, zeros}, {m_edAcr, zeros}, {m_edAmr, ones}};
    for (const auto& [field, digits] : fields) {
        field->resize(width, h); // the top-left corner stays
        WriteField(field, bytes, digits);
    }
    // In single mode the all-ones mask just written lasts only if the custom-mask box is checked;
    // otherwise this call ends by replacing it with zeros.
    OnSelchangeFilterMode();
}

void CDlg_page_3::OnSelchangeFilterMode() {
    if (m_cbFilterMode->currentIndex() < 0)
        return;
    const int mode = SelectedData(m_cbFilterMode);
    const int w = m_cbFilterMode->geometry().width();
    const int h = m_cbFilterMode->geometry().height();

    // The single fields keep their code while hidden, so switching to dual and back shows it
    // again. The pairs, in contrast, are reset on every run of the dual branch.
    if (mode == can::kSingleFilter) {
        for (QWidget* field : {m_edAcr1, m_edAcr2, m_edAmr1, m_edAmr2})
            field->hide();
        m_edAcr->show();
        m_edAmr->show();
    } else {
        // Each pair takes the place of its single field, 2 px apart.
        const int half = w / 2;
        // A hidden widget keeps its position, so this also works when dual mode is already active.
        // With w = 80 and the code field at x = 100, the pair starts at 100 and 142, each 40 px
        // wide.
        const QPoint code = m_edAcr->pos();
        m_edAcr1->setGeometry(code.x(), code.y(), half, h);
        // The pair fields hold 2 bytes in both frame formats, unlike the single fields.
        WriteField(m_edAcr1, 2, QStringLiteral("0000"));
        m_edAcr2->setGeometry(code.x() + half + 2, code.y(), half, h);
        WriteField(m_edAcr2, 2, QStringLiteral("0000"));
        const QPoint mask = m_edAmr->pos();
        m_edAmr1->setGeometry(mask.x(), mask.y(), half, h);
        WriteField(m_edAmr1, 2, QStringLiteral("01FF"));
        m_edAmr2->setGeometry(mask.x() + half + 2, mask.y(), half, h);
        WriteField(m_edAmr2, 2, QStringLiteral("01FF"));
        m_edAcr->hide();
        m_edAmr->hide();
        for (QWidget* field : {m_edAcr1, m_edAcr2, m_edAmr1, m_edAmr2})
            field->show();
    }
    // Has to follow the default texts above: without a custom mask it replaces 01FF with 0000 in
    // the pair.
    OnClickedCustomMask();
}

void CDlg_page_3::OnClickedCustomMask() {
    const int format = SelectedData(m_cbFrameFormat) & 0xFF;
    const int mode = SelectedData(m_cbFilterMode) & 0xFF;
    const bool custom = m_chkCustomMask->isChecked();

    const std::initializer_list<QWidget*> masks = {m_edAmr, m_edAmr1, m_edAmr2};
    for (QWidget* field : masks)
        field->setEnabled(custom);
    // Checking the box keeps the present text as a starting point; clearing it discards the typed
    // mask of the current filter mode.
    if (custom)
        return;
    // A mask the user may not edit compares every bit.
    if (mode == can::kSingleFilter) {
        m_edAmr->SetWindowText(format == can::kExtendedFrame ? QStringLiteral("00000000")
                                                             : QStringLiteral("0000"));
    } else {
        m_edAmr1->SetWindowText(QStringLiteral("0000"));
        m_edAmr2->SetWindowText(QStringLiteral("0000"));
    }
}

// Takes over the mnemonics of the labels registered in Create. Example: in dual mode Alt+C leads
// to m_edAcr at index 5, which is hidden, as is m_edAmr at 6, so the focus lands on the
// custom-mask box at 7.
bool CDlg_page_3::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Shortcut)
        return QWidget::eventFilter(watched, event);
    const auto label = std::find(m_mnemonicLabels.begin(), m_mnemonicLabels.end(), watched);
    if (label == m_mnemonicLabels.end())
        return QWidget::eventFilter(watched, event);

    // As in a dialog: the focus goes to the first control from the buddy on, in tab order, that
    // can take it, so a hidden or disabled buddy passes it on instead of swallowing it.
    const auto start = std::find(m_tabOrder.begin(), m_tabOrder.end(), (*label)->buddy());
    if (start == m_tabOrder.end())
        return QWidget::eventFilter(watched, event);
    const std::size_t first = static_cast<std::size_t>(start - m_tabOrder.begin());
    for (std::size_t i = 0; i < m_tabOrder.size(); ++i) {
        QWidget* control = m_tabOrder[(first + i) % m_tabOrder.size()];
        // isVisibleTo looks at the control's own state within the page, whether or not the page
        // itself is on screen.
        if (control->isVisibleTo(this) && control->isEnabled()) {
            control->setFocus(Qt::ShortcutFocusReason);
            // Qt's mark that the focus moved by keyboard, which styles use to decide whether to
            // draw the focus frame.
            window()->setAttribute(Qt::WA_KeyboardFocusChange);
            break;
        }
    }
    // The event ends here even if no control could take the focus; passing it on would let QLabel
    // apply its own buddy handling.
    return true;
}

// ---------------------------------------------------------------------------------------------
// The page's share of a configuration: its controls to the model's CAN form and back.

CanForm CDlg_page_3::CurrentForm() const {
    CanForm s;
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
    const Refusal refusal = CurrentForm().Store(config);
    if (!refusal)
        return true;
    Refuse(this, refusal);
    if (Wording::RefusalTakesCaret(refusal)) {
        // Caret after the last character and the focus in the field, so the user can complete it.
        CEditHexInput* field = refusal.field == Field::Btr ? m_edBtr : m_edTxId;
        field->setCursorPosition(static_cast<int>(field->text().size()));
        field->setFocus();
    }
    return false;
}

// The current form goes into Load as well, and the optional results btr and customMask leave their
// controls alone when empty.
void CDlg_page_3::LoadFromFrame(const ModuleConfig& config) {
    const CanLoad load = CanForm::Load(config, CurrentForm());
    // The handlers reset widths, byte counts and default texts; the values follow them.
    if (SelectQuietly(m_cbBitRate, load.bitRate))
        OnSelchangeBitRate();
    // Comes after the bit-rate handler, which has just overwritten the field with the list entry's
    // pair.
    if (load.btr)
        m_edBtr->SetValue(*load.btr);
    if (SelectQuietly(m_cbFrameFormat, load.frameFormat))
        OnSelchangeFrameFormat();
    // Written after the frame-format handler, which would otherwise zero it and which sets the
    // byte count used for regrouping.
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
    // Last on purpose: the handler enables or locks the mask fields, and for an unchecked box it
    // replaces the masks just loaded with zeros.
    if (load.customMask) {
        m_chkCustomMask->setChecked(*load.customMask);
        OnClickedCustomMask();
    }
}

// Without a valid timing the tip becomes empty, so no stale text from an earlier pair remains.
void CDlg_page_3::UpdateTimingTip() {
    const std::optional<BitTiming> timing = CurrentForm().Timing();
    const QString tip = timing ? Wording::Timing(*timing) : QString();
    m_cbBitRate->setToolTip(tip);
    m_edBtr->setToolTip(tip);
}
