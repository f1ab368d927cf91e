// tolvarctl ports --watch through the real binary: the list first, a line per change, each flushed at
// once, and the usual statuses when stopped.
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
    // Text is gathered across reads, so a phrase that arrives in two pieces is still found. A
    // child that exits early ends the loop at once instead of using up the 30 seconds.
    while (!err.contains("Ctrl+C ends") && deadline.elapsed() < 30000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    // NextLine's canReadLine, readLine and waitForReadyRead all act on the current read channel,
    // so it must be standard output again before the first call.
    p.setReadChannel(QProcess::StandardOutput);
    return err.contains("Ctrl+C ends");
}

// The next line on standard output, through a pipe: it comes only if it was flushed.
QByteArray NextLine(QProcess& p, int ms) {
    QElapsedTimer deadline;
    deadline.start();
    // Half a line keeps the loop waiting. The time may run out between the test and the call, and
    // a negative timeout would make QProcess wait forever, hence the floor of 1 ms.
    while (!p.canReadLine() && deadline.elapsed() < ms && p.state() == QProcess::Running)
        p.waitForReadyRead(static_cast<int>(std::max<qint64>(1, ms - deadline.elapsed())));
    // Empty stands for a timeout, an ended process or a blank line alike. A full line still
    // buffered after the process ended is returned.
    return p.canReadLine() ? p.readLine().trimmed() : QByteArray();
}

} // namespace

// Qt Test runs each test slot once per row that its `_data` partner adds.
class TstWatch : public QObject {
    Q_OBJECT
private slots:
    void listThenStatusOnSignal_data();
    void listThenStatusOnSignal();
    void linePerKernelEvent_data();
    void linePerKernelEvent();
};

void TstWatch::listThenStatusOnSignal_data() {
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    // The codes follow the shell's 128 + signal number: SIGINT is 2, giving 130, and SIGTERM is
    // 15, giving 143.
    QTest::newRow("text, SIGINT") << false << int(SIGINT) << 130;
    QTest::newRow("JSON, SIGTERM") << true << int(SIGTERM) << 143;
}

// The list as `ports` prints it (JSON: an add event per port), then nothing until stopped.
void TstWatch::listThenStatusOnSignal() {
    QFETCH(bool, json);
    QFETCH(int, signal);
    QFETCH(int, code);
    const CtlResult listed = RunCtl(json ? QStringList{"ports", "--json"} : QStringList{"ports"});
    QCOMPARE(listed.code, 0);
    QStringList expected;
    if (json) {
        for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
            QJsonObject o = v.toObject();
            // Both sides are parsed and printed compactly again, so spacing and key order do not
            // affect the comparison.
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
    // A missing line adds an empty string, so the comparison below fails and shows where. With no
    // ports the loop is skipped and only the signal part is tested.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QByteArray line = NextLine(p, 30000);
        got << (json ? QString::fromUtf8(QJsonDocument::fromJson(line).toJson(QJsonDocument::Compact))
                     : QString::fromUtf8(line));
    }
    QCOMPARE(got, expected);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    // The program has to catch the signal and return the code itself; death by the signal would be
    // reported as CrashExit.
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
    if (::geteuid() != 0)
        QSKIP("writing a port's uevent file needs root");
    const CtlResult listed = RunCtl({"ports", "--json"});
    QString name;
    QString path;
    for (const QJsonValue& v : QJsonDocument::fromJson(listed.out.toUtf8()).array()) {
        const QString n = v[QStringLiteral("name")].toString();
        // Virtual terminals have no `device` entry in sysfs, so this picks the first port backed
        // by hardware.
        if (QFile::exists(QStringLiteral("/sys/class/tty/%1/device").arg(n))) {
            name = n;
            path = v[QStringLiteral("path")].toString();
            break;
        }
    }
    if (name.isEmpty())
        QSKIP("this machine has no real serial port to send events for");
    QProcess p;
    QByteArray err;
    QVERIFY2(StartWatch(p, json ? QStringList{"--json"} : QStringList{}, err), err.constData());
    // Runs on every way out, a failed check included, so the system is not left believing the port
    // is gone. After a full run it just announces `add` once more.
    const auto restore = qScopeGuard([&name] { TriggerUevent(name, "add"); });
    // The list first, the port in it.
    const int listedPorts = static_cast<int>(QJsonDocument::fromJson(listed.out.toUtf8()).array().size());
    // The list has to be used up first: with two ports, the third line is the one for `remove`.
    for (int i = 0; i < listedPorts; ++i)
        QVERIFY(!NextLine(p, 30000).isEmpty());

    // Each event's line is read before the next event is sent, which ties every line to its cause.
    QVERIFY(TriggerUevent(name, "remove"));
    const QByteArray gone = NextLine(p, 30000);
    QVERIFY(TriggerUevent(name, "add"));
    const QByteArray back = NextLine(p, 30000);
    if (json) {
        const QJsonObject g = QJsonDocument::fromJson(gone).object();
        // keys() returns the names sorted, so this list must stay alphabetical.
        QCOMPARE(g.keys(), (QStringList{"by_id", "by_path", "description", "event", "manufacturer", "name",
                                        "path", "port", "serial_number", "usb_id"}));
        QCOMPARE(g[QStringLiteral("event")].toString(), QStringLiteral("remove"));
        QCOMPARE(g[QStringLiteral("port")].toString(), path);
        // Parsing loses the order of keys, so the raw bytes are checked for `event` and `port`
        // coming first.
        QVERIFY2(gone.startsWith("{\"event\": \"remove\", \"port\": "), gone.constData());
        const QJsonObject b = QJsonDocument::fromJson(back).object();
        QCOMPARE(b[QStringLiteral("event")].toString(), QStringLiteral("add"));
        QCOMPARE(b[QStringLiteral("name")].toString(), name);
    } else {
        QCOMPARE(gone, ("- " + path).toUtf8());
        // Details may follow the path after two spaces. Requiring those spaces keeps a port ending
        // in 10 from passing for one ending in 1.
        QVERIFY2(back == ("+ " + path).toUtf8() || back.startsWith(("+ " + path + "  ").toUtf8()),
                 back.constData());
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 130);
}

QTEST_GUILESS_MAIN(TstWatch)
#include "tst_watch.moc"
