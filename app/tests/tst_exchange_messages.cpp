// Every way an exchange ends, for a read and for a write, has one of the designed message boxes;
// which cause shows which is checked against the simulator in the command line's cause tests.
#include "ConfigExchange.h"

#include <QtTest>

namespace {
QString Box(const QString& text, const QString& caption, int icon) {
    return QStringLiteral("%1 | %2 | %3").arg(text, caption).arg(icon, 0, 16);
}
} // namespace

class TstExchangeMessages : public QObject {
    Q_OBJECT
private slots:
    void everyEndingHasADesignedBox();
    void openFailureDetail();
};

// The designed boxes, each once: what a read and a write can end with.
void TstExchangeMessages::everyEndingHasADesignedBox() {
    const QString notice = QStringLiteral("友情提示");
    const QString success = QStringLiteral("成功提示");
    const QString writeBad = QStringLiteral("数据写入后返回的数据不正确，请检查设备是否正确连接");
    const QSet<QString> designed[2] = {
        {Box(QStringLiteral("获取设备数据错误，请检查设备是否正确连接"), notice, 0x10),
         Box(QStringLiteral("错误的命令，请检查设备是否正确连接"), notice, 0x30),
         Box(QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接"), notice, 0x30),
         Box(QStringLiteral("获取设备的配置数据成功完成"), success, 0)},
        {Box(QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"), notice, 0x10),
         Box(QStringLiteral("写入配置到设备失败，请检查设备是否正确连接"), notice, 0x10),
         Box(writeBad, notice, 0x30), Box(writeBad, notice, 0x10),
         Box(QStringLiteral("写入配置到设备成功完成"), success, 0)},
    };
    for (const Operation op : {Operation::Read, Operation::Write}) {
        QSet<QString> shown;
        for (const Cause cause : {Cause::Ok, Cause::OpenFailed, Cause::SendFailed, Cause::NoReply,
                                  Cause::ShortReply, Cause::BadMagic, Cause::BadCrc}) {
            Outcome outcome;
            outcome.cause = cause;
            const auto message = MessageFor(op, outcome);
            QVERIFY2(message.has_value(), qPrintable(QString::number(int(cause))));
            QVERIFY(message->detail.isEmpty());
            shown << Box(message->text, message->caption, int(message->icon));
        }
        QCOMPARE(shown, designed[op == Operation::Write ? 1 : 0]);
        // A cancelled exchange ends without a box: the window is on its way out.
        Outcome cancelled;
        cancelled.cause = Cause::Cancelled;
        QVERIFY(!MessageFor(op, cancelled).has_value());
    }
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
