// tolvarctl's numeric options as typed: the values taken, and every wrong, negative, overflowing
// or unit-carrying one refused with what the option wants.
#include "Options.h"

#include <QtTest>

// Checks the option parser in-process: ParseCommandLine is called directly, so no program runs and
// no port is opened. The data slot fills the table and Qt Test then calls numericOptions once per
// row. One text column serves both outcomes: a taken value must equal it, and a refusal must begin
// with it. A row that lands on the wrong side fails too, because "2000" does not start a refusal
// and "--timeout needs SECONDS" is not a number.
class TstOptions : public QObject {
    Q_OBJECT
private slots:
    void numericOptions_data();
    void numericOptions();
};

void TstOptions::numericOptions_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // the value taken (ms, or modules), or the refusal's start
    const QString timeout = QStringLiteral("--timeout needs SECONDS");
    const QString interval = QStringLiteral("--probe-interval needs SECONDS");
    const QString count = QStringLiteral("--count needs a whole number");
    const struct {
        const char* option;
        const char* value;
        QString expected;
    } rows[] = {
        {"timeout", "2", "2000"},
        {"timeout", "0.25", "250"},
        {"timeout", "1e1", "10000"},
        {"timeout", "86400", "86400000"},
        {"timeout", "0.0001", "1"}, // never a deadline of 0 ms
        {"timeout", "0", timeout},
        {"timeout", "-1", timeout},
        {"timeout", "86400.5", timeout},
        {"timeout", "1e309", timeout},
        {"timeout", "inf", timeout},
        {"timeout", "nan", timeout},
        {"timeout", "5s", timeout},
        {"timeout", "500ms", timeout},
        {"timeout", "1,5", timeout},
        {"timeout", "0x10", timeout},
        {"timeout", "", timeout},
        {"probe-interval", "0.05", "50"},
        {"probe-interval", "3600", "3600000"},
        {"probe-interval", "0.049", interval},
        {"probe-interval", "3600.01", interval},
        {"probe-interval", "-0.5", interval},
        {"probe-interval", "nan", interval},
        {"probe-interval", "2min", interval},
        {"count", "0", "0"},
        {"count", "3", "3"},
        {"count", "9223372036854775807", "9223372036854775807"},
        {"count", "9223372036854775808", count},
        {"count", "-1", count},
        {"count", "1.5", count},
        {"count", "1e3", count},
        {"count", "0x10", count},
        {"count", "3 modules", count},
        {"count", "", count},
    };
    // The value is quoted in the row name so that the empty ones stay visible in a failure, as in
    // --count ''.
    for (const auto& row : rows) {
        QTest::addRow("--%s '%s'", row.option, row.value)
            << QString::fromLatin1(row.option) << QString::fromLatin1(row.value) << row.expected;
    }
}

void TstOptions::numericOptions() {
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The probe interval and the count are tried on station, the timeout on read.
    const QString command = option == u"timeout" ? QStringLiteral("read") : QStringLiteral("station");
    // Option and value are joined by '=' into one argument, so "-1" cannot be taken for an option
    // of its own and "" still arrives as a value.
    const CommandLine line = ParseCommandLine({command, QStringLiteral("--%1=%2").arg(option, value), "x"});
    if (line.action == CommandLineAction::Usage) {
        QVERIFY2(line.text.startsWith(expected), qPrintable(line.text));
        return;
    }
    QCOMPARE(line.action, CommandLineAction::Run);
    const CtlOptions& o = line.options;
    // 64 bits are needed for the largest count row, 9223372036854775807, which is the type's
    // maximum; the row one above it must be refused, not wrapped.
    const std::int64_t taken = option == u"timeout"          ? o.deadlineMs
                               : option == u"probe-interval" ? o.probeIntervalMs
                                                             : o.stopAfter;
    QCOMPARE(QString::number(taken), expected);
}

QTEST_GUILESS_MAIN(TstOptions)
#include "tst_options.moc"
