// The station window's words for a failed module, a port it cannot open and a refused label, as
// the English and Traditional Chinese windows show them, and as the source says them.
#include "StationWording.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

using Stage = station::ModuleVerdict::Stage;
using Differences = std::optional<QList<profile::Difference>>;

// `passed` follows from the stage, so only Stage::Verified makes a passing verdict. Left out,
// `differences` is an empty optional, which is not the same as Keys({}), an optional holding an
// empty list.
station::ModuleVerdict Judged(Stage stage, const QString& word, Differences differences = std::nullopt) {
    station::ModuleVerdict v;
    v.stage = stage;
    v.passed = stage == Stage::Verified;
    v.word = word;
    v.differences = std::move(differences);
    // A marker: every expected text is compared whole, so a row would fail if this sentence got
    // into the window's wording.
    v.text = QStringLiteral("English from the library, never shown");
    return v;
}

// The two values are the same for every key, since the expected texts name only the keys, in the
// order given here.
Differences Keys(const QStringList& keys) {
    QList<profile::Difference> list;
    for (const QString& key : keys)
        list << profile::Difference{key, QStringLiteral("1"), QStringLiteral("2")};
    return list;
}

// The defaults describe a failure about which nothing more is known: pid 0 for no known holder, an
// empty program name and no known fix.
OpenFailure Failure(OpenError error, qint64 pid = 0, const QString& program = {}, AccessFix fix = AccessFix::Unknown,
                    const QString& fixName = {}) {
    OpenFailure why;
    why.error = error;
    why.holderPid = pid;
    why.holderProgram = program;
    why.fix = fix;
    why.fixName = fixName;
    // Set for every error, not just OpenError::Other, so the exact comparisons also show that the
    // other causes leave the system's words out.
    why.systemText = QStringLiteral("Resource temporarily unavailable");
    return why;
}

} // namespace

class TstWording : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reason_data();
    void reason();
    void openFailure_data();
    void openFailure();
    void labelRefusal();
    void inEveryLanguage_data();
    void inEveryLanguage();

private:
    // Owns the installed translator; null while the source's own words are in use.
    std::unique_ptr<QTranslator> m_translator;
    void Speak(const QString& language);
};

// Switches the language for the whole process. A QVERIFY that fails in here marks the test as
// failed but returns only from this function, so a caller's next lines still run.
void TstWording::Speak(const QString& language) {
    // The old translator goes first because Qt falls back on earlier installed ones: with English
    // left in place, a text missing from zh_TW would come out in English, and the source's words
    // would not show at all.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    // With no translator installed, tr() gives the source text, which is what the "source" row of
    // inEveryLanguage relies on.
    if (language.isEmpty())
        return;
    m_translator = std::make_unique<QTranslator>();
    QVERIFY(m_translator->load(QStringLiteral(":/i18n/tolvar_%1.qm").arg(language)));
    QVERIFY(QCoreApplication::installTranslator(m_translator.get()));
}

// The English window, as most cases read it.
void TstWording::init() {
    Speak(QStringLiteral("en"));
}

// QTest runs this after each data row, also a failed one, so no language carries over into the
// next.
void TstWording::cleanup() {
    Speak({});
}

void TstWording::reason_data() {
    QTest::addColumn<station::ModuleVerdict>("verdict");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("shown");
    const QString none;
    QTest::newRow("passed") << Judged(Stage::Verified, "ok", Keys({})) << true << none;
    // The verdict itself passed; `recorded` alone turns the empty reason into a text.
    QTest::newRow("passed, line not on the record") << Judged(Stage::Verified, "ok", Keys({})) << false
                                                    << "not on the record";
    QTest::newRow("no reply") << Judged(Stage::NotWritten, "no_reply") << true << "no reply";
    QTest::newRow("short reply") << Judged(Stage::NotWritten, "short_reply") << true << "short reply";
    QTest::newRow("bad magic") << Judged(Stage::NotWritten, "bad_magic") << true
                               << "reply does not start with TOSKEV";
    QTest::newRow("bad crc") << Judged(Stage::NotWritten, "bad_crc") << true << "bad checksum in the reply";
    QTest::newRow("too slow") << Judged(Stage::NotWritten, "too_slow") << true << "module too slow";
    QTest::newRow("cancelled") << Judged(Stage::NotWritten, "cancelled") << true << "cancelled";
    QTest::newRow("open failed") << Judged(Stage::NotWritten, "open_failed") << true << "cannot open the port";
    QTest::newRow("send failed") << Judged(Stage::NotWritten, "send_failed") << true
                                 << "the frame did not go out in full";
    // The word "mismatch" is worded by its stage: at NotWritten it is the answer to the write that
    // differs, at Differs, further down, it is what was read back.
    QTest::newRow("write answered otherwise")
        << Judged(Stage::NotWritten, "mismatch", Keys({"can.tx_id", "uart.baud"})) << true
        << "the module replied with another configuration: can.tx_id, uart.baud";
    // The same word as in the "no reply" row, but at NotReadBack the cause follows "read back
    // failed: ".
    QTest::newRow("read back: no reply") << Judged(Stage::NotReadBack, "no_reply") << true
                                         << "read back failed: no reply";
    QTest::newRow("read back: bad crc") << Judged(Stage::NotReadBack, "bad_crc") << true
                                        << "read back failed: bad checksum in the reply";
    QTest::newRow("read back differs") << Judged(Stage::Differs, "mismatch", Keys({"can.tx_id"})) << true
                                       << "read back differs: can.tx_id";
    QTest::newRow("read back differs, two keys")
        << Judged(Stage::Differs, "mismatch", Keys({"can.tx_id", "can.rx_id"})) << true
        << "read back differs: can.tx_id, can.rx_id";
    // A word a newer library may bring still says something.
    QTest::newRow("unknown word") << Judged(Stage::NotWritten, "brand_new") << true << "brand_new";
}

void TstWording::reason() {
    QFETCH(station::ModuleVerdict, verdict);
    QFETCH(bool, recorded);
    QFETCH(QString, shown);
    QCOMPARE(StationReason(verdict, recorded), shown);
}

void TstWording::openFailure_data() {
    QTest::addColumn<OpenFailure>("why");
    QTest::addColumn<QString>("shown");
    // The three busy rows step down in what is known: program and pid, then pid 77 alone with "?"
    // for the program, then pid 0, where the holder is left out altogether.
    QTest::newRow("busy, holder known") << Failure(OpenError::Busy, 1234, "minicom")
                                        << "port busy: held by minicom (1234)";
    QTest::newRow("busy, program unknown") << Failure(OpenError::Busy, 77) << "port busy: held by ? (77)";
    QTest::newRow("busy, holder unknown") << Failure(OpenError::Busy) << "port busy";
    QTest::newRow("missing") << Failure(OpenError::NoDevice) << "no such device (unplugged?)";
    QTest::newRow("no permission, join a group")
        << Failure(OpenError::NoPermission, 0, {}, AccessFix::JoinGroup, "dialout")
        << "no permission: join the dialout group and log in again";
    QTest::newRow("no permission, root only") << Failure(OpenError::NoPermission, 0, {}, AccessFix::OnlyRoot)
                                              << "no permission: only root may open it";
    // What `fixName` means depends on the fix: a group to join for JoinGroup, a further user who
    // may open the port for OnlyRoot. Empty, as in the row before, it leaves root alone.
    QTest::newRow("no permission, root and owner")
        << Failure(OpenError::NoPermission, 0, {}, AccessFix::OnlyRoot, "kiosk")
        << "no permission: only root and user kiosk may open it";
    QTest::newRow("no permission, no fix known") << Failure(OpenError::NoPermission) << "no permission";
    QTest::newRow("not a serial port") << Failure(OpenError::NotSerialPort) << "not a serial port";
    QTest::newRow("other: the system's words")
        << Failure(OpenError::Other) << "cannot open the port: Resource temporarily unavailable";
}

void TstWording::openFailure() {
    QFETCH(OpenFailure, why);
    QFETCH(QString, shown);
    QCOMPARE(StationOpenFailure(why), shown);
}

void TstWording::labelRefusal() {
    using Refusal = station::Event::Refusal;
    QCOMPARE(StationLabelRefusal(Refusal::EmptyLabel, {}), QStringLiteral("empty label"));
    QCOMPARE(StationLabelRefusal(Refusal::LabelUsed, QStringLiteral("SN-1")), QStringLiteral("label already used: SN-1"));
    // Without a refusal the text is empty, even though a label is passed.
    QCOMPARE(StationLabelRefusal(Refusal::None, QStringLiteral("SN-1")), QString());
}

// The same facts in the source's words and in Taiwan's.
void TstWording::inEveryLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("differs");
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("used");
    // QTest reads these plain literals as UTF-8 when it fills a QString column, so the file has to
    // stay in that encoding.
    QTest::newRow("source") << "" << "读回不同：can.tx_id" << "串口忙：被 minicom (1234) 占用" << "标签已用过：SN-1";
    QTest::newRow("zh_TW") << "zh_TW" << "讀回不同：can.tx_id" << "串列埠忙碌：被 minicom (1234) 佔用"
                           << "標籤已使用過：SN-1";
}

void TstWording::inEveryLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, differs);
    QFETCH(QString, busy);
    QFETCH(QString, used);
    // Replaces the English that init() has installed for this row.
    Speak(language);
    QCOMPARE(StationReason(Judged(Stage::Differs, "mismatch", Keys({"can.tx_id"}))), differs);
    QCOMPARE(StationOpenFailure(Failure(OpenError::Busy, 1234, "minicom")), busy);
    QCOMPARE(StationLabelRefusal(station::Event::Refusal::LabelUsed, QStringLiteral("SN-1")), used);
}

// Needs no display: the wording is plain text, and a QCoreApplication is enough to install
// translators.
QTEST_GUILESS_MAIN(TstWording)
#include "tst_wording.moc"
