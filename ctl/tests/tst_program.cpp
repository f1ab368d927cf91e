// tolvarctl through its real binary against simulated modules on pseudo-terminals: exit statuses,
// what reaches each module, the stdout/stderr split and Ctrl+C.
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Profile.h"
#include "RunCtl.h"
#include "SerialCom.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

using Result = CtlResult;

Result Run(const QStringList& args) {
    return RunCtl(args);
}

// A payload whose every odd byte must survive: flags beyond the two bits, an unlisted direction,
// identifier bits below the register's identifier, bytes no page writes.
SimPayload OddPayload(BYTE salt) {
    // Starts from the default payload, so the bytes not set below keep values the tool already
    // handles.
    SimPayload p = CModuleSim::DefaultPayload();
    // The payload:: constants are offsets in the whole frame, while the array starts at the
    // payload's first byte; hence the subtraction.
    const auto at = [&p](int offset) -> BYTE& {
        return p[static_cast<std::size_t>(offset - frame::kPayloadFirst)];
    };
    at(payload::kForwardFlags) = 0xF5;
    at(payload::kConvDirection) = 0x07;
    // The top three bits are 011 for every salt and only the low five vary: salt 0x11 gives 0x71,
    // salt 0x03 gives 0x63. The masking keeps a large salt from spilling into the identifier.
    at(payload::kTxId0 + 1) = static_cast<BYTE>(0x60 | (salt & 0x1F));
    at(payload::kFlowControl) = 0x5A;
    // Takes the salt unmasked, so two payloads with different salts differ at least here.
    at(payload::kAcr0 + 3) = salt;
    return p;
}

// A frame that is too short, or empty, gives fewer bytes than a payload, so comparing the result
// with Bytes() fails instead of reading past the end.
QByteArray PayloadOf(const QByteArray& writeFrame) {
    return writeFrame.mid(frame::kPayloadFirst, frame::kPayloadSize);
}

// The size is passed explicitly because a payload may contain zero bytes, which would otherwise
// end the copy early.
QByteArray Bytes(const SimPayload& p) {
    return QByteArray(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size()));
}

} // namespace

// Each test starts its own simulated modules, runs the real binary on their device paths, and then
// checks two sides: the exit status and output the user gets, and what the module counted and
// received. Sim() and WriteFile() prepare the two inputs, a module and a profile, and OddPayload()
// supplies bytes that a careless conversion would lose. The exit statuses expected here are 0 for
// success, 1 for a port that failed, 2 for wrong usage, 3 for a bad profile, 4 for a difference
// found by verify, and 130 after Ctrl+C. The modules live as long as the test's local variables,
// so their counters start afresh in each test and data row.
class TstProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readThenWriteBackUnchanged();
    void editedFieldReachesModule();
    void badProfileSendsNothing_data();
    void badProfileSendsNothing();
    void batchWithSilentMissingAndBusyPorts();
    void moduleThatKeepsAnotherConfigurationFails();
    void writeVerifyReadsEachModuleBack();
    void usage_data();
    void usage();
    void dryRunSendsNothing();
    void verifyMatchingAndDiffering();
    void findAmongPorts();
    void ctrlCEndsBatchWithSummary_data();
    void ctrlCEndsBatchWithSummary();

private:
    std::unique_ptr<CModuleSim> Sim(const SimPayload& payload = CModuleSim::DefaultPayload(),
                                    bool silent = false);
    QString WriteFile(const QString& name, const QByteArray& text);

    // Shared by all tests and removed with the test object. Each test uses file names of its own,
    // so none reads a profile left behind by another.
    QTemporaryDir m_dir;
};

// Qt Test runs this once before the other slots; if it fails, they are not run.
void TstProgram::initTestCase() {
    QVERIFY(m_dir.isValid());
}

// Payload and faults are set before Start, so the module has them from the first byte it receives.
// A failed start is returned as null for the caller to check, since QVERIFY contains a plain
// return and cannot be used in a function that returns a value.
std::unique_ptr<CModuleSim> TstProgram::Sim(const SimPayload& payload, bool silent) {
    auto sim = std::make_unique<CModuleSim>();
    sim->SetPayload(payload);
    SimFaults faults;
    faults.silent = silent;
    sim->SetFaults(faults);
    if (!sim->Start(/*paced=*/false))
        return nullptr;
    return sim;
}

// Truncate matters because a name can be written more than once, as bad.json is for several data
// rows. The file is closed when the function returns, so the text is on disk before tolvarctl is
// started. An empty path means the write failed.
QString TstProgram::WriteFile(const QString& name, const QByteArray& text) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return {};
    return path;
}

void TstProgram::readThenWriteBackUnchanged() {
    // The targets b and c start with payloads other than a's. If the tool filled in any byte from
    // the target instead of the file, the frame they receive would differ from OddPayload(0x11).
    auto a = Sim(OddPayload(0x11));
    auto b = Sim(CModuleSim::DefaultPayload());
    auto c = Sim(OddPayload(0x03));
    QVERIFY(a && b && c);
    const QString saved = m_dir.filePath(QStringLiteral("a.json"));

    // --json: standard output is the profile and nothing else; progress went to standard error.
    const Result read = Run({"read", "--json", "-o", saved, a->DevicePath()});
    QVERIFY2(read.code == 0, qPrintable(Describe(read)));
    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(read.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json.value(QStringLiteral("payload")).toString(),
             ModuleConfig::FromPayload(a->Payload()).PayloadHex());
    QVERIFY(read.err.contains(QStringLiteral("reading")));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The saved file and standard output must be the same text, so a script may use either.
    QCOMPARE(QString::fromUtf8(file.readAll()), read.out);

    // Back to the same module, then to two others at once: byte for byte what was read.
    const Result one = Run({"write", saved, a->DevicePath()});
    QVERIFY2(one.code == 0, qPrintable(Describe(one)));
    QCOMPARE(PayloadOf(a->LastWriteFrame()), Bytes(OddPayload(0x11)));

    const Result two = Run({"write", saved, b->DevicePath(), c->DevicePath()});
    QVERIFY2(two.code == 0, qPrintable(Describe(two)));
    // One write each: the single-port command before this one went to a only.
    for (CModuleSim* sim : {b.get(), c.get()}) {
        QCOMPARE(sim->Writes(), 1);
        QCOMPARE(PayloadOf(sim->LastWriteFrame()), Bytes(OddPayload(0x11)));
    }
    // Skipping empty parts drops the piece after the last newline, which leaves one line per port
    // in the order given and then the summary.
    const QStringList lines = two.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(b->DevicePath() + QStringLiteral("  written  ")));
    QVERIFY(lines[1].startsWith(c->DevicePath() + QStringLiteral("  written  ")));
    QCOMPARE(lines[2], QStringLiteral("2 of 2 written"));
    // Character 0x1b starts terminal colour and cursor sequences, so its absence shows that none
    // were written.
    QVERIFY2(!two.out.contains(u'\x1b'), "plain output when not on a terminal");
}

void TstProgram::editedFieldReachesModule() {
    auto sim = Sim();
    QVERIFY(sim);
    const Result read = Run({"read", "--json", sim->DevicePath()});
    QCOMPARE(read.code, 0);
    QJsonObject root = QJsonDocument::fromJson(read.out.toUtf8()).object();
    // toObject() returns a copy, so the edited object has to be put back into root or the change
    // would be lost. The same goes for can below.
    QJsonObject serial = root[QStringLiteral("serial")].toObject();
    serial[QStringLiteral("baud")] = 115200;
    root[QStringLiteral("serial")] = serial;
    QJsonObject can = root[QStringLiteral("can")].toObject();
    can[QStringLiteral("tx_id")] = QStringLiteral("07 FF");
    root[QStringLiteral("can")] = can;
    // The "payload" text read from the module is left as it was and still holds the old baud rate
    // and identifier. The test therefore also shows that an edited field wins over the raw payload
    // in the same profile.
    const QString path = WriteFile(QStringLiteral("edited.json"), QJsonDocument(root).toJson());

    const Result write = Run({"write", path, sim->DevicePath()});
    QVERIFY2(write.code == 0, qPrintable(Describe(write)));
    SimPayload expected = CModuleSim::DefaultPayload();
    // Index 9 stands for 115200 baud.
    expected[payload::Index(payload::kBaudIndex)] = 9;
    // The 11-bit identifier is stored left-aligned in two bytes: 0x7FF shifted left by five is
    // 0xFFE0, so the first byte is FF and the second E0.
    expected[payload::Index(payload::kTxId0)] = 0xFF;
    expected[payload::kTxId0 + 1 - frame::kPayloadFirst] = 0xE0;
    // The frame shows what was sent; the module's own payload on the next line shows that it was
    // also stored.
    QCOMPARE(PayloadOf(sim->LastWriteFrame()), Bytes(expected));
    QCOMPARE(Bytes(sim->Payload()), Bytes(expected));
}

void TstProgram::badProfileSendsNothing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("errors");
    QByteArray good = profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()));
    // replace() changes the array in place, hence the copy. Both faults are in one profile, so the
    // tool must report them together instead of stopping at the first. "08 00" is 0x800, one more
    // than 0x7FF, the largest 11-bit identifier.
    QTest::newRow("two errors")
        << QByteArray(good).replace("\"baud\": 9600", "\"baud\": 12345").replace("\"01 23\"", "\"08 00\"")
        << QStringList{"serial.baud: 12345 is not one of 600", "can.tx_id: \"08 00\" is too wide"};
    QTest::newRow("not JSON") << QByteArray("{ nope") << QStringList{"not JSON:"};
    // Empty text is the mark for a profile that does not exist; the test then passes a path that
    // nothing here creates.
    QTest::newRow("missing file") << QByteArray() << QStringList{"cannot read profile"};
}

void TstProgram::badProfileSendsNothing() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, errors);
    auto sim = Sim();
    QVERIFY(sim);
    const QString path = text.isEmpty() ? m_dir.filePath(QStringLiteral("absent.json"))
                                        : WriteFile(QStringLiteral("bad.json"), text);
    // Both commands need a profile before they can do anything with a port, so both must fail the
    // same way.
    for (const char* command : {"write", "verify"}) {
        const Result r = Run({command, path, sim->DevicePath()});
        QVERIFY2(r.code == 3, qPrintable(Describe(r)));
        for (const QString& e : errors)
            QVERIFY2(r.err.contains(e), qPrintable(Describe(r)));
        // Errors belong on standard error, so a script reading standard output gets nothing from a
        // refused profile.
        QVERIFY(r.out.isEmpty());
    }
    // The profile is checked before the port is used: after both commands the module has seen
    // neither a write nor a read request.
    QCOMPARE(sim->Writes(), 0);
    QCOMPARE(sim->ReadRequests(), 0);
}

void TstProgram::batchWithSilentMissingAndBusyPorts() {
    auto good1 = Sim();
    auto silent = Sim(CModuleSim::DefaultPayload(), /*silent=*/true);
    auto good2 = Sim();
    auto held = Sim();
    QVERIFY(good1 && silent && good2 && held);
    // Declared after the module, so it is destroyed first and lets go of the port while the module
    // still exists. It stays open to the end of the test, which keeps the port busy for the whole
    // batch.
    CSerialCom holder; // another program holding the port
    holder.m_strPort = held->DevicePath();
    holder.m_line = kLine9600_8N1;
    QVERIFY(holder.Open());
    const QString missing = QStringLiteral("/dev/tolvar-test-no-such-port");
    const QString path =
        WriteFile(QStringLiteral("p.json"), profile::ToText(ModuleConfig::FromPayload(OddPayload(0x07))));

    // The three ports that fail stand between two good ones, so good2 is written only if a failure
    // does not end the batch.
    const Result r = Run({"write", path, good1->DevicePath(), silent->DevicePath(), missing,
                          held->DevicePath(), good2->DevicePath()});
    QVERIFY2(r.code == 1, qPrintable(Describe(r)));
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Five ports and the summary. The lines follow the order of the arguments, although the silent
    // port is decided only after its wait for a reply runs out.
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].startsWith(good1->DevicePath() + QStringLiteral("  written")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(silent->DevicePath() + QStringLiteral("  no reply")), qPrintable(lines[1]));
    QVERIFY2(lines[2].startsWith(missing + QStringLiteral("  cannot open: no such device")),
             qPrintable(lines[2]));
    QVERIFY2(lines[3].startsWith(held->DevicePath() + QStringLiteral("  cannot open: busy")),
             qPrintable(lines[3]));
    QVERIFY2(lines[4].startsWith(good2->DevicePath() + QStringLiteral("  written")), qPrintable(lines[4]));
    QCOMPARE(lines[5], QStringLiteral("2 of 5 written"));
    for (CModuleSim* sim : {good1.get(), good2.get()})
        QCOMPARE(PayloadOf(sim->LastWriteFrame()), Bytes(OddPayload(0x07)));
    // "no reply" does not mean nothing was sent: the silent module did receive the frame. The busy
    // port received none.
    QCOMPARE(silent->Writes(), 1);
    QCOMPARE(held->Writes(), 0);
}

void TstProgram::moduleThatKeepsAnotherConfigurationFails() {
    auto sim = Sim();
    QVERIFY(sim);
    // The module changes what it was sent and keeps baud index 0, which is 600, in place of 9600.
    // Its reply is well formed, so only comparing the content can reveal the difference.
    sim->SetAdjust([](SimPayload& p) { p[payload::Index(payload::kBaudIndex)] = 0; });
    const QString path = WriteFile(QStringLiteral("k.json"),
                                   profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));
    const Result r = Run({"write", path, sim->DevicePath()});
    QVERIFY2(r.code == 1, qPrintable(Describe(r)));
    QVERIFY2(r.out.contains(sim->DevicePath() +
                            QStringLiteral("  the module replied with a different configuration")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("    serial.baud: module 600, sent 9600\n")), qPrintable(r.out));
    // A module that answers with another configuration is not counted as written, even though it
    // received the frame.
    QVERIFY(r.out.contains(QStringLiteral("0 of 1 written")));
}

void TstProgram::writeVerifyReadsEachModuleBack() {
    auto good = Sim();
    auto noisy = Sim(); // answers the write well, then damages the read back
    QVERIFY(good && noisy);
    // The callback is stored inside the module it refers to, so it captures a plain pointer; the
    // unique_ptr could not be copied into it. The module outlives its own callback, so the pointer
    // stays valid.
    CModuleSim* noisySim = noisy.get();
    // The fault is switched on from within the write, not beforehand, so that the write is still
    // confirmed and only the later read back has a wrong checksum.
    noisy->SetAdjust([noisySim](SimPayload&) {
        SimFaults f;
        f.wrongCrc = true;
        noisySim->SetFaults(f);
    });
    const QString path =
        WriteFile(QStringLiteral("wv.json"), profile::ToText(ModuleConfig::FromPayload(OddPayload(0x03))));

    const Result r = Run({"write", "--verify", path, good->DevicePath(), noisy->DevicePath()});
    // Both modules were written, yet the status is 1: with --verify, a read back that fails counts
    // as a failure of the batch.
    QVERIFY2(r.code == 1, qPrintable(Describe(r)));
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(good->DevicePath() + QStringLiteral("  written and verified")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(noisy->DevicePath() +
                                 QStringLiteral("  written; read back: the reply's checksum is wrong")),
             qPrintable(lines[1]));
    // The noisy module is neither verified nor different, because its configuration could not be
    // read. That is why 1 and 0 do not add up to the 2 written.
    QCOMPARE(lines[2], QStringLiteral("2 of 2 written, 1 verified, 0 differ"));
    for (CModuleSim* sim : {good.get(), noisySim}) {
        QCOMPARE(sim->Writes(), 1);
        QCOMPARE(sim->ReadRequests(), 1);
        QCOMPARE(PayloadOf(sim->LastWriteFrame()), Bytes(OddPayload(0x03)));
    }

    // Run on the good port alone, so a status of 0 is now expected.
    const Result json = Run({"write", "--verify", "--json", "-q", path, good->DevicePath()});
    QVERIFY2(json.code == 0, qPrintable(Describe(json)));
    const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
    // Indexing a missing entry gives an undefined value and then an empty object, so an unexpected
    // layout fails the comparisons below rather than crashing the test.
    const QJsonObject back = doc[QStringLiteral("ports")][0][QStringLiteral("verify")].toObject();
    QCOMPARE(back[QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
    QCOMPARE(back[QStringLiteral("matches")].toBool(), true);
    QCOMPARE(doc[QStringLiteral("summary")][QStringLiteral("verified")].toInt(), 1);
    // One read back from each of the two --verify runs.
    QCOMPARE(good->ReadRequests(), 2);
}

// An empty out column demands empty standard output, while an empty err column checks nothing,
// since every string contains the empty one.
void TstProgram::usage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: tolvarctl COMMAND"
                          << "";
    QTest::newRow("command help") << QStringList{"write", "--help"} << 0 << "Usage: tolvarctl write"
                                  << "";
    // The newline is part of the expected text, so anything appended to the version number makes
    // the row fail.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "tolvarctl " EXPECTED_VERSION "\n"
                             << "";
    QTest::newRow("version after a command")
        << QStringList{"read", "--version"} << 0 << "tolvarctl " EXPECTED_VERSION "\n"
        << "";
    QTest::newRow("btr") << QStringList{"btr", "03", "1C"} << 0 << "bit rate        125000 bit/s"
                         << "";
    QTest::newRow("no command") << QStringList{} << 2 << ""
                                << "no command given";
    QTest::newRow("unknown command") << QStringList{"flash"} << 2 << ""
                                     << "unknown command 'flash'";
    // The profile named here need not exist: the status must be 2 for wrong usage, not 3 for a
    // profile that cannot be read.
    QTest::newRow("write without port") << QStringList{"write", "p.json"} << 2 << ""
                                        << "at least one PORT";
    QTest::newRow("read without port") << QStringList{"read"} << 2 << ""
                                       << "read takes one PORT";
    QTest::newRow("unknown option") << QStringList{"read", "--bogus", "/dev/null"} << 2 << ""
                                    << "unknown option '--bogus' for read";
    // --dry-run is a valid option of write, so this row shows that options are checked for each
    // command and not against one common list.
    QTest::newRow("option of another command") << QStringList{"verify", "--dry-run", "p", "q"} << 2 << ""
                                               << "unknown option '--dry-run'";
    QTest::newRow("btr one byte") << QStringList{"btr", "03"} << 2 << ""
                                  << "two hex bytes";
}

void TstProgram::usage() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result r = Run(args);
    QVERIFY2(r.code == code, qPrintable(Describe(r)));
    if (out.isEmpty())
        QVERIFY(r.out.isEmpty());
    else
        QVERIFY2(r.out.contains(out), qPrintable(Describe(r)));
    QVERIFY2(r.err.contains(err), qPrintable(Describe(r)));
}

void TstProgram::dryRunSendsNothing() {
    auto sim = Sim();
    QVERIFY(sim);
    // Salt 0x1F sets all five bits below the identifier, giving 0x7F there, so the printed frame
    // must carry them too.
    const ModuleConfig config = ModuleConfig::FromPayload(OddPayload(0x1F));
    const QString path = WriteFile(QStringLiteral("dry.json"), profile::ToText(config));
    const Result r = Run({"write", "--dry-run", path, sim->DevicePath()});
    QVERIFY2(r.code == 0, qPrintable(Describe(r)));
    // The expected frame is encoded here from the same configuration and turned into upper-case
    // hex pairs with spaces between them, so the test holds no frame bytes of its own.
    const WriteFrame frame = config.EncodeWriteFrame();
    QCOMPARE(r.out.trimmed(),
             QString::fromLatin1(
                 QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size()).toHex(' ').toUpper()));
    // A port was given, and still it gets nothing, not even a read request.
    QCOMPARE(sim->Writes(), 0);
    QCOMPARE(sim->ReadRequests(), 0);
}

void TstProgram::verifyMatchingAndDiffering() {
    auto same = Sim(OddPayload(0x02));
    SimPayload other = OddPayload(0x02);
    other[payload::Index(payload::kBaudIndex)] = 6;           // 19200
    // The profile has 0x62 here. Both values begin with the bits 011, so the identifier decodes
    // the same and only the raw bytes differ.
    other[payload::kTxId0 + 1 - frame::kPayloadFirst] = 0x61; // a bit no field shows
    auto differs = Sim(other);
    QVERIFY(same && differs);
    const QString path =
        WriteFile(QStringLiteral("v.json"), profile::ToText(ModuleConfig::FromPayload(OddPayload(0x02))));

    // The matching module is checked alone first, to show status 0 before a differing one joins
    // it.
    const Result match = Run({"verify", path, same->DevicePath()});
    QVERIFY2(match.code == 0, qPrintable(Describe(match)));
    QVERIFY(match.out.startsWith(same->DevicePath() + QStringLiteral("  matches")));

    const Result diff = Run({"verify", path, same->DevicePath(), differs->DevicePath()});
    // Status 4 tells a difference from a port that could not be checked, which the summary counts
    // separately as failed. One differing module is enough to set it for the whole run.
    QVERIFY2(diff.code == 4, qPrintable(Describe(diff)));
    QVERIFY(diff.out.contains(differs->DevicePath() + QStringLiteral("  differs")));
    QVERIFY2(diff.out.contains(QStringLiteral("    serial.baud: module 19200, profile 9600\n")),
             qPrintable(diff.out));
    QVERIFY(diff.out.contains(QStringLiteral("1 match, 1 differ, 0 failed")));
    // verify only reads: neither module has received a write after both runs.
    QCOMPARE(same->Writes() + differs->Writes(), 0);
}

void TstProgram::findAmongPorts() {
    auto answers = Sim();
    auto silent = Sim(CModuleSim::DefaultPayload(), /*silent=*/true);
    QVERIFY(answers && silent);
    const Result r =
        Run({"find", "--json", silent->DevicePath(), answers->DevicePath(), "/dev/tolvar-test-none"});
    // One module that answers is enough for status 0, although the other two ports given do not.
    QVERIFY2(r.code == 0, qPrintable(Describe(r)));
    // Every port asked has its entry (the system's own ports too); only one answered.
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(doc.value(QStringLiteral("summary")).toObject().value(QStringLiteral("answered")).toInt(), 1);
    QStringList answering;
    QString silentOutcome;
    // Entries are looked up by port name, not by position, because the list may hold ports of the
    // machine running the test.
    for (const QJsonValue& entry : doc.value(QStringLiteral("ports")).toArray()) {
        const QString port = entry[QStringLiteral("port")].toString();
        if (entry[QStringLiteral("outcome")].toString() == u"ok")
            answering << port;
        if (port == silent->DevicePath())
            silentOutcome = entry[QStringLiteral("outcome")].toString();
    }
    QCOMPARE(answering, QStringList{answers->DevicePath()});
    QCOMPARE(silentOutcome, QStringLiteral("no_reply"));
    // The silent port is named on standard error as well, so standard output can remain pure JSON.
    QVERIFY(r.err.contains(silent->DevicePath()));
}

void TstProgram::ctrlCEndsBatchWithSummary_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

void TstProgram::ctrlCEndsBatchWithSummary() {
    QFETCH(bool, json);
    auto good = Sim();
    auto silent = Sim(CModuleSim::DefaultPayload(), /*silent=*/true);
    QVERIFY(good && silent);
    const QString path = WriteFile(QStringLiteral("int.json"),
                                   profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));

    // Started directly instead of through Run(), because the test has to act while the program is
    // still running.
    QProcess p;
    QStringList args{"write", path, good->DevicePath(), silent->DevicePath()};
    // Position 1 is just after the command name, before the profile and the ports.
    if (json)
        args.insert(1, QStringLiteral("--json"));
    p.start(QStringLiteral(TOLVARCTL_BIN), args);
    QVERIFY(p.waitForStarted());
    // Interrupt once the good port is done and the silent one has the frame: the batch then waits
    // for a reply that would take the whole 5-second window.
    QByteArray err;
    // Limits the wait to about 30 seconds, so a program that never reports the good port fails the
    // test instead of hanging it.
    QElapsedTimer deadline;
    deadline.start();
    p.setReadChannel(QProcess::StandardError); // woken by the progress lines themselves
    // Output can arrive in pieces that split a line, so it is collected in err and the whole text
    // is searched each time.
    while (!err.contains("] " + good->DevicePath().toUtf8() + " done") && deadline.elapsed() < 30000) {
        p.waitForReadyRead(1000);
        err += p.readAllStandardError();
    }
    // The loop also ends when time runs out; this tells the two cases apart and prints what did
    // arrive.
    QVERIFY2(err.contains(" done"), err.constData());
    // The signal must come after the silent module has the frame. Sent earlier, that port could be
    // reported as not written instead of sent but not confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(silent->Writes(), 1, 30000);
    // Had the batch already ended, the signal would test nothing, and its process number would no
    // longer be valid.
    QVERIFY(p.state() == QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    const qint64 ms = sinceSignal.elapsed();
    // A normal exit means the program handled the signal and ended by itself; being killed by it
    // would show as a crash exit. The status follows the shell's convention: 128 plus 2, the
    // number of SIGINT, is 130.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    // Cancelled at once; without the cancel the silent port would hold the batch for its 5-second window.
    QVERIFY2(ms < 2500, qPrintable(QString::number(ms)));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (json) {
        // The same story for a script: who was written, who got the frame without confirming.
        const QJsonObject doc = QJsonDocument::fromJson(out.toUtf8()).object();
        QVERIFY2(doc.value(QStringLiteral("summary"))[QStringLiteral("interrupted")].toBool(),
                 qPrintable(out));
        const QJsonArray ports = doc.value(QStringLiteral("ports")).toArray();
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports[0][QStringLiteral("outcome")].toString(), QStringLiteral("ok"));
        QCOMPARE(ports[1][QStringLiteral("outcome")].toString(), QStringLiteral("cancelled"));
        // "cancelled" alone leaves open whether the module got the frame; "sent" settles that, so
        // a script knows this module may already have changed.
        QCOMPARE(ports[1][QStringLiteral("sent")].toBool(), true);
    } else {
        QVERIFY2(
            out.contains(QStringLiteral("interrupted: written %1; sent, not confirmed %2; not written none")
                             .arg(good->DevicePath(), silent->DevicePath())),
            qPrintable(out));
    }
    // Closed cleanly: the port opens again at once.
    CSerialCom com;
    // The simulated module is still running, so its device still exists, and Open can succeed only
    // if the interrupted program has released the port.
    com.m_strPort = silent->DevicePath();
    com.m_line = kLine9600_8N1;
    QVERIFY(com.Open());
}

QTEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
