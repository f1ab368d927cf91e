// tolvarctl ports --watch through the real binary: the list first, a line per change, each flushed at
// once, and the usual statuses when stopped.
#include "FakeSys.h"
#include "KernelEvents.h"
#include "RunCtl.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Starts the watch and waits until it listens; `err` gets what standard error said.
bool StartWatch(QProcess& p, const QStringList& args, QByteArray& err) {
    p.start(QStringLiteral(TOLVARCTL_BIN), QStringList{"ports", "--watch"} + args);
    if (!p.waitForStarted())
        return false;
    QElapsedTimer deadline;
    deadline.start();
    p.setReadChannel(QProcess::StandardError); // woken by standard error itself
    // The whole line, its end too: what comes after it is the watch's own.
    const auto whole = [&err] { return err.contains("Ctrl+C ends\n"); };
    while (!whole() && deadline.elapsed() < 30000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    p.setReadChannel(QProcess::StandardOutput);
    return whole();
}

// The next line on standard output, through a pipe: it comes only if it was flushed.
QByteArray NextLine(QProcess& p, int ms) {
    QElapsedTimer deadline;
    deadline.start();
    while (!p.canReadLine() && deadline.elapsed() < ms && p.state() == QProcess::Running)
        p.waitForReadyRead(static_cast<int>(std::max<qint64>(1, ms - deadline.elapsed())));
    return p.canReadLine() ? p.readLine().trimmed() : QByteArray();
}

} // namespace

class TstWatch : public QObject {
    Q_OBJECT
private slots:
    void listThenStatusOnSignal_data();
    void listThenStatusOnSignal();
    void linePerKernelEvent_data();
    void linePerKernelEvent();
    void endsWhenTheReaderGoes();
};

void TstWatch::listThenStatusOnSignal_data() {
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    QTest::newRow("text, SIGINT") << false << int(SIGINT) << 130;
    QTest::newRow("JSON, SIGTERM") << true << int(SIGTERM) << 143;
}

// The list as `ports` prints it (JSON: an add event per port), then nothing until stopped.
void TstWatch::listThenStatusOnSignal() {
    QFETCH(bool, json);
    QFETCH(int, signal);
    QFETCH(int, code);
    // The system's list: two stand-in ports (nothing opens them).
    FakeSys sys;
    sys.PortOn(QStringLiteral("ttyS4"), QStringLiteral("/dev/null"));
    sys.PortOn(QStringLiteral("ttyS10"), QStringLiteral("/dev/null"));
    qputenv(kSysRootVariable, QFile::encodeName(sys.Root()));
    const CtlResult listed = RunCtl(json ? QStringList{"ports", "--json"} : QStringList{"ports"});
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.out.count(u'\n'), json ? 22 : 2);
    QStringList expected;
    if (json) {
        for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
            QJsonObject o = v.toObject();
            o[QStringLiteral("event")] = QStringLiteral("add");
            o[QStringLiteral("port")] = o[QStringLiteral("path")];
            expected << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }
    } else {
        expected = listed.out.split(u'\n', Qt::SkipEmptyParts);
    }

    QProcess p;
    QByteArray err;
    QVERIFY2(StartWatch(p, json ? QStringList{"--json"} : QStringList{}, err), err.constData());
    QStringList got;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QByteArray line = NextLine(p, 30000);
        got << (json ? QString::fromUtf8(QJsonDocument::fromJson(line).toJson(QJsonDocument::Compact))
                     : QString::fromUtf8(line));
    }
    QCOMPARE(got, expected);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
}

void TstWatch::linePerKernelEvent_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("JSON") << true;
}

// Writing `remove` and `add` into a real port's uevent file makes the kernel announce it: a line each.
void TstWatch::linePerKernelEvent() {
    QFETCH(bool, json);
    QByteArray skip;
    const QString name = UeventTestPort(skip);
    if (name.isEmpty())
        QSKIP(skip.constData());
    if (::geteuid() != 0)
        QSKIP("writing a port's uevent file needs root");
    QVERIFY2(IsRealTty(name), qPrintable(name + QStringLiteral(" is no serial port of this machine")));
    // The machine's own list, not the stand-in tree the other tests get.
    qunsetenv(kSysRootVariable);
    const CtlResult listed = RunCtl({"ports", "--json"});
    QString path;
    for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
        if (v[QStringLiteral("name")].toString() == name)
            path = v[QStringLiteral("path")].toString();
    }
    QVERIFY2(!path.isEmpty(), qPrintable(name + QStringLiteral(" is not in the list")));
    QProcess p;
    QByteArray err;
    QVERIFY2(StartWatch(p, json ? QStringList{"--json"} : QStringList{}, err), err.constData());
    const auto restore = qScopeGuard([&name] { TriggerUevent(name, "add"); });
    // The list first, the port in it.
    const int listedPorts = static_cast<int>(QJsonDocument::fromJson(listed.out.toUtf8()).array().size());
    for (int i = 0; i < listedPorts; ++i)
        QVERIFY(!NextLine(p, 30000).isEmpty());

    QVERIFY(TriggerUevent(name, "remove"));
    const QByteArray gone = NextLine(p, 30000);
    QVERIFY(TriggerUevent(name, "add"));
    const QByteArray back = NextLine(p, 30000);
    if (json) {
        const QJsonObject g = QJsonDocument::fromJson(gone).object();
        QCOMPARE(g.keys(), (QStringList{"by_id", "by_path", "description", "event", "manufacturer", "name",
                                        "path", "port", "serial_number", "usb_id"}));
        QCOMPARE(g[QStringLiteral("event")].toString(), QStringLiteral("remove"));
        QCOMPARE(g[QStringLiteral("port")].toString(), path);
        QVERIFY2(gone.startsWith("{\"event\": \"remove\", \"port\": "), gone.constData());
        const QJsonObject b = QJsonDocument::fromJson(back).object();
        QCOMPARE(b[QStringLiteral("event")].toString(), QStringLiteral("add"));
        QCOMPARE(b[QStringLiteral("name")].toString(), name);
    } else {
        QCOMPARE(gone, ("- " + path).toUtf8());
        QVERIFY2(back == ("+ " + path).toUtf8() || back.startsWith(("+ " + path + "  ").toUtf8()),
                 back.constData());
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 130);
}

// `ports --watch | head -1`: once the list is out and the reader has closed the pipe, the idle
// watch ends by itself, quietly, without waiting for a port to change.
void TstWatch::endsWhenTheReaderGoes() {
    int fds[2];
    QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
    auto closeRead = qScopeGuard([&fds] { ::close(fds[0]); });
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const int writeEnd = fds[1];
    p.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
    QByteArray err;
    const bool started = StartWatch(p, {}, err);
    ::close(fds[1]);
    QVERIFY2(started, err.constData());
    closeRead.dismiss();
    ::close(fds[0]);
    QVERIFY2(p.waitForFinished(30000), "still watching with no one to read");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TstWatch)
#include "tst_watch.moc"
