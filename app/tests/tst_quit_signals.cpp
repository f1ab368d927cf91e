// The window ends cleanly on SIGTERM, SIGINT and SIGHUP: the real program, run offscreen.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

class TstQuitSignals : public QObject {
    Q_OBJECT
private slots:
    void quitsWithStatusZero_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void quitsWithStatusZero() {
        QFETCH(int, signal);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QTemporaryDir runtimeDir;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
        QProcess tolvar;
        tolvar.setProcessEnvironment(env);
        // Started with the signals blocked, the program gets the one sent below once it is ready to
        // handle it, whenever that is: no guessing how long start-up takes.
        tolvar.setChildProcessModifier([] {
            sigset_t mask;
            sigemptyset(&mask);
            for (const int s : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&mask, s);
            ::sigprocmask(SIG_BLOCK, &mask, nullptr);
        });
        tolvar.start(QStringLiteral(TOLVAR_BIN), {});
        QVERIFY(tolvar.waitForStarted(30000));
        QCOMPARE(::kill(static_cast<pid_t>(tolvar.processId()), signal), 0);
        if (!tolvar.waitForFinished(60000)) {
            tolvar.kill();
            tolvar.waitForFinished();
            QFAIL("still running a minute after the signal");
        }
        QCOMPARE(tolvar.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tolvar.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(tolvar.readAllStandardError()), QString());
    }
};

QTEST_GUILESS_MAIN(TstQuitSignals)
#include "tst_quit_signals.moc"
