// Every way an exchange ends, for a read and for a write, has its designed message box.
#include "ConfigExchange.h"

#include <QtTest>

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Cause)

class TstExchangeMessages : public QObject {
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void openFailureDetail();
};

void TstExchangeMessages::table_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    const QString notice = QStringLiteral("友情提示");
    const QString success = QStringLiteral("成功提示");
    const QString readFailed = QStringLiteral("获取设备数据错误，请检查设备是否正确连接");
    const QString writeBad = QStringLiteral("数据写入后返回的数据不正确，请检查设备是否正确连接");
    const auto row = [](const char* name, Operation op, Cause cause, const QString& text,
                        const QString& caption, int icon) {
        QTest::newRow(name) << op << cause << text << caption << icon;
    };
    using enum Cause;
    const Operation R = Operation::Read;
    const Operation W = Operation::Write;
    row("read ok", R, Ok, QStringLiteral("获取设备的配置数据成功完成"), success, 0);
    row("read open", R, OpenFailed, readFailed, notice, 0x10);
    row("read not sent", R, SendFailed, readFailed, notice, 0x10);
    row("read no reply", R, NoReply, readFailed, notice, 0x10);
    row("read short", R, ShortReply, readFailed, notice, 0x10);
    row("read magic", R, BadMagic, QStringLiteral("错误的命令，请检查设备是否正确连接"), notice, 0x30);
    row("read crc", R, BadCrc, QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接"), notice, 0x30);
    row("write ok", W, Ok, QStringLiteral("写入配置到设备成功完成"), success, 0);
    row("write open", W, OpenFailed,
        QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"), notice, 0x10);
    row("write not sent", W, SendFailed, QStringLiteral("写入配置到设备失败，请检查设备是否正确连接"), notice,
        0x10);
    row("write no reply", W, NoReply, writeBad, notice, 0x30);
    row("write short", W, ShortReply, writeBad, notice, 0x30);
    row("write magic", W, BadMagic, writeBad, notice, 0x30);
    row("write crc", W, BadCrc, writeBad, notice, 0x10);
}

void TstExchangeMessages::table() {
    QFETCH(Operation, operation);
    QFETCH(Cause, cause);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    Outcome outcome;
    outcome.cause = cause;
    const auto message = MessageFor(operation, outcome);
    QVERIFY(message.has_value());
    QCOMPARE(message->text, text);
    QCOMPARE(message->caption, caption);
    QCOMPARE(int(message->icon), icon);
    QVERIFY(message->detail.isEmpty());
    // A cancelled exchange ends without a box: the window is on its way out.
    outcome.cause = Cause::Cancelled;
    QVERIFY(!MessageFor(operation, outcome).has_value());
}

// Only an open failure carries a cause, in the window's words and in plain sight, and the system's
// own wording behind "Show Details...".
void TstExchangeMessages::openFailureDetail() {
    Outcome outcome;
    outcome.cause = Cause::OpenFailed;
    outcome.why = OpenFailure{OpenError::Busy, 4711, QStringLiteral("minicom"), QStringLiteral("lock file")};
    for (const Operation op : {Operation::Read, Operation::Write}) {
        QCOMPARE(MessageFor(op, outcome)->informative, QStringLiteral("串口正被其他程序占用：minicom（PID 4711）"));
        QCOMPARE(MessageFor(op, outcome)->detail, QStringLiteral("lock file"));
    }
    outcome.why = OpenFailure{OpenError::NoPort, 0, {}, {}};
    QVERIFY(MessageFor(Operation::Read, outcome)->detail.isEmpty());
    QVERIFY(MessageFor(Operation::Read, outcome)->informative.isEmpty());
}

QTEST_GUILESS_MAIN(TstExchangeMessages)
#include "tst_exchange_messages.moc"
