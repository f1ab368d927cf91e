// A reply of any content: checked as the exchanges check it and, once it passes, loaded into
// the three pages and stored again.
#include "CaptureReporter.h"
#include "Dlg_page_1.h"
#include "Dlg_page_2.h"
#include "Dlg_page_3.h"
#include "EditHexInput.h"
#include "Frame.h"
#include "FrameDriver.h"
#include "FuzzSupport.h"
#include "HexText.h"

#include <QSet>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

struct Pages {
    CDlg_page_1 p1;
    CDlg_page_2 p2;
    CDlg_page_3 p3;
    Pages() {
        p1.Create(nullptr);
        p2.Create(nullptr);
        p3.Create(nullptr);
    }
    void Load(const BYTE* f) {
        const ModuleConfig config = ModuleConfig::FromFrame(f);
        p1.LoadFromFrame(config);
        p2.LoadFromFrame(config);
        p3.LoadFromFrame(config);
    }
    // As the write exchange asks them: in order, the first refusal ends it; the payload stored so
    // far is kept either way.
    bool Store(BYTE* f) {
        ModuleConfig config = ModuleConfig::FromFrame(f);
        const bool stored = p1.StoreToFrame(config) && p2.StoreToFrame(config) && p3.StoreToFrame(config);
        const WriteFrame w = config.EncodeWriteFrame();
        std::copy(w.begin(), w.end(), f);
        return stored;
    }
    QList<CEditHexInput*> Fields() const {
        return {p3.m_edBtr,  p3.m_edTxId, p3.m_edAcr,  p3.m_edAmr,
                p3.m_edAcr1, p3.m_edAcr2, p3.m_edAmr1, p3.m_edAmr2};
    }
};

// Bit by bit, independent of the table the tool uses.
std::uint16_t ReferenceCrc(const BYTE* data, int count) {
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

const QSet<QString>& RefusalTexts() {
    static const QSet<QString> texts{
        QStringLiteral("转换模式没有设置或设置出错"),
        QStringLiteral("转换方向没有设置或设置出错"),
        QStringLiteral("起始偏移没有设置或设置出错"),
        QStringLiteral("长度没有设置或设置出错"),
        QStringLiteral("时间间隔没有设置或设置出错"),
        QStringLiteral("串口参数中波特率没有设置或设置出错"),
        QStringLiteral("串口参数奇偶校验没有设置或设置出错"),
        QStringLiteral("CAN参数选项卡BTR 0/1 填写不完整"),
        QStringLiteral("CAN参数选项卡发送标识符项填写不完整"),
        QStringLiteral("CAN参数选项卡过滤验收码项填写不完整"),
        QStringLiteral("CAN参数选项卡过滤屏蔽码项填写不完整"),
    };
    return texts;
}

void CheckFields(const Pages& pages, const ConfigFrame& f) {
    const QList<CEditHexInput*> fields = pages.Fields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        CEditHexInput* field = fields[i];
        const QString text = field->text();
        const QString where =
            QStringLiteral("field %1 '%2' after ").arg(i).arg(text) + fuzz::Hex(f.data(), f.size());
        FUZZ_CHECK(fuzz::IsCleanHexText(text, field->GetLimitText()), where);
        // Regrouping what a field shows changes nothing, by the rule and through the field.
        const auto again = hextext::Reformatted(text, field->m_nBytes, field->GetLimitText());
        FUZZ_CHECK(!again || *again == text, where + QStringLiteral(" regroups to '") + *again + u'\'');
        field->SetWindowText(text);
        FUZZ_CHECK(field->text() == text, where + QStringLiteral(" rewritten as '") + field->text() + u'\'');
    }
}

// A reply the exchanges took: load it, store it, and store what was stored once more.
void LoadAndStore(Pages& window, const ConfigFrame& reply) {
    window.Load(reply.data());
    CheckFields(window, reply);

    ConfigFrame stored = framedriver::TemplateFrame();
    CaptureReporter boxes;
    const bool ok = window.Store(stored.data());
    const QString what = fuzz::Hex(reply.data(), reply.size());
    if (!ok) {
        FUZZ_CHECK(boxes.shown.size() == 1,
                   QStringLiteral("%1 boxes for a refusal of ").arg(boxes.shown.size()) + what);
        const Message& m = boxes.shown.front().message;
        FUZZ_CHECK(RefusalTexts().contains(m.text) && m.caption == QStringLiteral("友情提示") &&
                       m.icon == MsgIcon::Error,
                   m.text + QStringLiteral(" refusing ") + what);
        return;
    }
    FUZZ_CHECK(boxes.shown.isEmpty(),
               boxes.shown.front().message.text + QStringLiteral(" on a store of ") + what);

    Pages fresh;
    fresh.Load(stored.data());
    CheckFields(fresh, stored);
    ConfigFrame again = framedriver::TemplateFrame();
    FUZZ_CHECK(fresh.Store(again.data()),
               QStringLiteral("stored frame refused: ") + fuzz::Hex(stored.data(), 38));
    FUZZ_CHECK(boxes.shown.isEmpty(), QStringLiteral("box on a second store"));
    FUZZ_CHECK(std::equal(stored.begin(), stored.begin() + frame::kWriteCrcLow, again.begin()),
               QStringLiteral("stored ") + fuzz::Hex(stored.data(), frame::kWriteCrcLow) +
                   QStringLiteral("\n  again  ") + fuzz::Hex(again.data(), frame::kWriteCrcLow) +
                   QStringLiteral("\n  reply  ") + what);
}

// The checks of both exchanges: all 43 bytes, the magic, then the CRC.
bool Accepted(const ConfigFrame& reply, std::size_t count) {
    const bool ok = count == frame::kReplySize && MatchMagic(reply.data()) &&
                    CrcMatches(reply.data(), frame::kReplyCrcLow);
    const std::uint16_t crc = ReferenceCrc(reply.data(), frame::kReplyCrcLow);
    const bool expected =
        count == frame::kReplySize && std::equal(frame::kMagic.begin(), frame::kMagic.end(), reply.begin()) &&
        reply[frame::kReplyCrcLow] == (crc & 0xFF) && reply[frame::kReplyCrcLow + 1] == (crc >> 8);
    FUZZ_CHECK(ok == expected, QStringLiteral("accepted %1, expected %2: ").arg(ok).arg(expected) +
                                   fuzz::Hex(reply.data(), count));
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::App();
    // The window's pages live as long as the window: each reply loads over the last one.
    static Pages* window = new Pages;

    // The bytes as they came off the line.
    ConfigFrame raw{};
    const std::size_t count = std::min<std::size_t>(size, frame::kReplySize);
    std::copy_n(data, count, raw.begin());
    if (Accepted(raw, count))
        LoadAndStore(*window, raw);

    // The same bytes behind the magic and under a correct CRC, so they always reach the pages.
    ConfigFrame framed{};
    std::copy(frame::kMagic.begin(), frame::kMagic.end(), framed.begin());
    std::copy_n(data, std::min<std::size_t>(size, frame::kReplyCrcLow - frame::kMagicSize),
                framed.begin() + frame::kMagicSize);
    PlaceCrc(framed.data(), frame::kReplyCrcLow);
    FUZZ_CHECK(Accepted(framed, frame::kReplySize), fuzz::Hex(framed.data(), framed.size()));
    LoadAndStore(*window, framed);
    return 0;
}
