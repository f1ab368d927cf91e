// The command line a script relies on, through the real binary against simulated modules: the
// --json documents, -o and its forms, colour, -q, one device named twice, btr --bitrate.
#include "FakeSys.h"
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "Output.h"
#include "Profile.h"
#include "RunCtl.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A JSON value at a path such as "ports/0/outcome"; undefined when absent.
QJsonValue At(QJsonValue value, const QString& path) {
    // Skipping empty parts makes the empty path mean the root itself, which expectations such as
    // "#10" and "{}command,ports,summary" use.
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        bool isIndex = false;
        const int index = part.toInt(&isIndex);
        // The array case comes first and needs a number within the size; an object is entered by
        // key. A step that fits neither ends in Undefined.
        if (value.isArray() && isIndex && index < value.toArray().size())
            value = value.toArray().at(index);
        else if (value.isObject() && value.toObject().contains(part))
            value = value.toObject().value(part);
        else
            return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

// Gives every JSON type one text form, so that an expectation can be written and compared as a
// plain string. A number 2 and a string "2" read the same here.
QString Text(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Twelve significant digits write 125000 and 87.5 as they stand, without an exponent or
        // rounding noise.
        return QString::number(v.toDouble(), 'g', 12);
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Array:
        // The compact form is mainly there for failure messages, where it shows what was found.
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    // Differs from "null" on purpose: "ports/0/verify=null" holds only when the key is present
    // with a null value.
    return QStringLiteral("(absent)");
}

// Sorted on both sides, here and in Check, so key lists compare as sets and the order in an
// expectation does not matter.
QStringList SortedKeys(const QJsonObject& o) {
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

// "path=text" equal, "path~text" contains, "path#N" array size, "path{}k1,k2" exactly these keys
// (on every element when the path is an array). Empty when it holds, else what was found.
QString Check(const QJsonValue& root, const QString& expectation) {
    // The path ends at the first character that is not a letter, digit, underscore or slash.
    // "ports/1/reason~cannot open" gives the path "ports/1/reason" and the rest "~cannot open".
    qsizetype op = 0;
    while (op < expectation.size() &&
           (expectation[op].isLetterOrNumber() || expectation[op] == u'_' || expectation[op] == u'/'))
        ++op;
    const QString path = expectation.left(op);
    const QString rest = expectation.mid(op);
    const QJsonValue v = At(root, path);
    if (rest.startsWith(u'='))
        return Text(v) == rest.mid(1) ? QString() : Text(v);
    if (rest.startsWith(u'~'))
        return Text(v).contains(rest.mid(1)) ? QString() : Text(v);
    // A value that is not an array fails whatever N is, and its text is returned as what was
    // found.
    if (rest.startsWith(u'#'))
        return v.isArray() && v.toArray().size() == rest.mid(1).toInt() ? QString() : Text(v);
    if (rest.startsWith(QStringLiteral("{}"))) {
        QStringList wanted = rest.mid(2).split(u',');
        wanted.sort();
        // A single value is wrapped, so one loop serves both cases. An empty array meets any key
        // list; "#N" is the form that pins the size.
        const QJsonArray objects = v.isArray() ? v.toArray() : QJsonArray{v};
        for (const QJsonValue& o : objects) {
            // Equality of the sorted lists means no key too few and none too many, so a new key in
            // the output has to be added to the expectations.
            if (!o.isObject() || SortedKeys(o.toObject()) != wanted)
                return Text(o);
        }
        return {};
    }
    // An expectation without a known operator fails with this text, so a typing error in a row
    // does not pass unnoticed.
    return QStringLiteral("bad expectation");
}

// One style for every command, the profile's: two spaces a level, one document, a final newline.
bool ProfileStyle(const QString& text) {
    // Exactly one newline at the end: none fails, and so does a blank last line.
    if (!text.endsWith(u'\n') || text.endsWith(QStringLiteral("\n\n")))
        return false;
    int depth = 0;
    // Dropping the final newline first keeps split from adding an empty last line.
    for (const QString& line : text.chopped(1).split(u'\n')) {
        const QString body = line.trimmed();
        // A closing bracket belongs to the level outside, so depth drops before the line is
        // measured; an opening one raises it only afterwards. A key at depth 1 must start after
        // two spaces, the bracket that closes it after none.
        if (body.startsWith(u'}') || body.startsWith(u']'))
            --depth;
        // The difference of the sizes counts blanks on both ends, so trailing ones are ruled out
        // separately. Qt's own indented JSON uses four spaces a level and would fail here.
        if (line.size() - line.trimmed().size() != 2 * depth || line.endsWith(u' '))
            return false;
        if (body.endsWith(u'{') || body.endsWith(u'['))
            ++depth;
    }
    return depth == 0;
}

SimPayload WithBaudIndex(int index) {
    SimPayload p = CModuleSim::DefaultPayload();
    // Only this byte differs from the default payload, so a comparison with the default profile
    // finds a single difference, serial.baud.
    p[static_cast<std::size_t>(payload::Index(payload::kBaudIndex))] = static_cast<BYTE>(index);
    return p;
}

const QString kMissing = QStringLiteral("/dev/tolvar-test-no-such-port");

} // namespace

class TstConventions : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots. All rows share what it sets up, and if it
    // fails they do not run.
    void initTestCase();
    void jsonDocuments_data();
    void jsonDocuments();
    void outputForms_data();
    void outputForms();
    void conventions_data();
    void conventions();
    void durations_data();
    void durations();

private:
    QString Expand(QString text) const;
    QStringList Expand(const QStringList& list) const;
    int Traffic() const;

    // Declared first and so destroyed last, after the simulators and the FakeSys below.
    QTemporaryDir m_dir;
    // Kept for the whole run, because the device paths that Expand hands out are valid only while
    // the simulators live.
    std::unique_ptr<CModuleSim> m_a, m_b, m_keeper, m_other, m_listedSim;
    std::unique_ptr<FakeSys> m_sys;
    QString m_profile, m_bad, m_link, m_listed;
};

void TstConventions::initTestCase() {
    QVERIFY(m_dir.isValid());
    // QVERIFY only returns from the function it stands in, so the lambda reports a failed start as
    // null and leaves the check to its caller.
    const auto start = [](const SimPayload& payload) {
        auto sim = std::make_unique<CModuleSim>();
        sim->SetPayload(payload);
        return sim->Start(/*paced=*/false) ? std::move(sim) : nullptr;
    };
    m_a = start(CModuleSim::DefaultPayload());
    m_b = start(CModuleSim::DefaultPayload());
    m_keeper = start(CModuleSim::DefaultPayload());
    m_other = start(WithBaudIndex(6)); // 19200
    // Expand and Traffic dereference these four without a check and rely on this line.
    QVERIFY(m_a && m_b && m_keeper && m_other);
    // Takes a write and keeps 600 bit/s.
    m_keeper->SetAdjust([](SimPayload& p) { p[payload::Index(payload::kBaudIndex)] = 0; });

    m_profile = m_dir.filePath(QStringLiteral("default.json"));
    QFile good(m_profile);
    QVERIFY(good.open(QIODevice::WriteOnly));
    // The profile is made from the payload that the modules start with, so verifying {a} against
    // it finds no differences.
    good.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload())));
    // Closing writes the buffer out, so the file is complete before another process reads it.
    good.close();
    m_bad = m_dir.filePath(QStringLiteral("bad.json"));
    QFile bad(m_bad);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The replacement depends on the exact spelling, one space after the colon. Only this value is
    // changed, which is why the rows for {bad} expect exactly 1 error.
    bad.write(profile::ToText(ModuleConfig::FromPayload(CModuleSim::DefaultPayload()))
                  .replace("\"baud\": 9600", "\"baud\": 12345"));
    bad.close();
    // A stable name as /dev/serial/by-id gives one.
    m_link = m_dir.filePath(QStringLiteral("by-id-module"));
    // Points to the device of m_a, so {a} and {link} are two names for one port.
    QVERIFY(QFile::link(m_a->DevicePath(), m_link));
    // What the system lists, for every run of the binary: one port, on a module of its own.
    m_listedSim = start(CModuleSim::DefaultPayload());
    QVERIFY(m_listedSim);
    m_sys = std::make_unique<FakeSys>();
    m_listed = m_sys->PortOn(QStringLiteral("ttyS4"), m_listedSim->DevicePath());
    // Set in this process and inherited by the ones it starts, so the result of find and ports
    // does not depend on the machine's real ports.
    qputenv(kSysRootVariable, QFile::encodeName(m_sys->Root()));
}

QString TstConventions::Expand(QString text) const {
    // The parameter is a copy, which replace() changes in place. The bare "{}" of a key
    // expectation matches none of the names and comes through unchanged.
    return text.replace(QStringLiteral("{a}"), m_a->DevicePath())
        .replace(QStringLiteral("{b}"), m_b->DevicePath())
        .replace(QStringLiteral("{keeper}"), m_keeper->DevicePath())
        .replace(QStringLiteral("{other}"), m_other->DevicePath())
        .replace(QStringLiteral("{link}"), m_link)
        .replace(QStringLiteral("{profile}"), m_profile)
        .replace(QStringLiteral("{bad}"), m_bad)
        .replace(QStringLiteral("{missing}"), kMissing)
        .replace(QStringLiteral("{listed}"), m_listed)
        .replace(QStringLiteral("{dir}"), m_dir.path());
}

QStringList TstConventions::Expand(const QStringList& list) const {
    QStringList out;
    for (const QString& s : list)
        out << Expand(s);
    return out;
}

int TstConventions::Traffic() const {
    int n = 0;
    // The four modules that rows name on the command line, writes and reads together. The counters
    // run on from row to row, so only a difference between two calls means anything.
    for (const auto* sim : {m_a.get(), m_b.get(), m_keeper.get(), m_other.get()})
        n += sim->Writes() + sim->ReadRequests();
    return n;
}

// Arguments, exit code and expectations; the last are in the notation of Check and may hold
// placeholders too.
void TstConventions::jsonDocuments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("expect");
    const QString writeKeys = QStringLiteral("ports{}port,outcome,reason,seconds,sent,differences,verify");
    const QString verifyKeys = QStringLiteral("ports{}port,outcome,reason,seconds,sent,matches,differences");
    const QString candidateKeys =
        QStringLiteral("{}btr,bitrate,error,sample_point,sjw,brp,tseg1,tseg2,quanta,triple_sampling");

    // Without --verify, the port's verify and the summary's verified are null, not false or 0: not
    // asked is kept apart from failed. The differences, in contrast, are an empty list, since the
    // reply was compared.
    QTest::newRow("write") << QStringList{"write", "--json", "{profile}", "{a}", "{b}"} << 0
                           << QStringList{"{}command,profile,ports,summary",
                                          "command=write",
                                          "profile={profile}",
                                          "ports#2",
                                          writeKeys,
                                          "ports/0/port={a}",
                                          "ports/1/port={b}",
                                          "ports/0/outcome=ok",
                                          "ports/0/reason=null",
                                          "ports/0/sent=true",
                                          "ports/0/differences#0",
                                          "ports/0/verify=null",
                                          "summary{}total,written,verified,differing,failed,interrupted",
                                          "summary/verified=null",
                                          "summary/total=2",
                                          "summary/written=2",
                                          "summary/failed=0",
                                          "summary/interrupted=false"};
    // The port that cannot be opened does not stop the other one: written and failed are both 1,
    // and the exit code is 1. Its differences are null because there was no reply to compare.
    QTest::newRow("write, a port missing")
        << QStringList{"write", "--json", "{profile}", "{a}", "{missing}"} << 1
        << QStringList{writeKeys,
                       "ports/1/port={missing}",
                       "ports/1/outcome=open_failed",
                       "ports/1/reason~cannot open: no such device",
                       "ports/1/sent=false",
                       "ports/1/differences=null",
                       "summary/written=1",
                       "summary/failed=1"};
    // The module was sent 9600 and replies with 600. That is one difference, and the write counts
    // as failed.
    QTest::newRow("write, module keeps another")
        << QStringList{"write", "--json", "{profile}", "{keeper}"} << 1
        << QStringList{writeKeys,
                       "ports/0/outcome=mismatch",
                       "ports/0/reason~different configuration",
                       "ports/0/differences#1",
                       "ports/0/differences/0{}field,module,profile",
                       "ports/0/differences/0/field=serial.baud",
                       "ports/0/differences/0/module=600",
                       "ports/0/differences/0/profile=9600"};
    // Three ends side by side. {a} is written and verified; {missing} was never opened, so its
    // verify is null; {keeper} reads back well but does not match. {keeper} already counts as
    // failed, so failed is 2 and differing stays 0.
    QTest::newRow("write --verify") << QStringList{"write", "--verify",  "--json",  "{profile}",
                                                   "{a}",   "{missing}", "{keeper}"}
                                    << 1
                                    << QStringList{writeKeys,
                                                   "ports/0/verify{}outcome,reason,matches,differences",
                                                   "ports/0/verify/outcome=ok",
                                                   "ports/0/verify/reason=null",
                                                   "ports/0/verify/matches=true",
                                                   "ports/0/verify/differences#0",
                                                   "ports/1/verify=null",
                                                   "ports/2/outcome=mismatch",
                                                   "ports/2/verify/outcome=ok",
                                                   "ports/2/verify/matches=false",
                                                   "ports/2/verify/differences/0/field=serial.baud",
                                                   "ports/2/verify/differences/0/module=600",
                                                   "summary/written=1",
                                                   "summary/verified=1",
                                                   "summary/differing=0",
                                                   "summary/failed=2"};
    // One port matches, one differs and one cannot be opened. The failure decides the exit code:
    // 1, not the 4 that a difference alone gives in the next row. A module that differs still has
    // the outcome "ok", since reading it worked.
    QTest::newRow("verify") << QStringList{"verify", "--json", "{profile}", "{a}", "{other}", "{missing}"}
                            << 1
                            << QStringList{"{}command,profile,ports,summary",
                                           "command=verify",
                                           verifyKeys,
                                           "ports/0/matches=true",
                                           "ports/0/differences#0",
                                           "ports/1/outcome=ok",
                                           "ports/1/matches=false",
                                           "ports/1/differences/0/field=serial.baud",
                                           "ports/1/differences/0/module=19200",
                                           "ports/1/differences/0/profile=9600",
                                           "ports/2/outcome=open_failed",
                                           "ports/2/matches=null",
                                           "ports/2/differences=null",
                                           "summary{}total,matching,differing,failed,interrupted",
                                           "summary/matching=1",
                                           "summary/differing=1",
                                           "summary/failed=1"};
    QTest::newRow("verify, one differs") << QStringList{"verify", "--json", "{profile}", "{other}"} << 4
                                         << QStringList{"summary/differing=1", "summary/failed=0"};
    // The system's list is the stand-in's one port, so find asks three.
    QTest::newRow("find") << QStringList{"find", "--json", "{a}", "{missing}"} << 0
                          << QStringList{"{}command,ports,summary", "command=find",
                                         "ports{}port,outcome,reason,seconds,sent", "ports#3",
                                         "summary{}total,answered,interrupted", "summary/answered=2"};
    // The document is a bare array, so these paths start with an index or are empty.
    QTest::newRow("ports") << QStringList{"ports", "--json"} << 0
                           << QStringList{
                                  "#1", "{}name,path,description,manufacturer,serial_number,usb_id,by_id,by_path",
                                  "0/name=ttyS4", "0/path={listed}"};
    // Here the document is the profile itself, without the command and summary around it.
    QTest::newRow("read") << QStringList{"read", "--json", "{a}"} << 0
                          << QStringList{"format=tolvar-profile", "version=1", "serial/baud=9600"};
    // Ten candidates, the best first. In 03 1C the first byte gives a prescaler of 4 and SJW 1,
    // the second 13 and 2 quanta for the two segments. With the sync quantum that makes 16,
    // sampled after 14: 14 / 16 = 87.5 %.
    QTest::newRow("btr --bitrate") << QStringList{"btr", "--bitrate", "125000", "--json"} << 0
                                   << QStringList{"#10",         candidateKeys,
                                                  "0/btr=03 1C", "0/bitrate=125000",
                                                  "0/error=0",   "0/sample_point=87.5",
                                                  "0/sjw=1",     "0/quanta=16"};
    // 33300 bit/s cannot be met exactly. 4B 4D gives a prescaler of 12, SJW 2 and 1 + 14 + 5 = 20
    // quanta, sampled at 15 / 20 = 75 %. The rate is 33333.33, and 33.33 / 33300 is the 0.1001 %
    // of the error.
    QTest::newRow("btr --bitrate off the grid")
        << QStringList{"btr", "--bitrate", "33.3k", "--sample-point", "75", "--sjw", "2", "--json"} << 0
        << QStringList{"0/btr=4B 4D", "0/bitrate=33333.33", "0/error=0.1001", "0/sample_point=75", "0/sjw=2"};
    // Decoding gives one object with the same keys as a candidate. No rate was asked for, so its
    // error is null, not 0.
    QTest::newRow("btr decode") << QStringList{"btr", "--json", "00", "1C"} << 0
                                << QStringList{candidateKeys, "btr=00 1C", "bitrate=500000", "error=null"};
}

void TstConventions::jsonDocuments() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QStringList, expect);
    const CtlResult r = RunCtl(Expand(args));
    QVERIFY2(r.code == code, qPrintable(Describe(r)));
    QJsonParseError error{};
    // The parser refuses anything after the first document, so a stray message on standard output
    // fails here.
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(Describe(r)));
    // Checked on the raw text, because indentation and the final newline are lost once it is
    // parsed.
    QVERIFY2(ProfileStyle(r.out), qPrintable(r.out));
    // Either kind of document becomes one value, so Check needs no case of its own for the root.
    const QJsonValue root = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    for (const QString& e : Expand(expect)) {
        const QString found = Check(root, e);
        QVERIFY2(found.isEmpty(), qPrintable(e + QStringLiteral(" -- found: ") + found));
    }
}

void TstConventions::outputForms_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("toFile"); // the profile lands in {dir}/saved.json
    QTest::addColumn<bool>("outIsProfile");
    // The first three rows differ only in how the option is spelled and expect the same result:
    // the profile in the file, the readable table on standard output.
    QTest::newRow("-o FILE") << QStringList{"read", "-o", "{dir}/saved.json", "{a}"} << true << false;
    QTest::newRow("--output=FILE") << QStringList{"read", "--output={dir}/saved.json", "{a}"} << true
                                   << false;
    QTest::newRow("-oFILE") << QStringList{"read", "-o{dir}/saved.json", "{a}"} << true << false;
    // The two options add up: the profile goes to the file and to standard output.
    QTest::newRow("--json -o FILE") << QStringList{"read", "--json", "-o", "{dir}/saved.json", "{a}"} << true
                                    << true;
    // "-" names standard output, and the profile takes the table's place there.
    QTest::newRow("-o -") << QStringList{"read", "-o", "-", "{a}"} << false << true;
    // Both options ask for the profile on standard output, yet it may appear only once.
    QTest::newRow("--json -o -") << QStringList{"read", "--json", "-o", "-", "{a}"} << false << true;
}

void TstConventions::outputForms() {
    QFETCH(QStringList, args);
    QFETCH(bool, toFile);
    QFETCH(bool, outIsProfile);
    const QString saved = m_dir.filePath(QStringLiteral("saved.json"));
    // The rows share this file name. Without the removal, a file left by an earlier row would
    // satisfy the exists() check below.
    QFile::remove(saved);
    const QString work = m_dir.filePath(QStringLiteral("work"));
    // An empty folder of its own as working directory: whatever the program creates by a relative
    // name shows up there.
    QVERIFY(QDir().mkpath(work));
    const CtlResult r = RunCtl(Expand(args), {}, false, work);
    QVERIFY2(r.code == 0, qPrintable(Describe(r)));
    // Built from what the module holds now, so the comparison follows the module and not a fixed
    // text.
    const QString profileText = QString::fromUtf8(profile::ToText(ModuleConfig::FromPayload(m_a->Payload())));
    if (outIsProfile)
        QCOMPARE(r.out, profileText); // once, and nothing else
    else
        QVERIFY2(r.out.contains(QStringLiteral("can.btr")) && !r.out.contains(u'{'), qPrintable(r.out));
    QFile file(saved);
    // Compared in both directions: the rows that use "-" must not leave a file behind.
    QCOMPARE(file.exists(), toFile);
    if (toFile) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), profileText);
    }
    // Catches a program that takes "-" for a file name.
    QVERIFY2(QDir(work).isEmpty(), "no file named '-' or anything else in the working directory");
}

void TstConventions::conventions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("outHas");
    QTest::addColumn<QStringList>("outLacks");
    QTest::addColumn<QStringList>("errHas");
    QTest::addColumn<QStringList>("errLacks");
    // The environment in which auto does colour on a terminal; the rows after the first change one
    // condition at a time.
    const QStringList plainEnv{"NO_COLOR", "TERM=xterm"};
    // 32 is the terminal code for green and 0 ends it. The match also shows that the colour covers
    // the word and nothing beyond it.
    const QString green = QStringLiteral("\x1b[32mmatches\x1b[0m");
    // The start of any colour sequence, so its absence means no colouring at all.
    const QString esc = QStringLiteral("\x1b[");
    const QStringList verify{"verify", "{profile}", "{a}"};
    const QStringList none;

    // Colour: auto means a terminal, NO_COLOR empty and TERM not dumb; always and never win.
    QTest::newRow("auto on a terminal")
        << verify << plainEnv << true << 0 << QStringList{green} << none << none << none;
    QTest::newRow("auto through a pipe")
        << verify << plainEnv << false << 0 << none << QStringList{esc} << none << none;
    QTest::newRow("auto with NO_COLOR") << verify << QStringList{"NO_COLOR=1", "TERM=xterm"} << true << 0
                                        << none << QStringList{esc} << none << none;
    QTest::newRow("auto with TERM=dumb") << verify << QStringList{"NO_COLOR", "TERM=dumb"} << true << 0
                                         << none << QStringList{esc} << none << none;
    QTest::newRow("never on a terminal") << QStringList{"verify", "--color=never", "{profile}", "{a}"}
                                         << plainEnv << true << 0 << none << QStringList{esc} << none << none;
    // A pipe and NO_COLOR would each turn auto off; the explicit word wins over both.
    QTest::newRow("always through a pipe, NO_COLOR set")
        << QStringList{"verify", "--color", "always", "{profile}", "{a}"} << QStringList{"NO_COLOR=1"}
        << false << 0 << QStringList{green} << none << none << none;
    // 1;31 is bold red, and it must begin right at the reason.
    QTest::newRow("always, a failure in red")
        << QStringList{"write", "--color=always", "{profile}", "{missing}"} << plainEnv << false << 1
        << QStringList{"\x1b[1;31mcannot open"} << none << none << none;
    // An unknown word is an error in the usage, exit code 2, and not a fall back to auto.
    QTest::newRow("colour word unknown")
        << QStringList{"verify", "--color=sometimes", "{profile}", "{a}"} << plainEnv << false << 2 << none
        << none << QStringList{"--color takes auto, always or never"} << none;

    // Progress on standard error, and -q without it; results and errors stay.
    QTest::newRow("progress") << QStringList{"write", "{profile}", "{a}"} << none << false << 0
                              << QStringList{"1 of 1 written"} << none
                              << QStringList{"writing 1 port\n", "[1/1] {a} done"} << QStringList{"port(s)"};
    // Standard error must not even carry the program's name, while the result stays on standard
    // output.
    QTest::newRow("-q") << QStringList{"write", "-q", "{profile}", "{a}"} << none << false << 0
                        << QStringList{"1 of 1 written"} << none << none << QStringList{"tolvarctl"};
    QTest::newRow("--quiet read") << QStringList{"read", "--quiet", "-o", "{dir}/q.json", "{a}"} << none
                                  << false << 0 << QStringList{"can.btr"} << none << none
                                  << QStringList{"tolvarctl"};
    // The reason for the failure is part of the result on standard output, so -q leaves it, and
    // the exit code, alone.
    QTest::newRow("-q keeps errors") << QStringList{"verify", "-q", "{profile}", "{missing}"} << none << false
                                     << 1 << QStringList{"cannot open"} << none << none
                                     << QStringList{"verifying"};

    // One device named twice: refused before anything is sent.
    QTest::newRow("same port twice") << QStringList{"write", "{profile}", "{a}", "{b}", "{a}"} << none
                                     << false << 2 << none << none << QStringList{"{a} is named twice"}
                                     << none;
    // Names are compared by the device they lead to, not as text. "PID" belongs to the message for
    // a busy port; its absence shows that the second name was not tried and then found held by the
    // first.
    QTest::newRow("same port through a symlink")
        << QStringList{"verify", "{profile}", "{a}", "{link}"} << none << false << 2 << none << none
        << QStringList{"{a} and {link} are the same device"} << QStringList{"PID"};
    QTest::newRow("find, same port through a symlink")
        << QStringList{"find", "{link}", "{a}"} << none << false << 2 << none << none
        << QStringList{"{link} and {a} are the same device"} << none;

    // btr --bitrate: ranked pairs, or refused.
    QTest::newRow("btr --bitrate") << QStringList{"btr", "--bitrate", "500k"} << none << false << 0
                                   << QStringList{"btr    bit rate", "\n00 1C  500000 bit/s      0 %"} << none
                                   << none << none;
    QTest::newRow("btr --bitrate too fast")
        << QStringList{"btr", "--bitrate", "1500000"} << none << false << 2 << none << none
        << QStringList{"outside 5000 bit/s to 1000000 bit/s"} << none;
    // One below the lower limit of 5000 that the row above shows.
    QTest::newRow("btr --bitrate too slow") << QStringList{"btr", "--bitrate", "4999"} << none << false << 2
                                            << none << none << QStringList{"outside"} << none;
    QTest::newRow("btr --bitrate not a number") << QStringList{"btr", "--bitrate", "fast"} << none << false
                                                << 2 << none << none << QStringList{"not 'fast'"} << none;
    // The rate is within the limits, so this is exit code 1, no result, and not 2. The nearest
    // reachable rate is 1000000, and 10000 / 990000 is 1.01 %, just over the limit.
    QTest::newRow("btr --bitrate unreachable")
        << QStringList{"btr", "--bitrate", "990000"} << none << false << 1 << none << none
        << QStringList{"no BTR pair comes within 1 %"} << none;
    QTest::newRow("btr --sjw out of range")
        << QStringList{"btr", "--bitrate", "500000", "--sjw", "5"} << none << false << 2 << none << none
        << QStringList{"SJW 5 is outside 1 to 4"} << none;
    // The option only ranks candidates for a wanted rate, so without --bitrate it has nothing to
    // act on.
    QTest::newRow("btr --sample-point alone")
        << QStringList{"btr", "--sample-point", "80"} << none << false << 2 << none << none
        << QStringList{"go with --bitrate"} << none;
    QTest::newRow("btr both forms") << QStringList{"btr", "00", "1C", "--bitrate", "500000"} << none << false
                                    << 2 << none << none << QStringList{"not both"} << none;

    // Wording.
    QTest::newRow("1 byte") << QStringList{"read", "{a}"} << none << false << 0
                            << QStringList{"conversion.id_offset          1 byte\n"} << QStringList{"1 bytes"}
                            << none << none;
    QTest::newRow("1 quantum") << QStringList{"btr", "00", "1C"} << none << false << 0
                               << QStringList{"sjw             1 quantum\n"} << none << none << none;
    // Exit code 3 is for a bad profile. This command would not have sent anything, so its message
    // must not mention sending; the next row, a write, must.
    QTest::newRow("show sends nothing, says nothing of it")
        << QStringList{"show", "{bad}"} << none << false << 3 << none << none
        << QStringList{"bad.json: 1 error:\n"} << QStringList{"nothing sent"};
    QTest::newRow("write of a bad profile")
        << QStringList{"write", "{bad}", "{a}"} << none << false << 3 << none << none
        << QStringList{"bad.json: 1 error, nothing sent:\n"} << none;
    QTest::newRow("--json with --dry-run")
        << QStringList{"write", "--json", "--dry-run", "{profile}", "{a}"} << none << false << 2 << none
        << none << QStringList{"--dry-run"} << none;
}

void TstConventions::conventions() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(bool, terminal);
    QFETCH(int, code);
    QFETCH(QStringList, outHas);
    QFETCH(QStringList, outLacks);
    QFETCH(QStringList, errHas);
    QFETCH(QStringList, errLacks);
    // The modules are shared with earlier rows, so the count is taken before the run and compared
    // after it.
    const int trafficBefore = Traffic();
    const CtlResult r = RunCtl(Expand(args), env, terminal);
    QVERIFY2(r.code == code, qPrintable(Describe(r)));
    // Placeholders are expanded in the expected texts too, because messages name ports by paths
    // known only at run time.
    for (const QString& s : Expand(outHas))
        QVERIFY2(r.out.contains(s), qPrintable(s + QStringLiteral(" missing\n") + Describe(r)));
    for (const QString& s : Expand(outLacks))
        QVERIFY2(!r.out.contains(s), qPrintable(s + QStringLiteral(" present\n") + Describe(r)));
    for (const QString& s : Expand(errHas))
        QVERIFY2(r.err.contains(s), qPrintable(s + QStringLiteral(" missing\n") + Describe(r)));
    for (const QString& s : Expand(errLacks))
        QVERIFY2(!r.err.contains(s), qPrintable(s + QStringLiteral(" present\n") + Describe(r)));
    // Codes 2 and 3 mean refused, for the arguments or for the profile. Then scripts must find
    // standard output empty, and no module may have been asked or written, whatever the row itself
    // expects.
    if (code == 2 || code == 3) {
        QVERIFY2(r.out.isEmpty(), qPrintable(Describe(r)));
        QCOMPARE(Traffic(), trafficBefore); // refused: nothing reached any module
    }
}

// Durations keep the clock's resolution: an exchange quicker than 10 ms is never "0.00 s", and the
// JSON number keeps its microseconds.
void TstConventions::durations_data() {
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");
    // 5.007 s is rounded to two decimals for people, while the JSON value keeps all its digits.
    QTest::newRow("seconds") << qint64(5007000) << QStringLiteral("5.01 s") << QStringLiteral("5.007");
    QTest::newRow("tenths") << qint64(152000) << QStringLiteral("0.15 s") << QStringLiteral("0.152");
    // Below 10 ms the text keeps three significant digits: 4123 µs is 0.004123 s and reads
    // 0.00412.
    QTest::newRow("milliseconds") << qint64(4123) << QStringLiteral("0.00412 s") << QStringLiteral("0.004123");
    QTest::newRow("under a millisecond") << qint64(412) << QStringLiteral("0.000412 s")
                                         << QStringLiteral("0.000412");
    // The smallest step the text can show, written out in full; the JSON writer chooses an
    // exponent for the same number.
    QTest::newRow("one microsecond") << qint64(1) << QStringLiteral("0.000001 s") << QStringLiteral("1e-06");
}

void TstConventions::durations() {
    QFETCH(qint64, us);
    QFETCH(QString, text);
    QFETCH(QString, json);
    QCOMPARE(Seconds(us), text);
    // A JSON document holds an array or an object, not a bare number, so the value is wrapped; the
    // expected text gets the same brackets.
    const QByteArray doc = QJsonDocument(QJsonArray{JsonSeconds(us)}).toJson(QJsonDocument::Compact);
    QCOMPARE(QString::fromUtf8(doc), QStringLiteral("[%1]").arg(json));
}

// Provides a main with a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TstConventions)
#include "tst_conventions.moc"
