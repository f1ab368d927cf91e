// tolvar's command line, run as a user runs it: the real program, no display.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// `quitWhenShown` makes the window print "shown", list its port list on stdout and close as soon
// as it is up.
Outcome RunTolvar(const QStringList& args, bool quitWhenShown = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // A login session has one; without it Qt warns on stderr, which the tests read.
    const QTemporaryDir runtimeDir;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    if (quitWhenShown)
        env.insert(QStringLiteral("TOLVAR_EXIT_ON_SHOW"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TOLVAR_BIN), args);
    Outcome outcome;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

} // namespace

class TstCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Without a display, a program that tried to open a window would abort instead.
    void helpAndVersionNeedNoDisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("help");
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("--help among other arguments")
            << QStringList{"--bogus", "/no/such/tty", "--help"} << true;
        QTest::newRow("--version") << QStringList{"--version"} << false;
        QTest::newRow("-v") << QStringList{"-v"} << false;
    }
    void helpAndVersionNeedNoDisplay() {
        QFETCH(QStringList, args);
        QFETCH(bool, help);
        const Outcome run = RunTolvar(args);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        if (help) {
            QVERIFY2(run.out.startsWith(QStringLiteral("Usage: ")), qPrintable(run.out));
            for (const char* part : {"--help", "--version", "DEVICE"})
                QVERIFY2(run.out.contains(QLatin1String(part)), part);
        } else {
            QCOMPARE(run.out, QStringLiteral("tolvar " EXPECTED_VERSION "\n"));
        }
    }

    // Bad arguments are reported and skipped, the good ones join the port list in their order, and
    // Qt's own options (taken here to run offscreen) are not mistaken for either.
    void windowOpensWithGoodArgumentsOnly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString linkLike = dir.filePath(QStringLiteral("usb-Maker_Adapter_1234-if00-port0"));
        QFile file(linkLike);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        const Outcome run =
            RunTolvar({"-platform", "offscreen", linkLike, "--bogus", "/no/such/tty", "/dev/null"}, true);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err,
                 QStringLiteral("tolvar: unknown option 'bogus' ignored\n"
                                "tolvar: '/no/such/tty' does not exist, not added to the port list\n"));
        // The system's own serial ports come first; the arguments close the list.
        const QStringList listed = run.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(listed.size() >= 3 && listed.first() == QStringLiteral("shown"), qPrintable(run.out));
        QCOMPARE(listed.mid(listed.size() - 2), (QStringList{linkLike, "/dev/null"}));
    }
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_command_line.moc"
