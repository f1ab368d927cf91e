// The station window in this process against simulated modules on ptys: what its tiles, counts and
// record table say as modules come, pass, fail and go, and how closing ends the station.
#include "CaptureReporter.h"
#include "FakeSys.h"
#include "ModuleSim.h"
#include "PortWatcher.h"
#include "Profile.h"
#include "StationLaunch.h"
#include "StationSetupDlg.h"
#include "StationTile.h"
#include "StationWnd.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <vector>
#include <memory>

namespace {

constexpr int kWaitMs = 60000; // generous: a loaded machine may be slow, never wrong

QList<QJsonObject> Records(const QString& path) {
    QFile f(path);
    QList<QJsonObject> list;
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

} // namespace

class TstWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void modulesComeAndGo();
    void failedVerificationIsRed();
    void unopenablePortSaysWhy();
    void closingWhileWritingCancels();
    void adapterComesAndGoes();
    void labelsScanned();
    void setupChecksAndStarts();
    void sixteenSlotsReadable();
    void commandLine_data();
    void commandLine();
    void helpIsTheWindows();
    void recordTakenAwayIsAFault();

private:
    station::Setup Setup(const QStringList& ports, qint64 deadlineMs = 2000) const {
        station::Setup s;
        s.profilePath = m_profile;
        s.profileText = profile::ToText(m_base);
        s.base = m_base;
        s.assigns = {station::Assign{QStringLiteral("can.tx_id"), 0x100, 1}};
        s.logFile = m_log;
        s.fixed = ports;
        s.probeIntervalMs = 200;
        s.deadlineMs = deadlineMs;
        return s;
    }
    static CStationTile* TileOf(const CStationWnd& w, const QString& port) {
        for (CStationTile* t : w.findChildren<CStationTile*>())
            if (t->accessibleName().startsWith(port + u' '))
                return t;
        return nullptr;
    }
    // Waits until the tile of `port` is described with `word` first.
    static bool WaitForTile(const CStationWnd& w, const QString& port, const QString& word) {
        return QTest::qWaitFor(
            [&] {
                const CStationTile* t = TileOf(w, port);
                return t != nullptr && t->accessibleDescription().startsWith(word);
            },
            kWaitMs);
    }
    static QString Described(const CStationWnd& w, const QString& port) {
        const CStationTile* t = TileOf(w, port);
        return t == nullptr ? QStringLiteral("(no tile)") : t->accessibleDescription();
    }
    static QString CountText(const CStationWnd& w, const QString& name) {
        for (const QLabel* l : w.findChildren<QLabel*>())
            if (l->accessibleName() == name)
                return l->text();
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_profile;
    QString m_log;
    ModuleConfig m_base;
};

void TstWindow::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_base = ModuleConfig::FromPayload(CModuleSim::DefaultPayload());
    m_profile = m_dir->filePath(QStringLiteral("line.json"));
    m_log = m_dir->filePath(QStringLiteral("record.jsonl"));
    QFile f(m_profile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(profile::ToText(m_base));
}

// One module there at the start, one plugged in later: each passes with its value once its line
// is on the record, keeps "passed" while it stays, and the tile waits again once it is taken away.
void TstWindow::modulesComeAndGo() {
    CModuleSim a, b;
    QVERIFY(a.Start(false));
    QVERIFY(b.Start(false));
    b.Unplug();
    CStationWnd w(Setup({a.DevicePath(), b.DevicePath()}));
    QCOMPARE(w.Begin(), QString());
    w.show();
    QVERIFY2(WaitForTile(w, a.DevicePath(), QStringLiteral("通过")), qPrintable(Described(w, a.DevicePath())));
    QVERIFY(Records(m_log).size() >= 1); // shown passed only once on the record
    QVERIFY2(Described(w, a.DevicePath()).contains(QStringLiteral("can.tx_id 01 00")), qPrintable(Described(w, a.DevicePath())));
    QVERIFY(Described(w, b.DevicePath()).startsWith(QStringLiteral("等待模块")));
    QCOMPARE(CountText(w, QStringLiteral("下一个值")), QStringLiteral("下一个值 can.tx_id 01 01"));

    b.Plug();
    QVERIFY2(WaitForTile(w, b.DevicePath(), QStringLiteral("通过")), qPrintable(Described(w, b.DevicePath())));
    QVERIFY(Described(w, b.DevicePath()).contains(QStringLiteral("can.tx_id 01 01")));
    QVERIFY(Described(w, a.DevicePath()).startsWith(QStringLiteral("通过"))); // still there, still passed
    QCOMPARE(CountText(w, QStringLiteral("已写入")), QStringLiteral("已写入 2"));
    QCOMPARE(CountText(w, QStringLiteral("良率")), QStringLiteral("良率 100.0%"));
    const auto* table = w.findChild<QTableWidget*>();
    QVERIFY(table != nullptr);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), b.DevicePath()); // newest first
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("ok"));

    a.Unplug();
    QVERIFY2(WaitForTile(w, a.DevicePath(), QStringLiteral("等待模块")), qPrintable(Described(w, a.DevicePath())));
    w.StopStation();
    QVERIFY(QTest::qWaitFor([&] { return w.Ended(); }, kWaitMs));
}

// A module that keeps what it had: red, with the reason, and a bell (not checked: it has no state).
void TstWindow::failedVerificationIsRed() {
    CModuleSim m;
    SimFaults forgets;
    forgets.forgetsWrites = true;
    m.SetFaults(forgets);
    QVERIFY(m.Start(false));
    CStationWnd w(Setup({m.DevicePath()}));
    QCOMPARE(w.Begin(), QString());
    QVERIFY2(WaitForTile(w, m.DevicePath(), QStringLiteral("失败")), qPrintable(Described(w, m.DevicePath())));
    // In the window's words, not the record's English; the table's reason says the same.
    QCOMPARE(Described(w, m.DevicePath()), QStringLiteral("失败: 读回不同：can.tx_id"));
    QCOMPARE(CountText(w, QStringLiteral("失败")), QStringLiteral("失败 1"));
    const QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0][QStringLiteral("outcome")].toString() != QStringLiteral("ok"));
    const auto* table = w.findChild<QTableWidget*>();
    QVERIFY(table != nullptr && table->rowCount() == 1);
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("读回不同：can.tx_id"));
    w.StopStation();
    QVERIFY(QTest::qWaitFor([&] { return w.Ended(); }, kWaitMs));
}

// A port that cannot be opened is red with its cause in the window's words.
void TstWindow::unopenablePortSaysWhy() {
    const QString missing = m_dir->filePath(QStringLiteral("ttyUSB-gone"));
    CStationWnd w(Setup({missing}));
    QCOMPARE(w.Begin(), QString());
    QVERIFY2(WaitForTile(w, missing, QStringLiteral("失败")), qPrintable(Described(w, missing)));
    QCOMPARE(Described(w, missing), QStringLiteral("失败: 设备不存在（已拔出？）"));
    w.StopStation();
    QVERIFY(QTest::qWaitFor([&] { return w.Ended(); }, kWaitMs));
}

// Closing asks; once answered, the module being written is cut off and recorded as cancelled, and
// the window closes when the station has ended.
void TstWindow::closingWhileWritingCancels() {
    CModuleSim m;
    std::atomic<bool> pulled{false};
    m.SetAdjust([&m, &pulled](SimPayload&) {
        m.Unplug(); // the write's reply never comes
        pulled = true;
    });
    QVERIFY(m.Start(false));
    CaptureReporter reporter;
    CStationWnd w(Setup({m.DevicePath()}, 60000));
    QCOMPARE(w.Begin(), QString());
    w.show();
    QVERIFY(QTest::qWaitFor([&] { return pulled.load(); }, kWaitMs));
    QVERIFY(WaitForTile(w, m.DevicePath(), QStringLiteral("正在写入")));

    reporter.answer = false;
    w.close();
    QCOMPARE(reporter.asked.size(), 1);
    QVERIFY(w.Running() && w.isVisible()); // No: nothing ends

    reporter.answer = true;
    w.close();
    QVERIFY(QTest::qWaitFor([&] { return !w.isVisible(); }, kWaitMs));
    QVERIFY(w.Ended());
    const QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0][QStringLiteral("outcome")].toString(), QStringLiteral("cancelled"));
}

// With labels a module waits for its scan, which goes to the module that has waited longest; a
// label already on the record (an earlier run's) and an empty one are refused, and the next scan
// is taken for the same module.
// A USB adapter with a module on it gets a tile as the station starts and passes; pulled out, its
// tile says so, in grey, and nothing more is written for it.
void TstWindow::adapterComesAndGoes() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    FakeSys sys;
    const QString tty = sys.UsbAdapter(QStringLiteral("1-2"), "ttyUSB0", "188:0", "A10K1234");
    QVERIFY(QDir().mkpath(sys.Dev({})));
    QVERIFY(QFile::link(sim.DevicePath(), sys.Dev(QStringLiteral("ttyUSB0"))));
    const QString port = sys.Dev(QStringLiteral("ttyUSB0"));
    PortWatcher* watcher = nullptr;
    station::Setup s = Setup({});
    s.adapters = true;
    s.makeWatcher = [&sys, &watcher] {
        auto made = std::make_unique<PortWatcher>(sys.System());
        watcher = made.get();
        return made;
    };
    CStationWnd w(s);
    QCOMPARE(w.Begin(), QString());
    w.show();
    QVERIFY2(WaitForTile(w, port, QStringLiteral("通过")), qPrintable(Described(w, port)));
    QVERIFY(watcher != nullptr);

    sys.Unplug(tty);
    watcher->Deliver(PortEvent{PortEvent::Action::Remove, QStringLiteral("ttyUSB0")});
    QVERIFY2(WaitForTile(w, port, QStringLiteral("适配器已拔出")), qPrintable(Described(w, port)));
    QCOMPARE(Records(m_log).size(), 1); // nothing more was written or recorded for it
}

void TstWindow::labelsScanned() {
    {
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"time": "2027-01-01T00:00:00.000+00:00", "outcome": "ok", "label": "SN-1"})" "\n");
    }
    CModuleSim a, b;
    QVERIFY(a.Start(false));
    QVERIFY(b.Start(false));
    b.Unplug();
    station::Setup setup = Setup({a.DevicePath(), b.DevicePath()});
    setup.labels = true;
    CStationWnd w(setup);
    QCOMPARE(w.Begin(), QString());
    w.show();
    auto* field = w.findChild<QLineEdit*>();
    QVERIFY(field != nullptr);
    QCOMPARE(field->accessibleName(), QStringLiteral("Label"));
    QVERIFY(WaitForTile(w, a.DevicePath(), QStringLiteral("请扫描标签")));
    b.Plug();
    QVERIFY(WaitForTile(w, b.DevicePath(), QStringLiteral("请扫描标签")));
    const auto scan = [field](const QString& text) {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    const struct {
        const char* label;
        const char* shown;
    } refused[] = {{"SN-1", "失败: 标签已用过：SN-1"}, {"", "失败: 空标签"}};
    for (const auto& r : refused) {
        scan(QString::fromUtf8(r.label));
        QCOMPARE(Described(w, a.DevicePath()), QString::fromUtf8(r.shown));
        QCOMPARE(Records(m_log).size(), 1); // nothing written
    }
    scan(QStringLiteral("SN-2")); // still for the module that came first
    QVERIFY2(WaitForTile(w, a.DevicePath(), QStringLiteral("通过")), qPrintable(Described(w, a.DevicePath())));
    QVERIFY(Described(w, b.DevicePath()).startsWith(QStringLiteral("请扫描标签")));
    scan(QStringLiteral("SN-3"));
    QVERIFY2(WaitForTile(w, b.DevicePath(), QStringLiteral("通过")), qPrintable(Described(w, b.DevicePath())));
    const QList<QJsonObject> records = Records(m_log);
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[1][QStringLiteral("label")].toString(), QStringLiteral("SN-2"));
    QCOMPARE(records[1][QStringLiteral("port")].toString(), a.DevicePath());
    QCOMPARE(records[2][QStringLiteral("label")].toString(), QStringLiteral("SN-3"));
    QCOMPARE(w.findChild<QTableWidget*>()->item(0, 3)->text(), QStringLiteral("SN-3"));
    w.StopStation();
    QVERIFY(QTest::qWaitFor([&] { return w.Ended(); }, kWaitMs));
}

// The set-up refuses a profile with errors and lists them, and a port named twice, shows the next value the state file
// holds and names what differs when it was made for another numbering, and starts the station.
void TstWindow::setupChecksAndStarts() {
    CModuleSim m;
    QVERIFY(m.Start(false));
    const QString broken = m_dir->filePath(QStringLiteral("broken.json"));
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"can": {"tx_id": "zz"}})");
        QFile state(m_log + QStringLiteral(".state"));
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write(station::StateText({{station::Assign{QStringLiteral("can.tx_id"), 0x100, 1}}, 5}));
    }
    StationRequest start;
    start.profilePath = broken;
    start.ports = {m.DevicePath()};
    start.logFile = m_log;
    {
        // As tolvarctl station: one device named twice is refused before anything is opened.
        StationRequest twice = start;
        twice.profilePath = m_profile;
        twice.ports = {m.DevicePath(), m.DevicePath()};
        QString why;
        QStringList errors;
        QVERIFY(!BuildStationSetup(twice, why, errors));
        QVERIFY2(why.contains(QStringLiteral("named twice")), qPrintable(why));
    }
    CStationSetupDlg dlg(start);
    const auto field = [&dlg](const QString& name) {
        for (QWidget* w : dlg.findChildren<QWidget*>())
            if (w->accessibleName() == name)
                return w;
        return static_cast<QWidget*>(nullptr);
    };
    auto* decoded = qobject_cast<QPlainTextEdit*>(field(QStringLiteral("配置内容")));
    auto* problem = qobject_cast<QLabel*>(field(QStringLiteral("问题")));
    auto* next = qobject_cast<QLabel*>(field(QStringLiteral("下一个值")));
    QVERIFY(decoded && problem && next);
    QVERIFY2(decoded->toPlainText().contains(QStringLiteral("can.tx_id")), qPrintable(decoded->toPlainText()));
    QVERIFY(!dlg.StartStation());
    QVERIFY2(problem->text().contains(QStringLiteral("can.tx_id")), qPrintable(problem->text()));

    qobject_cast<QLineEdit*>(field(QStringLiteral("配置文件")))->setText(m_profile);
    QVERIFY(decoded->toPlainText().contains(QStringLiteral("can.tx_id")));
    auto* key = qobject_cast<QComboBox*>(field(QStringLiteral("编号字段")));
    key->setCurrentIndex(key->findData(QStringLiteral("can.tx_id")));
    qobject_cast<QLineEdit*>(field(QStringLiteral("起始值")))->setText(QStringLiteral("0x100"));
    QCOMPARE(next->text(), QStringLiteral("下一个值：can.tx_id 01 05"));
    qobject_cast<QLineEdit*>(field(QStringLiteral("步长")))->setText(QStringLiteral("2"));
    QVERIFY2(next->text().contains(QStringLiteral("属于另一个编号")) && next->text().contains(QStringLiteral("step")), qPrintable(next->text()));
    QVERIFY(!dlg.StartStation()); // refused by the station, as tolvarctl station refuses it
    QVERIFY2(problem->text().contains(QStringLiteral("another numbering")), qPrintable(problem->text()));

    qobject_cast<QLineEdit*>(field(QStringLiteral("步长")))->setText(QStringLiteral("1"));
    QVERIFY2(dlg.StartStation(), qPrintable(problem->text()));
    std::unique_ptr<CStationWnd> w = dlg.TakeWindow();
    QVERIFY(w && w->Running());
    QVERIFY2(WaitForTile(*w, m.DevicePath(), QStringLiteral("通过")), qPrintable(Described(*w, m.DevicePath())));
    QVERIFY(Described(*w, m.DevicePath()).contains(QStringLiteral("can.tx_id 01 05")));
    w->StopStation();
    QVERIFY(QTest::qWaitFor([&] { return w->Ended(); }, kWaitMs));
}

// Sixteen slots at 1366x768: every state word at least 24 px high and wholly shown, even the
// longest one.
void TstWindow::sixteenSlotsReadable() {
    std::vector<std::unique_ptr<CModuleSim>> sims;
    QStringList ports;
    for (int i = 0; i < 16; ++i) {
        sims.push_back(std::make_unique<CModuleSim>());
        QVERIFY(sims.back()->Start(false));
        sims.back()->Unplug();
        ports << sims.back()->DevicePath();
    }
    CStationWnd w(Setup(ports));
    QCOMPARE(w.Begin(), QString());
    w.resize(1366, 768);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<CStationTile*> tiles = w.findChildren<CStationTile*>();
    QCOMPARE(tiles.size(), 16);
    tiles.constFirst()->SetState(CStationTile::State::Gone); // the widest word
    QCoreApplication::processEvents();
    for (const CStationTile* t : tiles) {
        const auto* word = t->findChild<QLabel*>(QStringLiteral("state"));
        QVERIFY(word != nullptr);
        QVERIFY2(word->font().pixelSize() >= 24 && word->height() >= 24, qPrintable(t->accessibleName()));
        QVERIFY2(word->fontMetrics().horizontalAdvance(word->text()) <= word->width(),
                 qPrintable(QStringLiteral("%1: %2 px for %3").arg(word->text()).arg(word->width()).arg(word->fontMetrics().horizontalAdvance(word->text()))));
    }
    w.StopStation();
    QVERIFY(QTest::qWaitFor([&] { return w.Ended(); }, kWaitMs));
}

// tolvar --station reads the options of tolvarctl station; the station runs at once only when
// the profile, the record and a port or --adapters are all there.
void TstWindow::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("problem");
    const QString s = QStringLiteral("--station");
    QTest::newRow("all given") << QStringList{s, "--log", "r.jsonl", "--assign", "can.tx_id=0x100", "p.json", "/dev/ttyUSB0"} << true << QString();
    QTest::newRow("adapters for ports") << QStringList{"p.json", s, "--log", "r.jsonl", "--adapters"} << true << QString();
    QTest::newRow("no record") << QStringList{s, "p.json", "/dev/ttyUSB0"} << false << QString();
    QTest::newRow("no port") << QStringList{s, "--log", "r.jsonl", "p.json"} << false << QString();
    QTest::newRow("nothing") << QStringList{s} << false << QString();
    QTest::newRow("unknown option") << QStringList{s, "--verify"} << false << QStringLiteral("unknown option '--verify'");
    QTest::newRow("bad interval") << QStringList{s, "--probe-interval", "0"} << false << QStringLiteral("--probe-interval");
}

void TstWindow::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, complete);
    QFETCH(QString, problem);
    const StationRequest r = ParseStationRequest(QStringList{QStringLiteral("tolvar")} + args);
    QVERIFY2(problem.isEmpty() ? r.problem.isEmpty() : r.problem.startsWith(problem), qPrintable(r.problem));
    QCOMPARE(r.complete, complete);
}

// --help: the window's own usage first, then tolvarctl station's options.
void TstWindow::helpIsTheWindows() {
    const StationRequest r = ParseStationRequest({QStringLiteral("tolvar"), QStringLiteral("--station"),
                                                  QStringLiteral("--help")});
    QVERIFY(r.help);
    QVERIFY2(r.helpText.startsWith(QStringLiteral("Usage: tolvar --station ")), qPrintable(r.helpText));
    QVERIFY2(r.helpText.contains(QStringLiteral("\n  --assign KEY=START[:STEP]")), qPrintable(r.helpText));
    QVERIFY2(!r.helpText.contains(QStringLiteral("Usage: tolvarctl")), qPrintable(r.helpText));
}

// A record removed while the station runs stops it on the next module, as a fault: the window then
// ends as tolvarctl does, with status 1.
void TstWindow::recordTakenAwayIsAFault() {
    CModuleSim a;
    QVERIFY(a.Start(false));
    CaptureReporter capture; // the fault's box
    CStationWnd w(Setup({a.DevicePath()}));
    QCOMPARE(w.Begin(), QString());
    w.show();
    QVERIFY2(WaitForTile(w, a.DevicePath(), QStringLiteral("通过")), qPrintable(Described(w, a.DevicePath())));
    QVERIFY(!w.Faulted());
    QVERIFY(QFile::remove(m_log));
    a.Unplug();
    QVERIFY2(WaitForTile(w, a.DevicePath(), QStringLiteral("等待模块")), qPrintable(Described(w, a.DevicePath())));
    a.Plug();
    QVERIFY(QTest::qWaitFor([&w] { return w.Ended(); }, kWaitMs));
    QVERIFY(w.Faulted());
}

QTEST_MAIN(TstWindow)
#include "tst_window.moc"
