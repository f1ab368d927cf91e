// A read followed by a write through the main window sends back the configuration the module
// held, for every combination of frame format and filter mode.
#include "CaptureReporter.h"
#include "FrameDriver.h"
#include "ModuleSim.h"
#include "PageDriver.h"
#include "tolvarDlg.h"

using namespace canpage;

Q_DECLARE_METATYPE(canpage::PageState)

class TstCanPageExchange : public QObject {
    Q_OBJECT
private slots:
    void readThenWriteSendsWhatTheModuleHeld_data();
    void readThenWriteSendsWhatTheModuleHeld();
};

void TstCanPageExchange::readThenWriteSendsWhatTheModuleHeld_data() {
    QTest::addColumn<PageState>("state");
    PageState s;
    s.rate = kCustomIndex;
    s.btr = "011C";
    s.box = true;
    s.txId = "0123";
    s.codes = {"0123"};
    s.masks = {"07F0"};
    QTest::newRow("std single, custom rate, mask") << s;
    // Starting from a fresh state matters: the custom rate, the checked box and the mask of the
    // first row would otherwise leak into this one.
    s = PageState{};
    s.rate = 11;
    s.format = 1;
    s.txId = "12345678";
    s.codes = {"12345678"};
    QTest::newRow("ext single") << s;
    s = PageState{};
    s.mode = 1;
    s.txId = "07FF";
    s.codes = {"0123", "0456"};
    QTest::newRow("std dual") << s;
    // Builds on the row above: mode 1 and the default rate stay, everything else is replaced.
    s.format = 1;
    s.box = true;
    s.txId = "1FFFFFFF";
    s.codes = {"1234", "ABCD"};
    s.masks = {"00FF", "FF00"};
    QTest::newRow("ext dual, mask") << s;
}

void TstCanPageExchange::readThenWriteSendsWhatTheModuleHeld() {
    QFETCH(PageState, state);
    // What the tool itself writes for this page state becomes the module's configuration.
    CDlg_page_3 author;
    author.Create(nullptr);
    Apply(author, state);
    // The page fills in only its own bytes, so it needs a complete frame to store into.
    ConfigFrame f = framedriver::TemplateFrame();
    QVERIFY(framedriver::Store(author, f));
    SimPayload held = CModuleSim::DefaultPayload();
    // The list holds frame offsets, while `held` begins at the first payload byte, hence the
    // subtraction. Payload bytes outside the list keep the simulator's defaults, so the final
    // comparison also shows whether the other pages return theirs unchanged.
    for (int at : {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 31, 32, 33, 34, 35})
        held[static_cast<std::size_t>(at - frame::kPayloadFirst)] = f[static_cast<std::size_t>(at)];

    CModuleSim sim;
    QVERIFY(sim.Start(false));
    sim.SetPayload(held);
    CaptureReporter capture;
    CtolvarDlg dlg({sim.DevicePath()});
    // The device handed to the constructor stands last in the port list.
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    dlg.OnReadConfig();
    dlg.OnWriteConfig();
    QCOMPARE(capture.shown.size(), 2);
    for (const auto& shown : capture.shown)
        QCOMPARE(shown.message.caption, QStringLiteral("成功提示"));

    // Had the read filled a page wrongly, the write would carry the error into this frame.
    const QByteArray sent = sim.LastWriteFrame();
    QCOMPARE(sent.size(), frame::kWriteSize);
    const QByteArray want(reinterpret_cast<const char*>(held.data()), frame::kPayloadSize);
    QCOMPARE(sent.mid(frame::kPayloadFirst, frame::kPayloadSize).toHex(' '), want.toHex(' '));
}

QTEST_MAIN(TstCanPageExchange)
#include "tst_can_page_exchange.moc"
