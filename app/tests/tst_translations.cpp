// The English translation against the source: lupdate runs over the tree into a copy of the
// committed .ts, so a text added to the code without a translation shows up as unfinished here.
// Also the language rule and the translators the program installs.
#include "Language.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One message element of a .ts file. The context is copied in from the enclosing context element,
// since the message itself does not carry it.
struct TsMessage {
    QString context;
    QString source;
    QString translation;
    QString type; // "", "unfinished", "vanished" or "obsolete"
};

// Returns the messages in file order. An unreadable file gives an empty list. Broken XML gives the
// messages read up to the break, so a caller must look at *error before trusting the list. On
// success *error is left untouched and has to be empty beforehand.
QList<TsMessage> ReadTs(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<TsMessage> messages;
    QXmlStreamReader xml(&file);
    // Kept across loop rounds: a context is named once, ahead of its messages.
    QString context;
    TsMessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            // Starting afresh keeps the previous message's texts out of this one.
            current = TsMessage{context, {}, {}, {}};
        } else if (xml.name() == u"source") {
            current.source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            // The attributes must be taken first: readElementText() moves on to the end tag, which
            // has none.
            current.type = xml.attributes().value(QStringLiteral("type")).toString();
            current.translation = xml.readElementText();
            // The translation closes the record, so this relies on the source element coming
            // before it, as lupdate writes them.
            messages << current;
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

// Sorted, so a translation may reorder its arguments: "%2 of %1" and "%1: %2" both give %1, %2.
// Repeats are kept, so "%1 %1" does not match "%1".
QStringList Placeholders(const QString& text) {
    static const QRegularExpression arg(QStringLiteral("%[1-9]"));
    QStringList found;
    for (auto it = arg.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

// Mnemonics: "&&" is a literal ampersand.
int Mnemonics(QString text) {
    // Literal ampersands go first, or each would count twice: "A && &B" leaves one "&" and gives
    // 1. The parameter is a copy because remove() edits in place.
    return static_cast<int>(text.remove(QStringLiteral("&&")).count(u'&'));
}

// Only plain spaces at the front count: "   Serial   " gives 3. A text of nothing but spaces gives
// its full length.
int LeadingBlanks(const QString& text) {
    int n = 0;
    while (n < text.size() && text[n] == u' ')
        ++n;
    return n;
}

} // namespace

// Qt Test runs the slots in the order declared here. The last one installs translators on the
// application and leaves them there, so a slot added after it would run with them.
class TstTranslations : public QObject {
    Q_OBJECT
private slots:
    void everyTextHasAFinishedTranslation();
    void translationIsBuiltIn();
    void languageRule_data();
    void languageRule();
    void qtOwnTextsFollowTheChoice();
};

void TstTranslations::everyTextHasAFinishedTranslation() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("tolvar_en.ts"));
    QVERIFY(QFile::copy(QStringLiteral(TOLVAR_TS), ts));
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(TOLVAR_SOURCE_DIR));
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // Each macro packs a list into one string literal with "|" between the items, so no item may
    // contain that character.
    const QStringList options = QStringLiteral(TOLVAR_LUPDATE_OPTIONS).split(u'|');
    const QStringList dirs = QStringLiteral(TOLVAR_TR_DIRS).split(u'|');
    lupdate.start(QStringLiteral(TOLVAR_LUPDATE), options + dirs + QStringList{QStringLiteral("-ts"), ts});
    // False also when the program could not be started, so the exit status below is read only
    // after a real run.
    QVERIFY(lupdate.waitForFinished(120000));
    const QString log = QString::fromLocal8Bit(lupdate.readAll());
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0, qPrintable(log));

    QString error;
    const QList<TsMessage> messages = ReadTs(ts, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList faults;
    int live = 0;
    for (const TsMessage& m : messages) {
        // Entries whose text has left the source stay in the file with these types. They need no
        // translation and must not add to the live count.
        if (m.type == u"vanished" || m.type == u"obsolete")
            continue;
        ++live;
        const QString where = m.context + QStringLiteral(": \"") + m.source + QStringLiteral("\": ");
        // At most one fault per message, the missing translation first, since an empty text would
        // usually fail the later comparisons too.
        if (m.type == u"unfinished" || m.translation.isEmpty())
            faults << where + QStringLiteral("no finished translation");
        else if (Placeholders(m.translation) != Placeholders(m.source))
            faults << where + QStringLiteral("placeholders differ");
        else if (Mnemonics(m.translation) != Mnemonics(m.source))
            faults << where + QStringLiteral("mnemonics differ");
        else if (LeadingBlanks(m.translation) != LeadingBlanks(m.source))
            faults << where + QStringLiteral("leading blanks differ");
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("run `scripts/dev.sh lupdate`, then translate:\n") +
                                          faults.join(u'\n')));
    // lupdate found the window's texts at all (a wrong folder would find none).
    QVERIFY2(live > 50, qPrintable(log));
}

// Asks the translator directly without installing it, so the application's own translators play no
// part and stay unchanged for the later slots.
void TstTranslations::translationIsBuiltIn() {
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/tolvar_en.qm")));
    QCOMPARE(english.translate("CtolvarDlg", "串口CAN总线配置工具"),
             QStringLiteral("Serial CAN-Bus Configuration Tool"));
    QCOMPARE(english.translate("Choices", "2个停止位"), QStringLiteral("2 stop bits"));
}

void TstTranslations::languageRule_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("locale");
    // As QLocale::system().uiLanguages() gives them for LANG, or for LANGUAGE's list.
    QTest::newRow("C") << QStringList{"C"} << false << "zh-CN";
    QTest::newRow("POSIX") << QStringList{"POSIX"} << false << "zh-CN";
    QTest::newRow("zh_CN") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << false << "zh-CN";
    QTest::newRow("zh_TW") << QStringList{"zh-TW", "zh-Hant-TW", "zh"} << false << "zh-TW";
    QTest::newRow("zh_CN.UTF-8 as written") << QStringList{"zh_CN.UTF-8"} << false << "zh-CN";
    QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << true << "en-US";
    // Neither language is in the list, so English is chosen with plain "en", not the user's
    // region. C and POSIX above go to Chinese instead.
    QTest::newRow("de_DE") << QStringList{"de-DE", "de-Latn-DE", "de"} << true << "en";
    QTest::newRow("ja") << QStringList{"ja-JP", "ja"} << true << "en";
    QTest::newRow("LANGUAGE=en over LANG=zh_CN") << QStringList{"en", "en-Latn-US", "en-US"} << true << "en";
    QTest::newRow("LANGUAGE=de:zh_TW: the first we speak")
        << QStringList{"de", "de-Latn-DE", "de-DE", "zh-TW", "zh-Hant-TW"} << false << "zh-TW";
    // French is passed over, and the English entry found keeps its region: en-GB, not en.
    QTest::newRow("LANGUAGE=fr:en_GB") << QStringList{"fr", "en-GB"} << true << "en-GB";
}

void TstTranslations::languageRule() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(bool, english);
    QFETCH(QString, locale);
    const LanguageChoice choice = ChooseLanguage(uiLanguages);
    QCOMPARE(choice.language == UiLanguage::English, english);
    QCOMPARE(choice.locale, locale);
}

// Qt's message box buttons speak the window's language where the system has Qt's translations.
void TstTranslations::qtOwnTextsFollowTheChoice() {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(dir + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
    const char* context = "QMessageBox";
    const char* source = "Show Details...";
    // The baseline: with nothing installed yet, translate() hands the source back. Without this
    // check, the difference found below could come from an earlier translator.
    QCOMPARE(QCoreApplication::translate(context, source), QString::fromLatin1(source));
    // "C" selects Chinese, as the first row of languageRule_data() has it.
    InstallTranslators(*QCoreApplication::instance(), {QStringLiteral("C")});
    const QString chinese = QCoreApplication::translate(context, source);
    QVERIFY2(chinese != QString::fromLatin1(source), qPrintable(chinese));
    // Ours stays out: the Chinese is the untranslated text.
    QCOMPARE(QCoreApplication::translate("CtolvarDlg", "串口CAN总线配置工具"),
             QStringLiteral("串口CAN总线配置工具"));
}

// A core application is enough, as translation lookups need no widgets or display.
QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
