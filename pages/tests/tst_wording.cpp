// What the window says for each refusal of the form rules, and which refused fields take the caret.
#include "Wording.h"

#include <QtTest>

class TstWording : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
};

// Each row becomes one run of refusals(). An empty text marks a field that is refused silently,
// and the last column is the expected caret answer.
void TstWording::refusals_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caret");
    const auto row = [](const char* name, Field field, const char* text, bool caret) {
        // The field travels as an int and refusals() casts it back. fromUtf8() decodes the Chinese
        // literals, which arrive as plain char bytes.
        QTest::newRow(name) << static_cast<int>(field) << QString::fromUtf8(text) << caret;
    };
    row("mode", Field::ConversionMode, "转换模式没有设置或设置出错", false);
    row("direction", Field::Direction, "转换方向没有设置或设置出错", false);
    row("offset", Field::IdOffset, "起始偏移没有设置或设置出错", false);
    row("length", Field::IdLength, "长度没有设置或设置出错", false);
    row("gap", Field::Gap, "时间间隔没有设置或设置出错", false);
    row("baud", Field::BaudRate, "串口参数中波特率没有设置或设置出错", false);
    row("parity", Field::Parity, "串口参数奇偶校验没有设置或设置出错", false);
    row("bit rate, silent", Field::BitRate, "", false);
    row("BTR", Field::Btr, "CAN参数选项卡BTR 0/1 填写不完整", true);
    row("frame format, silent", Field::FrameFormat, "", false);
    row("filter mode, silent", Field::FilterMode, "", false);
    row("transmit id", Field::TxId, "CAN参数选项卡发送标识符项填写不完整", true);
    // The single filter's code and both dual codes share one wording, so the message does not tell
    // which of them was incomplete. The masks below follow the same pattern.
    for (const Field f : {Field::Code, Field::Code1, Field::Code2})
        row("code", f, "CAN参数选项卡过滤验收码项填写不完整", false);
    for (const Field f : {Field::Mask, Field::Mask1, Field::Mask2})
        row("mask", f, "CAN参数选项卡过滤屏蔽码项填写不完整", false);
}

void TstWording::refusals() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, caret);
    // The words follow the field whatever the reason; no refusal says nothing.
    for (const RefusalReason reason : {RefusalReason::NoSelection, RefusalReason::Incomplete}) {
        const Refusal refusal{reason, static_cast<Field>(field)};
        QCOMPARE(Wording::RefusalText(refusal), text);
        QCOMPARE(Wording::RefusalTakesCaret(refusal), caret);
        // A silent field must give no report at all, not a message with empty text.
        if (text.isEmpty())
            QCOMPARE(Wording::RefusalReport(refusal), std::nullopt);
        else
            QCOMPARE(Wording::RefusalReport(refusal),
                     std::optional<Message>(Message{text, QStringLiteral("友情提示"), MsgIcon::Error}));
    }
    // With reason None the text must be empty even for a field that has words under the other
    // reasons, so the reason is checked as well as the field.
    QVERIFY(Wording::RefusalText(Refusal{RefusalReason::None, static_cast<Field>(field)}).isEmpty());
}

QTEST_GUILESS_MAIN(TstWording)
#include "tst_wording.moc"
