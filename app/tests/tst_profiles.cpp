// Profiles in the window: opened as a read of the same configuration would show it, saved as the
// frame a write would send, refused without a change, named at start; and the window's own menu.
#include "CaptureReporter.h"
#include "ModuleSim.h"
#include "Payload.h"
#include "Profile.h"
#include "ProfileMemory.h"
#include "SafeOutput.h"
#include "tolvarDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Everything the pages show, control by control: selection, text, check, enabled and shown.
QStringList Snapshot(CtolvarDlg& dlg) {
    QStringList shown;
    for (QWidget* page : std::initializer_list<QWidget*>{&dlg.m_page1, &dlg.m_page2, &dlg.m_page3}) {
        for (QWidget* w : page->findChildren<QWidget*>()) {
            QString state;
            if (auto* list = qobject_cast<QComboBox*>(w))
                state = QStringLiteral("list %1 %2").arg(list->currentIndex()).arg(list->currentText());
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                state = QStringLiteral("edit '%1'").arg(edit->text());
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                state = QStringLiteral("box %1").arg(box->isChecked());
            else
                continue;
            shown << QStringLiteral("%1 %2 %3").arg(state).arg(w->isEnabled()).arg(w->isVisibleTo(page));
        }
    }
    return shown;
}

// A module configuration unlike the window's start-up state on every page: extended frames with
// dual filters and a custom mask, a custom bit timing.
SimPayload Unusual() {
    SimPayload p = CModuleSim::DefaultPayload();
    const auto at = [&p](int offset) -> BYTE& {
        return p[static_cast<std::size_t>(offset - frame::kPayloadFirst)];
    };
    at(payload::kBaudIndex) = 9;
    at(payload::kParity) = 2;
    at(payload::kConvMode) = 1;
    at(payload::kFrameGap) = 7;
    at(payload::kIdOffset) = 5;
    at(payload::kForwardFlags) = 0x03;
    at(payload::kBtr0) = 0x01;
    at(payload::kBtr1) = 0x2F;
    at(payload::kFilterMode) = 0x00;
    at(payload::kFrameFormat) = 0x80;
    for (int i = 0; i < 4; ++i) {
        at(payload::kAcr0 + i) = static_cast<BYTE>(0x12 + 0x22 * i);
        at(payload::kAmr0 + i) = static_cast<BYTE>(0x0F * i);
        at(payload::kTxId0 + i) = static_cast<BYTE>(0x80 | (0x11 * i));
    }
    return p;
}

QString WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The recent profiles as the window's menu lists them, once it opens.
QStringList RecentMenu(CtolvarDlg& dlg) {
    emit dlg.ContextMenu()->aboutToShow();
    QStringList texts;
    for (QAction* a : dlg.RecentMenu()->actions())
        texts << a->text();
    return texts;
}

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(unreadable)");
}

} // namespace

class TstProfiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void openShowsWhatAReadWouldShow();
    void saveHoldsWhatAWriteWouldSend();
    void badProfileChangesNothing();
    void saveRefusedByAPage();
    void saveThatCannotBeWrittenSaysWhy();
    void failedWriteKeepsTheOldFile();
    void saveFollowsNoOtherUsersLink();
    void longErrorListIsCut();
    void fifoIsReadWhileTheWindowPaints();
    void windowMenu();
    void recentProfilesAndLastFolder();
    void recentProfileThatIsGone();
    void settingsThatCannotBeUsedChangeNothing_data();
    void settingsThatCannotBeUsedChangeNothing();
    void settingsKeepEveryByte();
    void quitEndsTheWaitForAFifo(); // last: the quit stays raised for the rest of the run

private:
    // A profile the window opens, in a folder of its own.
    QString Profile(const QString& name);
    QTemporaryDir m_dir;
    QString m_config;
};

// Each test starts with no settings file, in a folder of its own.
void TstProfiles::init() {
    static int n = 0;
    m_config = m_dir.filePath(QStringLiteral("config-%1").arg(++n));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config));
}

QString TstProfiles::Profile(const QString& name) {
    QDir().mkpath(m_dir.filePath(QStringLiteral("profiles")));
    return WriteText(m_dir.filePath(QStringLiteral("profiles/") + name),
                     profile::ToText(ModuleConfig::FromPayload(Unusual())));
}

void TstProfiles::openShowsWhatAReadWouldShow() {
    CModuleSim sim;
    sim.SetPayload(Unusual());
    QVERIFY(sim.Start(false));
    CaptureReporter capture;
    CtolvarDlg read({sim.DevicePath()});
    read.m_cbPort->setCurrentIndex(read.m_cbPort->count() - 1);
    read.OnReadConfig();
    QCOMPARE(capture.shown.size(), 1);

    const QString path = WriteText(m_dir.filePath(QStringLiteral("unusual.json")),
                                   profile::ToText(ModuleConfig::FromPayload(Unusual())));
    CtolvarDlg opened;
    const QStringList before = Snapshot(opened);
    QVERIFY(opened.OpenProfile(path));
    QCOMPARE(capture.shown.size(), 1); // no box for a profile that opened
    QVERIFY(Snapshot(opened) != before);
    QCOMPARE(Snapshot(opened), Snapshot(read));
    QCOMPARE(sim.ReadRequests(), 1);
}

void TstProfiles::saveHoldsWhatAWriteWouldSend() {
    CModuleSim sim;
    sim.SetPayload(Unusual());
    QVERIFY(sim.Start(false));
    CaptureReporter capture;
    CtolvarDlg dlg({sim.DevicePath()});
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    dlg.OnReadConfig();
    dlg.m_page2.m_cbParity->setCurrentIndex(1);

    const QString path = m_dir.filePath(QStringLiteral("saved.json"));
    WriteText(path, "an older file");
    QVERIFY(dlg.SaveProfile(path));
    dlg.OnWriteConfig();
    QCOMPARE(capture.shown.size(), 2);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const profile::Parsed parsed = profile::FromJson(saved.readAll());
    QVERIFY2(parsed.config, qPrintable(parsed.errors.join(u'\n')));
    const WriteFrame frame = parsed.config->EncodeWriteFrame();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame.data()), frame::kWriteSize).toHex(' '),
             sim.LastWriteFrame().toHex(' '));
}

void TstProfiles::badProfileChangesNothing() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    CaptureReporter capture;
    CtolvarDlg dlg({sim.DevicePath()});
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    const QStringList before = Snapshot(dlg);
    const QString path = WriteText(m_dir.filePath(QStringLiteral("bad.json")),
                                   R"({"format": "tolvar-profile", "version": 1,
                                       "serial": {"baud": 1234, "parity": "sideways"}})");
    QVERIFY(!dlg.OpenProfile(path));
    QCOMPARE(Snapshot(dlg), before);
    QCOMPARE(dlg.SelectedPort(), sim.DevicePath());
    QCOMPARE(sim.ReadRequests(), 0);
    QCOMPARE(capture.shown.size(), 1);
    const Message m = capture.shown[0].message;
    QCOMPARE(m.caption, QStringLiteral("友情提示"));
    QCOMPARE(m.icon, MsgIcon::Error);
    // Every error, in the command line's words.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList errors = profile::FromJson(file.readAll()).errors;
    QVERIFY(errors.size() >= 2);
    for (const QString& error : errors)
        QVERIFY2(m.text.contains(error), qPrintable(m.text));

    // A file that is not there, or far too big to be a profile, is said so the same way.
    capture.shown.clear();
    QVERIFY(!dlg.OpenProfile(m_dir.filePath(QStringLiteral("missing.json"))));
    QVERIFY(
        !dlg.OpenProfile(WriteText(m_dir.filePath(QStringLiteral("big.json")), QByteArray(2 << 20, ' '))));
    QCOMPARE(capture.shown.size(), 2);
    QCOMPARE(Snapshot(dlg), before);
}

void TstProfiles::saveRefusedByAPage() {
    CaptureReporter capture;
    CtolvarDlg dlg;
    dlg.m_page2.m_cbParity->setCurrentIndex(-1);
    const QString path = m_dir.filePath(QStringLiteral("refused.json"));
    QVERIFY(!dlg.SaveProfile(path));
    QCOMPARE(capture.shown.size(), 1);
    QCOMPARE(capture.shown[0].message, (Message{QStringLiteral("串口参数奇偶校验没有设置或设置出错"),
                                                QStringLiteral("友情提示"), MsgIcon::Error}));
    QVERIFY(!QFile::exists(path));
}

void TstProfiles::saveThatCannotBeWrittenSaysWhy() {
    CaptureReporter capture;
    CtolvarDlg dlg;
    QVERIFY(!dlg.SaveProfile(m_dir.filePath(QStringLiteral("no/such/folder/p.json"))));
    QCOMPARE(capture.shown.size(), 1);
    const Message m = capture.shown[0].message;
    QCOMPARE(m.caption, QStringLiteral("友情提示"));
    QCOMPARE(m.icon, MsgIcon::Error);
    QVERIFY2(m.text.contains(QStringLiteral("no/such/folder/p.json")) && m.text.count(u'\n') >= 1,
             qPrintable(m.text));
}

// A write that fails halfway (past the file size limit here, as on a full disk) leaves the file as
// it was, and the box says why.
void TstProfiles::failedWriteKeepsTheOldFile() {
    CaptureReporter capture;
    CtolvarDlg dlg;
    const QString path = WriteText(m_dir.filePath(QStringLiteral("kept.json")), "the previous profile\n");
    struct rlimit before {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 64;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool saved = dlg.SaveProfile(path);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    QVERIFY(!saved);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the previous profile\n"));
    QCOMPARE(capture.shown.size(), 1);
    QVERIFY2(capture.shown[0].message.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(capture.shown[0].message.text));
    const QStringList temporary =
        QDir(m_dir.path()).entryList({QStringLiteral(".kept.json*")}, QDir::Hidden | QDir::Files);
    QVERIFY2(temporary.isEmpty(), qPrintable(temporary.join(u' ')));
}

// Ctrl+S saves the way tolvarctl's -o does: another user's link in a shared folder is not followed.
void TstProfiles::saveFollowsNoOtherUsersLink() {
    if (::geteuid() != 0)
        QSKIP("laying another user's link needs root");
    CaptureReporter capture;
    CtolvarDlg dlg;
    QTemporaryDir dir;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared) && ::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    const QString victim = WriteText(dir.filePath(QStringLiteral("victim")), "root's own\n");
    const QString link = shared + QStringLiteral("/p.json");
    QVERIFY(QFile::link(victim, link));
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
    QVERIFY(!dlg.SaveProfile(link));
    QCOMPARE(capture.shown.size(), 1);
    QVERIFY2(capture.shown[0].message.text.contains(QStringLiteral("uid 65534")),
             qPrintable(capture.shown[0].message.text));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("root's own\n"));
}

// A box taller than the screen hides its own OK button: the first errors, then how many more.
void TstProfiles::longErrorListIsCut() {
    CaptureReporter capture;
    CtolvarDlg dlg;
    QByteArray text = "{\"format\": \"tolvar-profile\", \"version\": 1";
    for (int i = 0; i < 50; ++i)
        text += ", \"k" + QByteArray::number(i) + "\": 1, \"k" + QByteArray::number(i) + "\": 1";
    text += "}";
    const QStringList errors = profile::FromJson(text).errors;
    QVERIFY(errors.size() > 40);
    QVERIFY(!dlg.OpenProfile(WriteText(m_dir.filePath(QStringLiteral("many.json")), text)));
    QCOMPARE(capture.shown.size(), 1);
    const QStringList lines = capture.shown[0].message.text.split(u'\n');
    QCOMPARE(lines.size(), 1 + CtolvarDlg::kShownProfileErrors + 1);
    QCOMPARE(lines.mid(1, CtolvarDlg::kShownProfileErrors), errors.mid(0, CtolvarDlg::kShownProfileErrors));
    QCOMPARE(lines.last(),
             QStringLiteral("……另有 %1 处错误").arg(errors.size() - CtolvarDlg::kShownProfileErrors));
}

// The window's thread never waits for a FIFO's writer: here the writer waits for a timer of the
// window's, which fires only while the window goes on with its events.
void TstProfiles::fifoIsReadWhileTheWindowPaints() {
    CaptureReporter capture;
    CtolvarDlg dlg;
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.json"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QSemaphore windowWentOn;
    bool fired = false;
    QTimer::singleShot(0, &dlg, [&] {
        fired = true;
        windowWentOn.release();
    });
    const QByteArray text = profile::ToText(ModuleConfig::FromPayload(Unusual()));
    std::thread writer([&] {
        windowWentOn.tryAcquire(1, 10000); // a blocked window never lets it go: write anyway
        QFile out(fifo);
        if (out.open(QIODevice::WriteOnly))
            out.write(text);
    });
    const bool opened = dlg.OpenProfile(fifo);
    writer.join();
    QVERIFY(fired);
    QVERIFY(opened);
    QCOMPARE(capture.shown.size(), 0);
    CtolvarDlg fromFile;
    QVERIFY(fromFile.OpenProfile(WriteText(m_dir.filePath(QStringLiteral("same.json")), text)));
    QCOMPARE(Snapshot(dlg), Snapshot(fromFile));
}

// A quit (SIGTERM ends the loop the same way) ends the wait for a FIFO at once, without a box.
void TstProfiles::quitEndsTheWaitForAFifo() {
    CaptureReporter capture;
    CtolvarDlg dlg;
    const QString fifo = m_dir.filePath(QStringLiteral("never.json"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QVERIFY(!dlg.OpenProfile(fifo));
    QCOMPARE(capture.shown.size(), 0);
}

// The menu comes up on the window's background and banner, not on its controls, and offers the
// profiles, the production station and the About box with their keys.
void TstProfiles::windowMenu() {
    CtolvarDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QMenu* menu = dlg.ContextMenu();
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator())
            texts << a->text() + u'|' + a->shortcut().toString();
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("打开配置文件(&O)...|Ctrl+O"),
                                 QStringLiteral("保存配置文件(&S)...|Ctrl+S"),
                                 QStringLiteral("最近的配置文件|"), QStringLiteral("生产工位(&P)...|"),
                                 QStringLiteral("关于 tolvar(&A)...|")}));
    // Nothing used yet: the recent profiles have no entry to offer.
    QVERIFY(RecentMenu(dlg).isEmpty());
    QVERIFY(!dlg.RecentMenu()->isEnabled());

    const auto rightClick = [&dlg](QWidget* on, QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, on->mapToGlobal(at));
        QApplication::sendEvent(on, &event);
        const bool up = dlg.ContextMenu()->isVisible();
        dlg.ContextMenu()->hide();
        return up;
    };
    QVERIFY(rightClick(&dlg, QPoint(20, 20)));         // the banner
    QVERIFY(rightClick(&dlg.m_page1, QPoint(2, 2)));   // a page's background
    QVERIFY(!rightClick(dlg.m_cbPort, QPoint(5, 5)));  // the port list
    QVERIFY(!rightClick(dlg.m_btnRead, QPoint(5, 5))); // a button
}

// Newest first, each once, five at most, kept for the next window; the folder of the last one
// opened or saved is where the file dialogs start.
void TstProfiles::recentProfilesAndLastFolder() {
    QStringList paths;
    for (int i = 1; i <= 6; ++i)
        paths << Profile(QStringLiteral("p%1.json").arg(i));
    {
        CaptureReporter capture;
        CtolvarDlg dlg;
        for (int i = 0; i < 5; ++i)
            QVERIFY(dlg.OpenProfile(paths[i]));
        QVERIFY(dlg.OpenProfile(paths[1])); // again: to the front, not twice
        QDir().mkpath(m_dir.filePath(QStringLiteral("saved")));
        const QString saved = m_dir.filePath(QStringLiteral("saved/s.json"));
        QVERIFY(dlg.SaveProfile(saved));
        QVERIFY(capture.shown.isEmpty());
        QCOMPARE(RecentMenu(dlg), (QStringList{"&1 " + saved, "&2 " + paths[1], "&3 " + paths[4],
                                               "&4 " + paths[3], "&5 " + paths[2]}));
        QVERIFY(dlg.RecentMenu()->isEnabled());
    }
    // The next window remembers; choosing an entry opens it.
    CaptureReporter capture;
    CtolvarDlg next;
    ProfileMemory memory;
    QCOMPARE(memory.LastFolder(), m_dir.filePath(QStringLiteral("saved")));
    QCOMPARE(memory.Recent().size(), kMaxRecentProfiles);
    RecentMenu(next);
    next.RecentMenu()->actions().at(2)->trigger();
    QVERIFY(capture.shown.isEmpty());
    QVERIFY(!next.PagesChanged());
    QCOMPARE(ProfileMemory().Recent().first(), paths[4]);
    QCOMPARE(ProfileMemory().LastFolder(), m_dir.filePath(QStringLiteral("profiles")));
    // Only those two are stored.
    QSettings settings(ProfileMemory::FilePath(), QSettings::IniFormat);
    QCOMPARE(settings.allKeys().size(), 2);
}

void TstProfiles::recentProfileThatIsGone() {
    const QString kept = Profile(QStringLiteral("kept.json"));
    const QString gone = Profile(QStringLiteral("gone.json"));
    CaptureReporter capture;
    CtolvarDlg dlg;
    QVERIFY(dlg.OpenProfile(kept));
    QVERIFY(dlg.OpenProfile(gone));
    QVERIFY(QFile::remove(gone));
    dlg.m_page1.m_cbGap->setCurrentIndex(3);
    const QStringList before = Snapshot(dlg);
    RecentMenu(dlg);
    dlg.RecentMenu()->actions().at(0)->trigger();
    QCOMPARE(capture.shown.size(), 1);
    QCOMPARE(capture.shown[0].message,
             (Message{QStringLiteral("配置文件 %1 已不存在，已从最近的配置文件中删除。").arg(gone),
                      QStringLiteral("友情提示"), MsgIcon::Exclamation}));
    QCOMPARE(Snapshot(dlg), before);
    QCOMPARE(RecentMenu(dlg), QStringList{"&1 " + kept});
    QCOMPARE(ProfileMemory().Recent(), QStringList{kept});
}

void TstProfiles::settingsThatCannotBeUsedChangeNothing_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("settings folder cannot be made") << "folder is a file";
    QTest::newRow("settings file cannot be read or written") << "file is a folder";
    QTest::newRow("settings file unreadable") << "mode 000";
    // Never opened as a file, never waited on, never written through.
    QTest::newRow("settings file is a FIFO") << "FIFO";
    QTest::newRow("settings file links to a FIFO") << "link to a FIFO";
    QTest::newRow("settings file links to a device") << "link to a device";
    QTest::newRow("settings file larger than any settings") << "200 MB";
}

// The window works as without settings, says nothing, and leaves what is there as it was.
void TstProfiles::settingsThatCannotBeUsedChangeNothing() {
    QFETCH(QString, obstacle);
    const QString folder = m_config + QStringLiteral("/tolvar");
    QDir().mkpath(m_config);
    if (obstacle == "folder is a file") {
        WriteText(folder, "not a folder");
    } else if (obstacle == "file is a folder") {
        QDir().mkpath(ProfileMemory::FilePath());
    } else if (obstacle == "mode 000") {
        if (::geteuid() == 0)
            QSKIP("root reads a file of mode 000; the folder rows stand for it");
        QDir().mkpath(folder);
        WriteText(ProfileMemory::FilePath(), "[profiles]\nrecent=/somewhere/else.json\n");
        QVERIFY(QFile::setPermissions(ProfileMemory::FilePath(), {}));
    } else {
        QDir().mkpath(folder);
        const QByteArray file = QFile::encodeName(ProfileMemory::FilePath());
        const QByteArray other = QFile::encodeName(m_config + QStringLiteral("-node"));
        if (obstacle == "FIFO") {
            QCOMPARE(::mkfifo(file.constData(), 0600), 0);
        } else if (obstacle == "link to a FIFO") {
            QCOMPARE(::mkfifo(other.constData(), 0600), 0);
            QCOMPARE(::symlink(other.constData(), file.constData()), 0);
        } else if (obstacle == "link to a device") {
            if (::geteuid() != 0)
                QSKIP("making a device node needs root");
            // A node of its own for /dev/null's numbers: the real one is never at stake.
            QCOMPARE(::mknod(other.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
            QCOMPARE(::symlink(other.constData(), file.constData()), 0);
        } else {
            WriteText(ProfileMemory::FilePath(), "[profiles]\nrecent=/somewhere/else.json\n");
            QCOMPARE(::truncate(file.constData(), 200 << 20), 0); // sparse: nothing to write out
        }
    }
    const QString path = Profile(QStringLiteral("p.json"));
    CaptureReporter capture;
    {
        CtolvarDlg dlg;
        QVERIFY(RecentMenu(dlg).isEmpty());
        QVERIFY(dlg.OpenProfile(path));
        QVERIFY(dlg.SaveProfile(m_dir.filePath(QStringLiteral("profiles/q.json"))));
        // This window still lists what it used.
        QCOMPARE(RecentMenu(dlg).size(), 2);
    }
    QVERIFY(capture.shown.isEmpty());
    if (obstacle == "folder is a file") {
        QCOMPARE(ReadAll(folder), QStringLiteral("not a folder"));
    } else if (obstacle == "file is a folder") {
        QVERIFY(QFileInfo(ProfileMemory::FilePath()).isDir());
        QVERIFY(QDir(ProfileMemory::FilePath()).isEmpty());
    } else if (obstacle == "mode 000") {
        QVERIFY(QFile::setPermissions(ProfileMemory::FilePath(), QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(ReadAll(ProfileMemory::FilePath()),
                 QStringLiteral("[profiles]\nrecent=/somewhere/else.json\n"));
    } else {
        struct stat st {};
        const QByteArray file = QFile::encodeName(ProfileMemory::FilePath());
        QCOMPARE(::lstat(file.constData(), &st), 0);
        if (obstacle == "FIFO") {
            QVERIFY(S_ISFIFO(st.st_mode));
        } else if (obstacle == "200 MB") {
            QVERIFY(S_ISREG(st.st_mode));
            QCOMPARE(st.st_size, qint64(200) << 20);
        } else {
            QVERIFY(S_ISLNK(st.st_mode));
            QCOMPARE(::stat(file.constData(), &st), 0);
            QVERIFY(obstacle == "link to a FIFO" ? S_ISFIFO(st.st_mode)
                                                 : S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3));
        }
    }
    QCOMPARE(QDir(m_config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"tolvar"});
}

// A profile whose name is not UTF-8 is remembered byte for byte and opens from the menu; what the
// settings file holds besides the window's own entries, and the link it is reached through, stay
// as they were.
void TstProfiles::settingsKeepEveryByte() {
    const QString folder = m_config + QStringLiteral("/tolvar");
    QDir().mkpath(folder);
    const QByteArray others = "; kept by hand\n[other]\nname=caf\xe9 \\x41, \"b\"  ; note\r\n\n";
    WriteText(folder + QStringLiteral("/real.conf"),
              others + "[profiles]\nlastFolder=/old\nrecent=/old/a.json\n");
    QVERIFY(QFile::link(QStringLiteral("real.conf"), ProfileMemory::FilePath()));
    QDir().mkpath(m_dir.filePath(QStringLiteral("profiles")));
    const QByteArray name =
        QFile::encodeName(m_dir.filePath(QStringLiteral("profiles/"))) + "caf\xe9, \"x\".json";
    const QString path = safe::FromNativeName(name);
    QVERIFY(safe::Save(path, profile::ToText(ModuleConfig::FromPayload(Unusual()))).isEmpty());
    CaptureReporter capture;
    {
        CtolvarDlg dlg;
        QVERIFY(dlg.OpenProfile(path));
    }
    QVERIFY(QFileInfo(ProfileMemory::FilePath()).isSymLink());
    QFile real(folder + QStringLiteral("/real.conf"));
    QVERIFY(real.open(QIODevice::ReadOnly));
    QVERIFY2(real.readAll().startsWith(others), "the other entries changed");
    ProfileMemory memory;
    QCOMPARE(memory.Recent(), (QStringList{path, QStringLiteral("/old/a.json")}));
    QCOMPARE(safe::NativeName(memory.Recent().first()), name);
    CtolvarDlg next;
    RecentMenu(next);
    next.RecentMenu()->actions().at(0)->trigger();
    QVERIFY(capture.shown.isEmpty());
    QVERIFY(!next.PagesChanged());
    QCOMPARE(Snapshot(next), [&] {
        CtolvarDlg opened;
        opened.OpenProfile(path);
        return Snapshot(opened);
    }());
}

QTEST_MAIN(TstProfiles)
#include "tst_profiles.moc"
