// tolvarctl and the files that others control: FIFOs as profiles, names that are not UTF-8, more
// ports than open files allow, and a profile with a long list of errors. Real binary, real ptys.
#include "FolderNames.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Profile.h"
#include "RunCtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unique_ptr<CModuleSim> Sim() {
    auto sim = std::make_unique<CModuleSim>();
    if (!sim->Start(/*paced=*/false))
        return nullptr;
    return sim;
}

// Runs tolvarctl through the shell, so arguments reach it as raw bytes ($'\xff' and the like).
CtlResult RunShell(const QString& script, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/bin/sh"), QStringList{"-c", script, QStringLiteral(TOLVARCTL_BIN)} + args);
    CtlResult r;
    if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}


// Whether the process has `path` open: it is past open() and waiting on the file.
bool HasOpen(qint64 pid, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == path)
            return true;
    }
    return false;
}

} // namespace

class TstFiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void fifoAsProfileFile_data();
    void fifoAsProfileFile();
    void signalWhileAFifoIsAwaited_data();
    void signalWhileAFifoIsAwaited();
    void namesThatAreNotUtf8();
    void morePortsThanOpenFiles();
    void longErrorListIsCut();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_shared;
};

void TstFiles::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_shared = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(m_shared));
    QVERIFY(::chmod(QFile::encodeName(m_shared).constData(), 01777) == 0);
}

void TstFiles::fifoAsProfileFile_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("requests");
    QTest::newRow("read -o, a FIFO in a shared folder")
        << "read" << true << 2 << "anyone may plant one there" << 0;
    QTest::newRow("read -o, a FIFO no one reads")
        << "read" << false << 1 << "no program reads from the FIFO" << 1;
    QTest::newRow("show, a FIFO in a shared folder")
        << "show" << true << 3 << "anyone may plant one there" << 0;
    QTest::newRow("write, a FIFO in a shared folder")
        << "write" << true << 3 << "anyone may plant one there" << 0;
}

// A FIFO anyone may have planted is refused; our own, with no program at the other end, says so
// instead of waiting for one.
void TstFiles::fifoAsProfileFile() {
    QFETCH(QString, command);
    QFETCH(bool, shared);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(int, requests);
    auto sim = Sim();
    QVERIFY(sim);
    const QString fifo = (shared ? m_shared : m_dir->path()) + QStringLiteral("/p.json");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    QStringList args{command};
    if (command == u"read")
        args << "-o" << fifo << sim->DevicePath();
    else if (command == u"write")
        args << fifo << sim->DevicePath();
    else
        args << fifo;
    const CtlResult r = RunCtl(args);
    QVERIFY2(r.code == code, qPrintable(Describe(r)));
    QVERIFY2(r.err.contains(err), qPrintable(Describe(r)));
    QCOMPARE(sim->ReadRequests() + sim->Writes(), requests);
    if (requests > 0) // the read is not lost
        QVERIFY2(r.out.contains(ModuleConfig::FromPayload(sim->Payload()).PayloadHex()),
                 qPrintable(Describe(r)));
}

void TstFiles::signalWhileAFifoIsAwaited_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

// A profile FIFO of our own whose writer never comes: the wait is in poll, and a signal ends it
// with the signal's status.
void TstFiles::signalWhileAFifoIsAwaited() {
    QFETCH(int, signal);
    QFETCH(int, code);
    const QString fifo = m_dir->filePath(QStringLiteral("p.json"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess p;
    p.start(QStringLiteral(TOLVARCTL_BIN), {"show", fifo});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(HasOpen(p.processId(), fifo), 30000);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), code);
}

// A name is the bytes it was given: saved under them, found under them, and shown with its stray
// bytes as \xFF rather than a replacement character.
void TstFiles::namesThatAreNotUtf8() {
    auto sim = Sim();
    QVERIFY(sim);
    const QString dir = m_dir->filePath(QStringLiteral("names"));
    QVERIFY(QDir().mkdir(dir));
    const CtlResult saved = RunShell(
        QStringLiteral("exec \"$0\" read -o \"$1/$(printf '\\377').json\" \"$2\""), {dir, sim->DevicePath()});
    QVERIFY2(saved.code == 0, qPrintable(Describe(saved)));
    QCOMPARE(FolderNames(dir), QList<QByteArray>{"\xff.json"});
    QVERIFY2(saved.err.contains(QStringLiteral("profile saved to %1/\\xFF.json").arg(dir)),
             qPrintable(Describe(saved)));

    const CtlResult shown = RunShell(QStringLiteral("mv \"$1\"/* \"$1/$(printf '\\377\\376').json\" && exec "
                                                    "\"$0\" show \"$1/$(printf '\\377\\376').json\""),
                                     {dir});
    QVERIFY2(shown.code == 0, qPrintable(Describe(shown)));
    QVERIFY2(shown.out.contains(ModuleConfig::FromPayload(sim->Payload()).PayloadHex()),
             qPrintable(Describe(shown)));
    // QTemporaryDir cannot name it to remove it.
    QCOMPARE(::unlink((QFile::encodeName(dir) + "/\xff\xfe.json").constData()), 0);
}

// A batch that cannot get the descriptors its ports need is refused before any port is touched,
// with the numbers; below the hard limit the soft one is raised.
void TstFiles::morePortsThanOpenFiles() {
    const QString profilePath = m_dir->filePath(QStringLiteral("p.json"));
    QFile file(profilePath);
    const QByteArray text = profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    auto sim = Sim();
    QVERIFY(sim);
    QStringList ports{sim->DevicePath()};
    for (int i = 1; i < 30; ++i)
        ports << QStringLiteral("/dev/tolvar-no-such-port-%1").arg(i);

    const CtlResult refused =
        RunShell(QStringLiteral("ulimit -n 100 && ulimit -Hn 100 && exec \"$0\" \"$@\""),
                 QStringList{"write", profilePath} + ports);
    QVERIFY2(refused.code == 2, qPrintable(Describe(refused)));
    QVERIFY2(refused.err.contains(QStringLiteral("30 ports need about 184 open files, and the limit is 100")),
             qPrintable(Describe(refused)));
    QCOMPARE(sim->Writes(), 0);

    const CtlResult raised =
        RunShell(QStringLiteral("ulimit -Sn 100 && ulimit -Hn 400 && exec \"$0\" \"$@\""),
                 QStringList{"write", profilePath} + ports);
    QVERIFY2(raised.code == 1, qPrintable(Describe(raised))); // the missing ports fail, each for itself
    QVERIFY2(raised.out.contains(QStringLiteral("1 of 30 written")), qPrintable(Describe(raised)));
    QCOMPARE(sim->Writes(), 1);

    // A station holds each port on a thread of its own, and counts that thread's files too.
    const QStringList station{"station", "-q", "--log", m_dir->filePath(QStringLiteral("r.jsonl")), "--count", "1",
                              profilePath};
    const CtlResult stationRefused =
        RunShell(QStringLiteral("ulimit -n 250 && ulimit -Hn 250 && exec \"$0\" \"$@\""), station + ports);
    QVERIFY2(stationRefused.code == 2, qPrintable(Describe(stationRefused)));
    QVERIFY2(stationRefused.err.contains(QStringLiteral("30 ports need about 274 open files, and the limit is 250")),
             qPrintable(Describe(stationRefused)));
    QCOMPARE(sim->Writes(), 1);
    const CtlResult stationRaised =
        RunShell(QStringLiteral("ulimit -Sn 100 && ulimit -Hn 400 && exec \"$0\" \"$@\""), station + ports);
    QVERIFY2(stationRaised.code == 0, qPrintable(Describe(stationRaised)));
    QCOMPARE(sim->Writes(), 2);
}

// The first errors and how many more, so a terminal is not flooded; --json keeps them all.
void TstFiles::longErrorListIsCut() {
    QByteArray text = "{\"format\": \"tolvar-profile\", \"version\": 1";
    for (int i = 0; i < 50; ++i)
        text += ", \"k" + QByteArray::number(i) + "\": 1, \"k" + QByteArray::number(i) + "\": 1";
    text += "}";
    const QString path = m_dir->filePath(QStringLiteral("many.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    const qsizetype errors = profile::FromJson(text).errors.size();
    QVERIFY(errors > 40);

    const auto listed = [](const QString& err) { return err.count(QStringLiteral("\n  ")); };
    const CtlResult shown = RunCtl({"show", path});
    QVERIFY2(shown.code == 3, qPrintable(Describe(shown)));
    QCOMPARE(listed(shown.err), 21);
    QVERIFY2(shown.err.contains(QStringLiteral("  ... and %1 more").arg(errors - 20)),
             qPrintable(Describe(shown)));

    const CtlResult json = RunCtl({"write", "--json", path, "/dev/tolvar-no-such-port"});
    QVERIFY2(json.code == 3, qPrintable(Describe(json)));
    QCOMPARE(listed(json.err), errors);
}

QTEST_GUILESS_MAIN(TstFiles)
#include "tst_files.moc"
