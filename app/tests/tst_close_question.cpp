// Closing the window with changes that were neither written nor saved asks first, whichever way
// it is closed; with none, or after a read, write, open or save, it closes at once. A quit signal
// never asks.
#include "CaptureReporter.h"
#include "EditHexInput.h"
#include "ModuleSim.h"
#include "Profile.h"
#include "QuitSignals.h"
#include "TabCtrl.h"
#include "tolvarDlg.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

namespace {
enum class Way { Escape, Enter, CloseBox };
enum class Before { Nothing, Edit, EditThenRead, EditThenWrite, EditThenOpen, EditThenSave, EditThenFailedRead };

const Message kQuestion{QStringLiteral("配置已修改，尚未写入模块或保存。确定退出吗？"), QStringLiteral("友情提示"),
                        MsgIcon::Question};
} // namespace

// QFETCH and addColumn carry these types through QVariant, which needs them declared.
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Before)

class TstCloseQuestion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWayOfClosing_data();
    void everyWayOfClosing();
    void quitSignalAsksNothing();

private:
    QTemporaryDir m_dir;
    QString m_profile;
};

void TstCloseQuestion::initTestCase() {
    QVERIFY(m_dir.isValid());
    // The settings file stays in the test's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    m_profile = m_dir.filePath(QStringLiteral("module.json"));
    QFile file(m_profile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The profile is the simulator's default configuration. `file` closes when this function
    // returns, so the text is on disk before a test opens it.
    file.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));
}

void TstCloseQuestion::everyWayOfClosing_data() {
    QTest::addColumn<Way>("way");
    QTest::addColumn<Before>("before");
    QTest::addColumn<bool>("asks");
    const std::pair<const char*, Way> ways[] = {
        {"Escape", Way::Escape}, {"Enter in the field", Way::Enter}, {"close box or Alt+F4", Way::CloseBox}};
    // Only two rows with a change expect the question: a plain edit, and an edit followed by a
    // failed read, which leaves the edit as unsaved as before.
    const std::tuple<const char*, Before, bool> befores[] = {
        {"no change", Before::Nothing, false},
        {"changed", Before::Edit, true},
        {"changed, then read", Before::EditThenRead, false},
        {"changed, then written", Before::EditThenWrite, false},
        {"changed, then a profile opened", Before::EditThenOpen, false},
        {"changed, then saved", Before::EditThenSave, false},
        {"changed, then a read that failed", Before::EditThenFailedRead, true},
    };
    // Three ways times seven histories give 21 rows.
    for (const auto& [wayName, way] : ways) {
        for (const auto& [beforeName, before, asks] : befores)
            QTest::addRow("%s, %s", beforeName, wayName) << way << before << asks;
    }
}

void TstCloseQuestion::everyWayOfClosing() {
    QFETCH(Way, way);
    QFETCH(Before, before);
    QFETCH(bool, asks);
    CModuleSim sim;
    QVERIFY(sim.Start(false));
    CaptureReporter capture;
    CtolvarDlg dlg({sim.DevicePath()});
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    // SetCurSel raises no notification, so the handler is called by hand to bring up the CAN page.
    // The identifier field must be visible to take the focus and the keys.
    dlg.m_tab->SetCurSel(2);
    dlg.OnSelchangeTab();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    CEditHexInput* txId = dlg.m_page3.m_edTxId;
    txId->setFocus();

    if (before != Before::Nothing) {
        // The user changes the transmit identifier.
        txId->selectAll();
        QTest::keyClicks(txId, QStringLiteral("12345678"));
        // Without this check, the rows that expect no question could pass simply because the
        // typing had changed nothing.
        QVERIFY(dlg.PagesChanged());
    }
    switch (before) {
    case Before::EditThenRead:
        dlg.OnReadConfig();
        break;
    case Before::EditThenWrite:
        dlg.OnWriteConfig();
        break;
    case Before::EditThenOpen:
        QVERIFY(dlg.OpenProfile(m_profile));
        break;
    case Before::EditThenSave:
        QVERIFY(dlg.SaveProfile(m_dir.filePath(QStringLiteral("saved.json"))));
        break;
    case Before::EditThenFailedRead:
        // Entry 0 is the placeholder, which names no device, so the read fails at once.
        dlg.m_cbPort->setCurrentIndex(0);
        dlg.OnReadConfig();
        break;
    case Before::Nothing:
    case Before::Edit:
        break;
    }
    // The read or write above has shown its own box; dropping it lets the last check see only what
    // closing shows.
    capture.shown.clear();
    // Taken from the field and not from the typed text, because a read or an opened profile may
    // have replaced it.
    const QString shownBefore = txId->text();

    const auto close = [&] {
        switch (way) {
        case Way::Escape:
            QTest::keyClick(txId, Qt::Key_Escape);
            break;
        case Way::Enter:
            QTest::keyClick(txId, Qt::Key_Return);
            break;
        case Way::CloseBox:
            dlg.close();
            break;
        }
    };
    // Enter closes the dialog as accepted; Escape and the close box both reject it.
    const int closedAs = way == Way::Enter ? QDialog::Accepted : QDialog::Rejected;
    if (asks) {
        // No keeps the window as it was.
        capture.answer = false;
        close();
        QCOMPARE(capture.asked.size(), 1);
        QCOMPARE(capture.asked[0].message, kQuestion);
        QCOMPARE(capture.asked[0].owner, &dlg);
        QVERIFY(dlg.isVisible());
        QCOMPARE(txId->text(), shownBefore);
        // Answering No must not mark the changes as saved either, or the next close would lose
        // them silently.
        QVERIFY(dlg.PagesChanged());
        capture.answer = true;
        close();
        // The second close asks anew: the earlier No is not remembered, and Yes lets the window
        // go.
        QCOMPARE(capture.asked.size(), 2);
    } else {
        close();
        QVERIFY(capture.asked.isEmpty());
    }
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), closedAs);
    QVERIFY(capture.shown.isEmpty());
}

// The quit signal's way out ends the window's loop; there is no one to answer a question.
void TstCloseQuestion::quitSignalAsksNothing() {
    // Without the handler, SIGTERM would end the test program itself.
    InstallQuitSignals();
    CaptureReporter capture;
    CtolvarDlg dlg;
    dlg.m_page1.m_cbGap->setCurrentIndex(5);
    QVERIFY(dlg.PagesChanged());
    // The timer fires only once exec() runs its loop, so the signal meets a window that is really
    // waiting for events.
    QTimer::singleShot(0, &dlg, [] { ::raise(SIGTERM); });
    // Returns only because the signal ends the loop; nothing else here closes the window.
    dlg.exec();
    QVERIFY(capture.asked.isEmpty());
}

QTEST_MAIN(TstCloseQuestion)
#include "tst_close_question.moc"
