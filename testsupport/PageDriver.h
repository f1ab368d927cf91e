// Puts the CAN page into a state the way a user would, and reads back what it shows.
#pragma once

#include "DesignedTables.h"
#include "Dlg_page_3.h"
#include "EditHexInput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>
#include <QtTest>

namespace canpage {

inline constexpr int kCustomIndex = 17; // "自定义"

// What a user sets on the page. Field texts are typed as plain digits; the field groups them.
struct PageState {
    int rate = 9;      // index in list 1000; 9 is "125"
    QString btr;       // typed into 1005 when rate is "自定义"
    int format = 0;    // 0 "标准帧", 1 "扩展帧"
    int mode = 0;      // 0 "单滤波", 1 "双滤波"
    bool box = false;  // custom mask
    QString txId;      // 1006
    QStringList codes; // 1007, or 1009 and 1010
    QStringList masks; // 1008, or 1011 and 1012; typed only when the box is ticked
};

// What the list does when the user picks an entry.
inline void Choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Select all, then type: the field sees only key strokes.
inline void Type(CEditHexInput* field, const QString& digits) {
    field->selectAll();
    if (digits.isEmpty())
        QTest::keyClick(field, Qt::Key_Delete);
    else
        QTest::keyClicks(field, digits);
}

inline QList<CEditHexInput*> CodeFields(const CDlg_page_3& page, int mode) {
    return mode == 0 ? QList<CEditHexInput*>{page.m_edAcr}
                     : QList<CEditHexInput*>{page.m_edAcr1, page.m_edAcr2};
}

inline QList<CEditHexInput*> MaskFields(const CDlg_page_3& page, int mode) {
    return mode == 0 ? QList<CEditHexInput*>{page.m_edAmr}
                     : QList<CEditHexInput*>{page.m_edAmr1, page.m_edAmr2};
}

// Lists first, since each choice rewrites field texts; then the box; then the typing.
inline void Apply(CDlg_page_3& page, const PageState& s) {
    Choose(page.m_cbBitRate, s.rate);
    Choose(page.m_cbFrameFormat, s.format);
    Choose(page.m_cbFilterMode, s.mode);
    if (page.m_chkCustomMask->isChecked() != s.box)
        page.m_chkCustomMask->click();
    if (s.rate == kCustomIndex)
        Type(page.m_edBtr, s.btr);
    Type(page.m_edTxId, s.txId);
    const QList<CEditHexInput*> codes = CodeFields(page, s.mode);
    for (int i = 0; i < codes.size() && i < s.codes.size(); ++i)
        Type(codes[i], s.codes[i]);
    const QList<CEditHexInput*> masks = MaskFields(page, s.mode);
    for (int i = 0; s.box && i < masks.size() && i < s.masks.size(); ++i)
        Type(masks[i], s.masks[i]);
}

inline QString FieldView(int id, const CEditHexInput* field) {
    return QStringLiteral("%1:%2:%3").arg(id).arg(field->text(), field->isEnabled() ? "on" : "off");
}

// Everything the user sees of the CAN settings: selections, box, and the fields in use.
inline QStringList View(const CDlg_page_3& page) {
    QStringList v{page.m_cbBitRate->currentText(), FieldView(1005, page.m_edBtr),
                  page.m_cbFrameFormat->currentText(), page.m_cbFilterMode->currentText(),
                  page.m_chkCustomMask->isChecked() ? "box:1" : "box:0"};
    const std::pair<int, CEditHexInput*> fields[] = {
        {1006, page.m_edTxId}, {1007, page.m_edAcr},  {1008, page.m_edAmr},  {1009, page.m_edAcr1},
        {1010, page.m_edAcr2}, {1011, page.m_edAmr1}, {1012, page.m_edAmr2},
    };
    for (const auto& [id, field] : fields) {
        if (!field->isHidden())
            v << FieldView(id, field);
    }
    return v;
}

// The View a page should show for the given selections and (grouped) field texts.
inline QStringList ExpectedView(const QString& rate, const QString& btr, int format, int mode, bool box,
                                const QString& txId, const QStringList& codes, const QStringList& masks) {
    QStringList v{rate,
                  QStringLiteral("1005:%1:%2").arg(btr, rate == QStringLiteral("自定义") ? "on" : "off"),
                  format == 0 ? QStringLiteral("标准帧") : QStringLiteral("扩展帧"),
                  mode == 0 ? QStringLiteral("单滤波") : QStringLiteral("双滤波"), box ? "box:1" : "box:0"};
    v << QStringLiteral("1006:%1:on").arg(txId);
    const int first = mode == 0 ? 1007 : 1009;
    for (int i = 0; i < codes.size(); ++i)
        v << QStringLiteral("%1:%2:on").arg(first + i).arg(codes[i]);
    if (mode == 0)
        v << QStringLiteral("1008:%1:%2").arg(masks.value(0), box ? "on" : "off");
    else
        for (int i = 0; i < masks.size(); ++i)
            v << QStringLiteral("%1:%2:%3").arg(1011 + i).arg(masks[i], box ? "on" : "off");
    // Field order in View is by ID: 1006, 1007, 1008 or 1006, 1009..1012.
    return v;
}

} // namespace canpage
