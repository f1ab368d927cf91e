// The window's port list follows the ports as they come and go, over a fake system.
#include "CaptureReporter.h"
#include "FakeSys.h"
#include "PortCombo.h"
#include "PortWatcher.h"
#include "tolvarDlg.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kExtra = QStringLiteral("/dev/tolvar-extra-port");

QStringList Texts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// On-board UARTs whose device nodes do not exist, so that a read on one fails as unplugged.
QString Uart(FakeSys& sys, int n) {
    const QString path = QStringLiteral("pnp0/00:0%1/tty/ttyTV%1").arg(n);
    sys.Device(QStringLiteral("pnp0/00:0%1").arg(n), "DRIVER=serial\n");
    sys.Tty(path, "4:" + QByteArray::number(64 + n));
    return path;
}

// A window whose list follows a watcher over `sys`, with one port from the command line.
struct Window {
    explicit Window(FakeSys& sys) : watcher(sys.System()) {
        watcher.Start();
        combo = static_cast<CPortCombo*>(dlg.m_cbPort);
        combo->FollowPorts(&watcher, {kExtra});
    }
    // Delivers the events and waits until the burst has changed the list.
    bool Apply(const QList<PortEvent>& events) {
        QSignalSpy spy(&watcher, &PortWatcher::changed);
        for (const PortEvent& e : events)
            watcher.Deliver(e);
        return spy.wait(30000);
    }
    PortWatcher watcher;
    CtolvarDlg dlg;
    CPortCombo* combo = nullptr;
};

PortEvent Add(int n) {
    return {PortEvent::Action::Add, QStringLiteral("ttyTV%1").arg(n)};
}
PortEvent Remove(int n) {
    return {PortEvent::Action::Remove, QStringLiteral("ttyTV%1").arg(n)};
}

} // namespace

class TstPortList : public QObject {
    Q_OBJECT
private slots:
    void followsAddAndRemove();
    void openListIsUpdatedInPlace();
};

void TstPortList::followsAddAndRemove() {
    FakeSys sys;
    Uart(sys, 2);
    const QString eight = Uart(sys, 8);
    Window w(sys);
    QCOMPARE(Texts(w.combo), (QStringList{"请选择端口", "ttyTV2", "ttyTV8", kExtra}));
    CaptureReporter capture;
    QSignalSpy activated(w.combo, &QComboBox::activated);
    w.combo->setCurrentIndex(2);

    // Ports come in natural name order before the command line's; the chosen one that goes stays.
    Uart(sys, 1);
    Uart(sys, 3);
    sys.Unplug(eight);
    QVERIFY(w.Apply({Add(3), Remove(8), Add(1)}));
    QCOMPARE(Texts(w.combo), (QStringList{"请选择端口", "ttyTV1", "ttyTV2", "ttyTV3", "ttyTV8", kExtra}));
    QCOMPARE(w.combo->currentText(), QStringLiteral("ttyTV8"));
    QCOMPARE(w.dlg.SelectedPort(), sys.Dev(QStringLiteral("ttyTV8")));

    // Back under the same name: simply there again, once, still chosen.
    Uart(sys, 8);
    QVERIFY(w.Apply({Add(8)}));
    QCOMPARE(Texts(w.combo), (QStringList{"请选择端口", "ttyTV1", "ttyTV2", "ttyTV3", "ttyTV8", kExtra}));
    QCOMPARE(w.combo->currentText(), QStringLiteral("ttyTV8"));

    // Gone again and not chosen: it leaves.
    sys.Unplug(QStringLiteral("pnp0/00:03/tty/ttyTV3"));
    QVERIFY(w.Apply({Remove(3)}));
    QCOMPARE(Texts(w.combo), (QStringList{"请选择端口", "ttyTV1", "ttyTV2", "ttyTV8", kExtra}));
    QCOMPARE(w.combo->currentText(), QStringLiteral("ttyTV8"));

    // Nothing the list did started an exchange.
    QCoreApplication::processEvents();
    QCOMPARE(activated.count(), 0);
    QVERIFY(capture.shown.isEmpty());
    QVERIFY(!w.dlg.IsExchanging());

    // A read on the chosen port that went gets the designed box, saying it is not there.
    sys.Unplug(eight);
    QVERIFY(w.Apply({Remove(8)}));
    QCOMPARE(w.combo->currentText(), QStringLiteral("ttyTV8"));
    w.dlg.OnReadConfig();
    QCOMPARE(capture.shown.size(), 1);
    QVERIFY2(capture.shown[0].message.informative.startsWith(QStringLiteral("设备不存在")),
             qPrintable(capture.shown[0].message.informative));

    // Once another entry is chosen, the port that went leaves the list.
    w.combo->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QCOMPARE(Texts(w.combo), (QStringList{"请选择端口", "ttyTV1", "ttyTV2", kExtra}));
    QCOMPARE(w.combo->currentText(), QStringLiteral("ttyTV1"));
    QCOMPARE(capture.shown.size(), 1);
}

void TstPortList::openListIsUpdatedInPlace() {
    FakeSys sys;
    Uart(sys, 2);
    Window w(sys);
    w.dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.dlg));
    w.combo->showPopup();
    QAbstractItemView* view = w.combo->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    const int height = view->window()->height();
    view->setCurrentIndex(view->model()->index(1, 0)); // the keyboard is on ttyTV2

    Uart(sys, 1);
    Uart(sys, 5);
    QVERIFY(w.Apply({Add(1), Add(5)}));
    QVERIFY(view->isVisible());
    QCOMPARE(Texts(w.combo), (QStringList{"请选择端口", "ttyTV1", "ttyTV2", "ttyTV5", kExtra}));
    // Every entry in view, and the highlighted one still the same port.
    QVERIFY2(view->window()->height() > height, qPrintable(QString::number(view->window()->height())));
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    QVERIFY(view->visualRect(view->model()->index(w.combo->count() - 1, 0)).bottom() <
            view->viewport()->height());
    QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("ttyTV2"));
    QCOMPARE(w.combo->currentIndex(), 0);
    w.combo->hidePopup();
}

QTEST_MAIN(TstPortList)
#include "tst_port_list.moc"
