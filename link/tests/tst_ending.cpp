// The one way both programs learn they are asked to end: the flag, the wake descriptor, signals
// left ignored, and what a second signal does. Whatever ends the process runs in a second process:
// this test binary in a helper mode.
#include "Ending.h"
#include "HeldPorts.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

const char* const kHelperMode = "TOLVAR_ENDING_HELPER";

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Holds the file `lockFile` names as a port, then is sent two SIGTERMs. Exits 0 if it lives on.
int Helper(const char* mode, const char* lockFile) {
    ending::Install(std::strcmp(mode, "ends") == 0 ? ending::Again::Ends : ending::Again::Waits);
    const int fd = ::open(lockFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || held_ports::Register(fd, lockFile) < 0)
        return 3;
    ::raise(SIGTERM);
    if (!ending::Asked().Raised())
        return 4;
    ::raise(SIGTERM);
    // Past exit's own release of held ports: only the second signal may have released it.
    ::_exit(0);
}

} // namespace

class TstEnding : public QObject {
    Q_OBJECT
private slots:
    void firstSignalRaisesTheFlagAndWakes();
    void secondSignal_data();
    void secondSignal();
};

void TstEnding::firstSignalRaisesTheFlagAndWakes() {
    // As `nohup` starts a program: an ignored signal stays ignored.
    ::signal(SIGHUP, SIG_IGN);
    ending::Install(ending::Again::Waits);
    QVERIFY(ending::Asked().WakeFd() >= 0);
    QVERIFY(!ending::Asked().Raised());
    QVERIFY(!Readable(ending::Asked().WakeFd()));
    QCOMPARE(ending::Signal(), 0);

    ::raise(SIGINT);
    QVERIFY(ending::Asked().Raised());
    QCOMPARE(ending::Signal(), SIGINT);
    // Readable for good: every later wait wakes at once, however many look.
    QVERIFY(Readable(ending::Asked().WakeFd()));
    QVERIFY(Readable(ending::Asked().WakeFd()));

    ::raise(SIGTERM);
    QCOMPARE(ending::Signal(), SIGINT); // the first one names the ending
    struct sigaction hup {};
    QCOMPARE(::sigaction(SIGHUP, nullptr, &hup), 0);
    QVERIFY(hup.sa_handler == SIG_IGN);
}

void TstEnding::secondSignal_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ends");
    QTest::newRow("the window: ends, ports given back") << "ends" << true;
    QTest::newRow("tolvarctl: the run goes on") << "waits" << false;
}

void TstEnding::secondSignal() {
    QFETCH(QString, mode);
    QFETCH(bool, ends);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lockFile = dir.filePath(QStringLiteral("LCK..ttyTEST"));
    QFile file(lockFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHelperMode), mode);
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(), {lockFile});
    QVERIFY(helper.waitForFinished(60000));
    if (ends) {
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper.exitCode(), SIGTERM);
        QVERIFY(!QFile::exists(lockFile));
    } else {
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY(QFile::exists(lockFile));
    }
}

int main(int argc, char* argv[]) {
    if (const char* mode = std::getenv(kHelperMode); mode != nullptr && argc == 2)
        return Helper(mode, argv[1]);
    QCoreApplication app(argc, argv);
    TstEnding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ending.moc"
