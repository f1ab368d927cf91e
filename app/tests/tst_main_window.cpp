// The main window: layout, tab switching, keys, About box, and the exchanges through the real
// handlers against the module simulator on a pseudo-terminal (each outcome's box: tst_window_outcomes).
#include "AboutDlg.h"
#include "TabCtrl.h"
#include "WindowBench.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QTabBar>
#include <QtTest>

#include <cstring>
#include <iostream>
#include <sys/resource.h>

namespace {
// Adds user and system time of the whole process, threads included, so only the difference of two
// readings means something. 1 s 250000 µs of user time and 0 s 500000 µs of system time give 1.75.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void windowAtStart();
    void tabsKeepTheirPages();
    void keysEndTheProgram_data();
    void keysEndTheProgram();
    void readWithoutPortOrWithPortHeld();
    void hangUpMidReplyEndsPromptly();
    void writeSendsThePagesAndShowsWhatTheModuleHolds();
    void writeRefusedByAPageSendsNothing();
    void lateReplyIsNotTakenForTheNextAnswer_data();
    void lateReplyIsNotTakenForTheNextAnswer();
    void windowStaysAliveDuringAnExchange();
    void openFailureShowsTheReasonInTheBox();
};

void TstMainWindow::windowAtStart() {
    // The simulator has to run before the dialog is built, because its device path is a
    // constructor argument.
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    CtolvarDlg dlg({sim.DevicePath()});
    QCOMPARE(dlg.windowTitle(), QStringLiteral("串口CAN总线配置工具"));
    QCOMPARE(dlg.size(), QSize(387, 402));
    QCOMPARE(dlg.m_btnRead->text(), QStringLiteral("读出配置(&R)"));
    QCOMPARE(dlg.m_btnWrite->text(), QStringLiteral("写入配置(&W)"));
    QVERIFY(!dlg.findChildren<QLabel*>().isEmpty());
    QVERIFY(!dlg.windowIcon().isNull());

    QCOMPARE(dlg.m_cbPort->itemText(0), QStringLiteral("请选择端口"));
    QVERIFY(dlg.m_cbPort->itemData(0).toString().isEmpty());
    QCOMPARE(dlg.m_cbPort->currentIndex(), 0);
    // The system's own ports may stand between the placeholder and the argument, so the port is
    // looked for at the end, not at a fixed index.
    QCOMPARE(dlg.m_cbPort->itemText(dlg.m_cbPort->count() - 1), sim.DevicePath());

    QTabBar* bar = dlg.m_tab->TabBar();
    QCOMPARE(bar->count(), 3);
    QCOMPARE(bar->tabText(0), QStringLiteral("   转换参数   "));
    QCOMPARE(bar->tabText(1), QStringLiteral("   串口参数   "));
    QCOMPARE(bar->tabText(2), QStringLiteral("   CAN 参数   "));
    QCOMPARE(bar->currentIndex(), 0);
    // The dialog is never shown here, so isVisible() would be false for all three pages;
    // isHidden() tells which one the tab control has put away.
    QVERIFY(!dlg.m_page1.isHidden() && dlg.m_page2.isHidden() && dlg.m_page3.isHidden());
    for (QWidget* page : {static_cast<QWidget*>(&dlg.m_page1), static_cast<QWidget*>(&dlg.m_page3)})
        QCOMPARE(page->geometry(), QRect(1, 23, dlg.m_tab->width() - 5, dlg.m_tab->height() - 25));

    // Choosing the placeholder starts nothing; nothing was read at start either.
    CaptureReporter capture;
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), hence the
    // signal by hand.
    emit dlg.m_cbPort->activated(0);
    QVERIFY(capture.shown.isEmpty());
    // Gives a request that was started by mistake time to reach the simulator before its counter
    // is read.
    QTest::qWait(50);
    QCOMPARE(sim.ReadRequests(), 0);
}

void TstMainWindow::tabsKeepTheirPages() {
    CtolvarDlg dlg;
    dlg.m_page1.m_cbGap->setCurrentIndex(4);
    QTabBar* bar = dlg.m_tab->TabBar();
    const std::array<QWidget*, 3> pages{&dlg.m_page1, &dlg.m_page2, &dlg.m_page3};
    // Tab 0 is current at start, so beginning with 2 makes each step a real change, and ending
    // with 0 brings back the page whose choice is checked below.
    for (int tab : {2, 1, 0}) {
        bar->setCurrentIndex(tab); // as a click does
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pages[static_cast<std::size_t>(i)]->isHidden(), i != tab);
    }
    QCOMPARE(dlg.m_page1.m_cbGap->currentIndex(), 4);
}

void TstMainWindow::keysEndTheProgram_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("focus");  // 0 port list, 1 read button
    // QDialog's codes are 0 for Rejected and 1 for Accepted, so -1 cannot be mistaken for either.
    QTest::addColumn<int>("result"); // -1: still open
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << int(QDialog::Rejected);
    QTest::newRow("enter on the port list") << int(Qt::Key_Return) << 0 << int(QDialog::Accepted);
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << 0 << int(QDialog::Accepted);
    QTest::newRow("enter on a button clicks it") << int(Qt::Key_Return) << 1 << -1;
}

void TstMainWindow::keysEndTheProgram() {
    QFETCH(int, key);
    QFETCH(int, focus);
    QFETCH(int, result);
    // Must exist before the key is sent: the last row's read ends in a message, and a real modal
    // box would hold up the test.
    CaptureReporter capture;
    CtolvarDlg dlg;
    dlg.show();
    // Without an active window focusWidget() is null, and the focus check below would fail
    // whatever the dialog does.
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(QApplication::focusWidget(), dlg.m_cbPort); // as right after start
    QWidget* target = focus == 0 ? static_cast<QWidget*>(dlg.m_cbPort) : dlg.m_btnRead;
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (result < 0) {
        QVERIFY(dlg.isVisible());
        // The message proves that Enter clicked the button: the placeholder is still selected, so
        // the read fails without a module.
        QCOMPARE(capture.shown.size(), 1); // the read ran, on the placeholder port
        QCOMPARE(capture.shown[0].message.text, kReadFailed);
    } else {
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), result);
    }
}

// Three stages on one bench: no port chosen, the port held by a second process, the port released.
// The read runs before the write in the first two, so shown[0] is the read's message and shown[1]
// the write's.
void TstMainWindow::readWithoutPortOrWithPortHeld() {
    Bench bench;
    // The placeholder names no device: both buttons fail at once, each with its own message.
    bench.dlg->m_cbPort->setCurrentIndex(0);
    QElapsedTimer clock;
    clock.start();
    bench.dlg->OnReadConfig();
    bench.dlg->OnWriteConfig();
    // The limit covers both calls together, so neither may sit out a wait for a reply that cannot
    // come.
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(bench.capture.shown.size(), 2);
    QCOMPARE(bench.capture.shown[0].message, (Message{kReadFailed, kNotice, MsgIcon::Error}));
    QCOMPARE(bench.capture.shown[1].message,
             (Message{QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"), kNotice,
                      MsgIcon::Error}));

    // Another process holds the port.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), bench.sim.DevicePath()});
    // The holder prints its line only after its open succeeded. Going on earlier would race with
    // it, and the read might get the port first.
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    bench.SelectModulePort();
    bench.capture.shown.clear();
    clock.restart();
    bench.dlg->OnReadConfig();
    bench.dlg->OnWriteConfig();
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(bench.capture.shown.size(), 2);
    QCOMPARE(bench.capture.shown[0].message.text, kReadFailed);
    QCOMPARE(bench.capture.shown[1].message.text,
             QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"));
    // Neither counter moved: both exchanges ended at the open, before a request reached the
    // module.
    QCOMPARE(bench.sim.ReadRequests() + bench.sim.Writes(), 0);
    // End of input ends the holder's loop in main(); the wait for its exit makes sure the port is
    // free before the next read.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));

    // Released: the same port works again.
    bench.capture.shown.clear();
    bench.dlg->OnReadConfig();
    QCOMPARE(bench.Only().caption, kSuccess);
}

void TstMainWindow::hangUpMidReplyEndsPromptly() {
    SimFaults faults;
    faults.hangupAfter = 10;
    Bench bench(faults);
    QElapsedTimer clock;
    clock.start();
    // A terminal that was hung up reports itself ready at once, so a loop waiting on it can spin.
    // Elapsed time alone would not show that; processor time does.
    const double cpu = CpuSeconds();
    bench.dlg->OnReadConfig();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(CpuSeconds() - cpu < 0.5);
    QCOMPARE(bench.Only(), (Message{kReadFailed, kNotice, MsgIcon::Error}));
}

// Follows one value all the way: length index 3 goes out as 4, the simulator's adjust hook turns
// it into 2, and the list ends up showing 2. That can only come from the module's report.
void TstMainWindow::writeSendsThePagesAndShowsWhatTheModuleHolds() {
    Bench bench;
    CtolvarDlg& dlg = *bench.dlg;
    // The user sets the first two pages.
    dlg.m_page1.m_cbMode->setCurrentIndex(1);
    // Setting the index does not emit activated, so the signal is sent by hand, as a user's choice
    // of the mode would.
    emit dlg.m_page1.m_cbMode->activated(1);
    dlg.m_page1.m_cbDirection->setCurrentIndex(2);
    dlg.m_page1.m_cbOffset->setCurrentIndex(6);
    dlg.m_page1.m_cbLength->setCurrentIndex(3);
    dlg.m_page1.m_cbGap->setCurrentIndex(8);
    dlg.m_page1.m_chkFrameInfo->setChecked(true);
    dlg.m_page2.m_cbBaudRate->setCurrentIndex(7);
    dlg.m_page2.m_cbParity->setCurrentIndex(3);
    // The module refuses odd identifier lengths and keeps its own choice.
    bench.sim.SetAdjust([](SimPayload& p) { p[payload::kIdLength - 9] = 2; });

    dlg.OnWriteConfig();
    QCOMPARE(bench.Only(), (Message{QStringLiteral("写入配置到设备成功完成"), kSuccess, MsgIcon::None}));
    QCOMPARE(bench.portFreeAtReport, QList<bool>{true});
    const QByteArray sent = bench.sim.LastWriteFrame();
    // 9 header bytes, 27 of payload and 2 of CRC make 38; the CRC check below therefore covers the
    // first 36.
    QCOMPARE(sent.size(), 38);
    // The length is given because the header contains a zero byte, where a plain C string would
    // end.
    QCOMPARE(sent.left(9), QByteArray("TOSKEV\x11\x00\x10", 9));
    QVERIFY(CrcMatches(reinterpret_cast<const BYTE*>(sent.constData()), 36));
    // Goes through BYTE because char may be signed: 0x80 would otherwise come out as -128.
    const auto at = [&sent](int offset) { return int(BYTE(sent[offset])); };
    QCOMPARE((QList<int>{at(9), at(10), at(11), at(12), at(13)}), (QList<int>{7, 8, 1, 3, 0}));
    // In order: mode, direction, gap, offset, length, flags. Not every list index is sent as it
    // is: gap index 8 becomes 10 and length index 3 becomes 4, while offset index 6 stays 6.
    QCOMPARE((QList<int>{at(25), at(26), at(27), at(28), at(29), at(30)}), (QList<int>{1, 2, 10, 6, 4, 2}));
    const SimPayload held = bench.sim.Payload();
    // The payload constants count from the start of the frame, the simulator's array from the
    // first payload byte, hence the 9 taken off.
    QCOMPARE(int(held[payload::kBaudIndex - 9]), 7);
    QCOMPARE(int(held[payload::kFrameGap - 9]), 10);
    // The window shows what the module reports, not what was typed.
    QCOMPARE(dlg.m_page1.m_cbLength->currentText(), QStringLiteral("2"));
    QCOMPARE(dlg.m_page2.m_cbParity->currentText(), QStringLiteral("2个停止位"));
}

void TstMainWindow::writeRefusedByAPageSendsNothing() {
    Bench bench;
    // Index -1 leaves the list with no selection, which the page refuses to turn into a value.
    bench.dlg->m_page2.m_cbParity->setCurrentIndex(-1);
    bench.dlg->OnWriteConfig();
    QCOMPARE(bench.Only(),
             (Message{QStringLiteral("串口参数奇偶校验没有设置或设置出错"), kNotice, MsgIcon::Error}));
    QCOMPARE(bench.capture.shown[0].owner, &bench.dlg->m_page2);
    // A stray write would need a moment to arrive; a count of zero taken at once would prove
    // little.
    QTest::qWait(100);
    QCOMPARE(bench.sim.Writes(), 0);
}

void TstMainWindow::lateReplyIsNotTakenForTheNextAnswer_data() {
    QTest::addColumn<bool>("thenWrite");
    QTest::newRow("then a write the module ignores") << true;
    QTest::newRow("then a read") << false;
}

void TstMainWindow::lateReplyIsNotTakenForTheNextAnswer() {
    QFETCH(bool, thenWrite);
    ShortWindows shortened;
    // The module answers after the read has given up; the driver keeps the bytes, as Linux does.
    SimFaults late;
    late.replyDelayMs = 2 * ShortWindows::kReadMs;
    late.keepWhileClosed = true;
    Bench bench(late);
    bench.dlg->OnReadConfig();
    QCOMPARE(bench.Only(), (Message{kReadFailed, kNotice, MsgIcon::Error}));
    // The late bytes must be on their way before the next exchange starts, or there would be
    // nothing stale for it to trip over.
    QTRY_COMPARE_WITH_TIMEOUT(bench.sim.RepliesSent(), 1, 10000);

    SimFaults next;
    next.keepWhileClosed = true;
    // In the write row the module stays silent, so the leftover bytes are the only thing that
    // could pass for an answer. In the read row it does answer.
    next.silent = thenWrite;
    bench.sim.SetFaults(next);
    // Changes what the module holds after the late reply went out, so that the baud rate tells a
    // fresh answer, 115200, from a stale one.
    bench.sim.SetPayload(Distinct());
    bench.capture.shown.clear();
    if (thenWrite) {
        bench.dlg->OnWriteConfig();
        QCOMPARE(bench.Only(), (Message{kWriteReplyBad, kNotice, MsgIcon::Exclamation}));
        // The write did reach the module; only its answer is missing.
        QCOMPARE(bench.sim.Writes(), 1);
        QCOMPARE(bench.dlg->m_page2.m_cbBaudRate->currentText(), QStringLiteral("9600"));
    } else {
        bench.dlg->OnReadConfig();
        QCOMPARE(bench.Only(),
                 (Message{QStringLiteral("获取设备的配置数据成功完成"), kSuccess, MsgIcon::None}));
        // What the module holds now, not the stale answer to the first read.
        QCOMPARE(bench.dlg->m_page2.m_cbBaudRate->currentText(), QStringLiteral("115200"));
    }
}

void TstMainWindow::windowStaysAliveDuringAnExchange() {
    ShortWindows shortened;
    SimFaults faults;
    faults.silent = true;
    Bench bench(faults);
    CtolvarDlg& dlg = *bench.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QString gapBefore = dlg.m_page1.m_cbGap->currentText();

    // While the module stays silent for the write's window, a timer checks that the window paints, answers
    // accessibility queries and shows the wait cursor; once, the user clicks and types.
    int ticks = 0;
    int painted = 0;
    int named = 0;
    int waiting = 0;
    qint64 worstGap = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    timer.setInterval(20);
    // Runs inside OnWriteConfig(), and only as long as that call keeps handling events.
    connect(&timer, &QTimer::timeout, [&] {
        if (!dlg.IsExchanging())
            return;
        // The first tick has no predecessor, and sinceTick is not running yet.
        if (ticks > 0)
            worstGap = std::max(worstGap, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
        // Done once, when the exchange is well under way. Each input would leave a trace if it got
        // through: a second exchange, another gap, or a window closed by Escape.
        if (ticks == 5) {
            QTest::mouseClick(dlg.m_btnRead, Qt::LeftButton);
            QTest::mouseClick(dlg.m_btnWrite, Qt::LeftButton);
            QTest::keyClick(dlg.m_page1.m_cbGap, Qt::Key_Down);
            QTest::keyClick(&dlg, Qt::Key_Escape);
            // Even what reaches the handlers starts no second exchange.
            emit dlg.m_btnRead->clicked();
            emit dlg.m_cbPort->activated(dlg.m_cbPort->currentIndex());
        }
        if (!dlg.grab().isNull())
            ++painted;
        if (QAccessible::queryAccessibleInterface(&dlg)->text(QAccessible::Name) == dlg.windowTitle())
            ++named;
        if (QApplication::overrideCursor() != nullptr &&
            QApplication::overrideCursor()->shape() == Qt::WaitCursor)
            ++waiting;
    });
    timer.start();
    dlg.OnWriteConfig();
    timer.stop();

    QCOMPARE(bench.Only(), (Message{kWriteReplyBad, kNotice, MsgIcon::Exclamation}));
    // Keeps the three comparisons below from passing with nothing counted; 20 ticks of 20 ms are
    // at least 400 ms of exchange.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(painted, ticks);
    QCOMPARE(named, ticks);
    QCOMPARE(waiting, ticks);
    qInfo("worst gap between 20 ms ticks while the exchange ran: %lld ms", static_cast<long long>(worstGap));
    // Blocked, the window went the whole window without one.
    QVERIFY2(worstGap < 1000, qPrintable(QString::number(worstGap)));
    // The input made meanwhile was dropped, not kept for later.
    QTest::qWait(200);
    QCOMPARE(bench.capture.shown.size(), 1);
    QCOMPARE(bench.sim.Writes(), 1);
    QCOMPARE(bench.sim.ReadRequests(), 0);
    QCOMPARE(dlg.m_page1.m_cbGap->currentText(), gapBefore);
    QVERIFY(dlg.isVisible());
    // Override cursors are stacked, so one that was not restored would still be found.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TstMainWindow::openFailureShowsTheReasonInTheBox() {
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    CtolvarDlg dlg({sim.DevicePath()});
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), sim.DevicePath()});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    // Read while the holder is alive: QProcess gives 0 once the process has ended.
    const qint64 holderPid = holder.processId();

    // The real box, not the capture: its visible text names the holder; its details keep the
    // system's wording.
    QString text;
    QString caption;
    QString informative;
    QString detail;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    // The box runs its own event loop inside OnWriteConfig(), so this timer still fires there. It
    // copies the texts and then accepts the box; without that the call would not return.
    connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            caption = box->windowTitle();
            informative = box->informativeText();
            detail = box->detailedText();
            icon = box->icon();
            box->accept();
        }
    });
    poll.start(20);
    dlg.OnWriteConfig();
    poll.stop();
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));

    QCOMPARE(text, QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"));
    QCOMPARE(caption, kNotice);
    QCOMPARE(icon, QMessageBox::Critical);
    // Linux keeps at most 15 characters of a process name, so a longer file name is cut to match.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    QCOMPARE(informative, QStringLiteral("串口正被其他程序占用：%1（PID %2）").arg(program).arg(holderPid));
    QVERIFY2(detail.startsWith(QStringLiteral("lock file ")), qPrintable(detail));
}

// `--hold PATH` makes this binary a second process that keeps the port open until stdin closes.
int main(int argc, char** argv) {
    // Checked before any QApplication exists: the holder needs no display, and QTest never sees
    // the option.
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        QSerialPort port(QString::fromLocal8Bit(argv[2]));
        if (!port.open(QIODevice::ReadWrite))
            return 1;
        // std::endl also flushes. Output to a pipe is buffered, and the waiting parent would
        // otherwise not see the line.
        std::cout << "held" << std::endl;
        std::string line;
        // Blocks until the parent closes the pipe. That also happens when the parent dies, so no
        // holder stays behind with the port.
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    QApplication app(argc, argv);
    TstMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
