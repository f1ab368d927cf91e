// tolvar.conf's text against QSettings itself: what it wrote loads, what is written here it reads
// back the same, hand edits read as it reads them, and a rewrite touches only the window's lines.
#include "SafeOutput.h"
#include "SettingsText.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using settings::Remembered;

namespace {

// One directory serves the whole run: the function-local static is made on the first call, and its
// destructor removes it with all the files in it at exit.
QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// Each call takes a new name (t1.conf, t2.conf and so on), so no QSettings object meets a path
// whose earlier contents Qt may still hold in memory.
QString FileWith(const QByteArray& text) {
    static int n = 0;
    const QString path = Dir().filePath(QStringLiteral("t%1.conf").arg(++n));
    QFile f(path);
    // Test macros such as QVERIFY return without a value and can't be used here, so a failed open
    // or a short write ends the run instead.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What QSettings makes of a text.
Remembered QtReads(const QByteArray& text) {
    // An absent key yields an invalid QVariant, which turns into an empty string or list; a text
    // without the section therefore compares equal to Remembered{}.
    const QSettings s(FileWith(text), QSettings::IniFormat);
    return {s.value(QStringLiteral("profiles/lastFolder")).toString(),
            s.value(QStringLiteral("profiles/recent")).toStringList()};
}

QByteArray QtWrites(const Remembered& r) {
    const QString path = Dir().filePath(QStringLiteral("written.conf"));
    // Every call uses the same name, and QSettings would merge new values into a file left by the
    // previous one.
    QFile::remove(path);
    {
        // The inner scope matters: the destructor writes pending changes out, so the file must be
        // read only after it has run.
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("profiles/lastFolder"), r.lastFolder);
        s.setValue(QStringLiteral("profiles/recent"), r.recent);
    }
    return Bytes(path);
}

// The static buffer keeps the returned pointer valid after the call, but the next call overwrites
// it, so use one result at a time.
const char* Shown(const Remembered& r) {
    static QByteArray text;
    text = (r.lastFolder + QStringLiteral(" | ") + r.recent.join(QStringLiteral(" | "))).toUtf8();
    return text.constData();
}

} // namespace

Q_DECLARE_METATYPE(Remembered)

class TstSettingsText : public QObject {
    Q_OBJECT
private slots:
    void sameTextAsQSettings_data();
    void sameTextAsQSettings();
    void bytesThatAreNotUtf8();
    void handEditsReadAsQSettingsReadsThem_data();
    void handEditsReadAsQSettingsReadsThem();
    void rewriteTouchesOnlyTheWindowsLines_data();
    void rewriteTouchesOnlyTheWindowsLines();
};

void TstSettingsText::sameTextAsQSettings_data() {
    QTest::addColumn<Remembered>("values");
    QTest::newRow("plain") << Remembered{"/home/u/profiles", {"/home/u/profiles/a.json", "/home/u/b.json"}};
    // A list of one is written without a comma and looks like a plain string, so reading must turn
    // a lone value back into a one-item list.
    QTest::newRow("one profile") << Remembered{"/p", {"/p/a.json"}};
    QTest::newRow("none") << Remembered{"", {}};
    // Unquoted, a comma would split the value and a semicolon would start a comment.
    QTest::newRow("commas, semicolons, equals")
        << Remembered{"/a,b", {"/x;y.json", "/k=v.json", "/c, d.json"}};
    QTest::newRow("outer spaces") << Remembered{" /lead", {"/trail ", " both "}};
    QTest::newRow("quotes and backslashes") << Remembered{"/q\"x", {"/b\\s.json", "\"/all\""}};
    // A leading @ marks a typed value in this format, so a literal one is doubled on writing:
    // "@@x" becomes "@@@x".
    QTest::newRow("at signs") << Remembered{"@Invalid()", {"@@x", "@String(y)", "@ByteArray(z)", "@"}};
    QTest::newRow("not ASCII") << Remembered{"/home/用户", {"/é/ß.json", "/\U0001F600.json"}};
    // The literal is split because C++ would read "1b" as more digits of \x01. The file format has
    // the same trap: hex digits following a written \x1 must be escaped too.
    QTest::newRow("control characters") << Remembered{"/t\tn\nr\r",
                                                      {QString("/a\x01"
                                                               "1b.json"),
                                                       "/z\x7f"}};
}

// Byte for byte the text QSettings writes, and it reads back what was written.
void TstSettingsText::sameTextAsQSettings() {
    QFETCH(Remembered, values);
    const std::optional<QByteArray> ours = settings::Rewrite({}, values);
    QVERIFY(ours);
    QCOMPARE(*ours, QtWrites(values));
    QVERIFY2(QtReads(*ours) == values, Shown(QtReads(*ours)));
    QVERIFY2(settings::Parse(QtWrites(values)) == values, Shown(settings::Parse(QtWrites(values))));
}

// A name that is not UTF-8 keeps its bytes both in the file written here and in one holding them
// raw; QSettings reads the escapes back as the same text.
void TstSettingsText::bytesThatAreNotUtf8() {
    const QString latin1 = safe::FromNativeName("/home/caf\xe9/p\xff"
                                                "1.json");
    // \xc3 opens a two-byte sequence that "(" can't complete, and \xed\xa0\x80 would encode a lone
    // surrogate, which UTF-8 forbids.
    const QString broken = safe::FromNativeName("/x/\xc3(\xed\xa0\x80.json");
    const Remembered values{safe::FromNativeName("/home/caf\xe9"), {latin1, broken}};
    const std::optional<QByteArray> text = settings::Rewrite({}, values);
    QVERIFY(text);
    QVERIFY2(QString::fromUtf8(*text).toUtf8() == *text, text->constData()); // the file stays UTF-8
    const Remembered back = settings::Parse(*text);
    QCOMPARE(back, values);
    // Equal strings alone wouldn't prove that the name still opens the same file, so this goes
    // back to the bytes.
    QCOMPARE(safe::NativeName(back.recent[0]), QByteArray("/home/caf\xe9/p\xff"
                                                          "1.json"));
    QCOMPARE(QtReads(*text), values);
    QCOMPARE(settings::Parse("[profiles]\nrecent=/raw/\xe9\xff.json, /b\n").recent,
             (QStringList{safe::FromNativeName("/raw/\xe9\xff.json"), "/b"}));
}

void TstSettingsText::handEditsReadAsQSettingsReadsThem_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Remembered>("expected");
    QTest::newRow("no section") << QByteArray("recent=/a\n") << Remembered{};
    QTest::newRow("another section's keys")
        << QByteArray("[other]\nrecent=/a\n[profiles]\nlastFolder=/f\n") << Remembered{"/f", {}};
    QTest::newRow("section names are exact") << QByteArray("[Profiles]\nrecent=/a\n") << Remembered{};
    QTest::newRow("comments and blanks")
        << QByteArray(";c\n\n  [profiles]  \n ; recent=/no\n\trecent = /a ; note\n")
        << Remembered{"", {"/a"}};
    QTest::newRow("CRLF and CR") << QByteArray("[profiles]\r\nlastFolder=/f\r\rrecent=/a, /b\r\n")
                                 << Remembered{"/f", {"/a", "/b"}};
    // The later line replaces the earlier list; the two aren't joined.
    QTest::newRow("last of two counts")
        << QByteArray("[profiles]\nrecent=/a\n[x]\n[profiles]\nrecent=/b, /c\n")
        << Remembered{"", {"/b", "/c"}};
    QTest::newRow("quoted over a line break")
        << QByteArray("[profiles]\nrecent=\"/a\nb\", /c\n") << Remembered{"", {"/a\nb", "/c"}};
    QTest::newRow("backslash carries the line")
        << QByteArray("[profiles]\nrecent=/a,\\\n /b\n")
        << Remembered{"", {"/a", " /b"}}; // the blank after the break stays
    // Hex 41 and octal 101 are both 65, "A"; the unknown escape \q vanishes altogether.
    QTest::newRow("escapes") << QByteArray("[profiles]\nlastFolder=/\\x41\\101\\t\\q\n")
                             << Remembered{"/AA\t", {}};
    QTest::newRow("empty list") << QByteArray("[profiles]\nrecent=@Invalid()\n") << Remembered{};
    // Three commas separate four items, and the empty ones count.
    QTest::newRow("empty items") << QByteArray("[profiles]\nrecent=, /a,,\n")
                                 << Remembered{"", {"", "/a", "", ""}};
    QTest::newRow("a list is no folder") << QByteArray("[profiles]\nlastFolder=/a, /b\n") << Remembered{};
    QTest::newRow("no equals sign") << QByteArray("[profiles]\nrecent\nlastFolder=/f\n")
                                    << Remembered{"/f", {}};
}

void TstSettingsText::handEditsReadAsQSettingsReadsThem() {
    QFETCH(QByteArray, text);
    QFETCH(Remembered, expected);
    // QSettings is asked first, so a wrong expectation shows up here and not as a fault in Parse.
    QVERIFY2(QtReads(text) == expected, Shown(QtReads(text)));
    QVERIFY2(settings::Parse(text) == expected, Shown(settings::Parse(text)));
}

void TstSettingsText::rewriteTouchesOnlyTheWindowsLines_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // empty: refused
    const QByteArray ours = "lastFolder=/f\nrecent=/f/a.json\n";
    QTest::newRow("new file") << QByteArray() << "[profiles]\n" + ours;
    QTest::newRow("a section of its own at the end")
        << QByteArray("; mine\n[other]\nk=caf\xe9 \\x41\r\n")
        << "; mine\n[other]\nk=caf\xe9 \\x41\r\n\n[profiles]\n" + ours;
    // Only the key and value of an old line go: "  recent=/old ; why" leaves "; why" on its own
    // line, and the same key under [z] isn't touched.
    QTest::newRow("below the header, the rest kept")
        << QByteArray("[profiles]\nwidth=3\n  recent=/old ; why\nlastFolder=/old\n[z]\nrecent=/z\n")
        << "[profiles]\n" + ours + "width=3\n; why\n[z]\nrecent=/z\n";
    // Old values leave both sections, but the new lines go under the first header only.
    QTest::newRow("every copy goes") << QByteArray("[profiles]\nrecent=/1\n[profiles]\nrecent=/2\n")
                                     << "[profiles]\n" + ours + "[profiles]\n";
    QTest::newRow("header at the very end") << QByteArray("[profiles]") << "[profiles]\n" + ours;
    // A section appended here would become part of the quoted value, so Rewrite returns no text.
    QTest::newRow("a quote left open swallows what follows") << QByteArray("[a]\nk=\"open") << QByteArray();
}

void TstSettingsText::rewriteTouchesOnlyTheWindowsLines() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const Remembered values{"/f", {"/f/a.json"}};
    const std::optional<QByteArray> out = settings::Rewrite(before, values);
    if (after.isEmpty()) {
        QVERIFY(!out);
        return;
    }
    QVERIFY(out);
    QCOMPARE(*out, after);
    // A second pass with the same values must find its own lines and replace them in place, adding
    // no further section or blank line.
    QCOMPARE(settings::Rewrite(*out, values), out); // once is enough
}

QTEST_GUILESS_MAIN(TstSettingsText)
#include "tst_settings_text.moc"
