// tolvar's command line, run as a user runs it: the real program, no display.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// `quitWhenShown` makes the window print "shown", list its port list on stdout and close as soon
// as it is up.
// `extraEnv` holds "NAME=value" entries set on top.
Outcome RunTolvar(const QStringList& args, bool quitWhenShown = false, const QStringList& extraEnv = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const QString& entry : extraEnv)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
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
        QTest::newRow("-V") << QStringList{"-V"} << false;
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

    // Over SSH and the like: one line that says what to use instead, and status 1, whether no
    // display is named or the one named cannot be reached.
    void withoutDisplayOneLine_data() {
        QTest::addColumn<QStringList>("env");
        QTest::newRow("no display named") << QStringList{};
        QTest::newRow("X display that is not there")
            << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + QString::number(4000 + ::getpid() % 1000)};
        QTest::newRow("no such platform plug-in") << QStringList{"QT_QPA_PLATFORM=tolvar-no-such-platform"};
    }
    void withoutDisplayOneLine() {
        QFETCH(QStringList, env);
        const Outcome run = RunTolvar({}, false, env);
        QCOMPARE(run.err, QStringLiteral("tolvar: no graphical display; tolvarctl reads and writes modules "
                                         "without one\n"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
    }

    // Bad arguments are reported and skipped, the good ones join the port list in their order, and
    // Qt's own options (taken here to run offscreen) are not mistaken for either.
    void windowOpensWithGoodArgumentsOnly() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A stable name as udev makes it: a link to a character device.
        const QString linkLike = dir.filePath(QStringLiteral("usb-Maker_Adapter_1234-if00-port0"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), linkLike));

        const Outcome run =
            RunTolvar({"-platform", "offscreen", linkLike, "--bogus", "/no/such/tty", "/dev/null"}, true);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err,
                 QStringLiteral("tolvar: unknown option 'bogus' ignored\n"
                                "tolvar: '/no/such/tty' does not exist, not added to the port list\n"));
        // The system's own serial ports come first; the arguments close the list.
        const QStringList listed = run.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(listed.size() >= 3 && listed.first() == QStringLiteral("shown"), qPrintable(run.out));
        QCOMPARE(listed.mid(listed.size() - 3, 2), (QStringList{linkLike, "/dev/null"}));
        QVERIFY(listed.last().startsWith(QStringLiteral("pages ")));
    }

    // A regular file among the arguments is a profile, shown on the pages before any port is chosen.
    void profileNamedAtStartIsShown() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString payload = QStringLiteral(
            "09 08 01 02 00 01 2F 00 12 34 56 78 00 0F 1E 2D 01 03 07 05 01 03 80 80 91 A2 B0");
        const QString path = dir.filePath(QStringLiteral("bench.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"format": "tolvar-profile", "version": 1, "payload": "%1"})")
                       .arg(payload)
                       .toUtf8());
        file.close();
        const Outcome run = RunTolvar({"-platform", "offscreen", path}, true);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        const QStringList listed = run.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!listed.isEmpty(), qPrintable(run.out));
        QCOMPARE(listed.last(), QStringLiteral("pages ") + payload);
        QVERIFY(!listed.contains(path));
    }
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_command_line.moc"
