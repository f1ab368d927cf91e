// Each translation against the source: lupdate runs over the tree into a copy of the committed
// .ts, so a text added to the code without a translation shows up as unfinished here. Also the
// language rule and the translators the program installs.
#include "Language.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>

namespace {

// One message element of a .ts file, filled by ReadTs. An empty type is a finished translation;
// context is copied into each message because the file names it only once per group.
struct TsMessage {
    QString context;
    QString source;
    QString translation;
    QString type; // "", "unfinished", "vanished" or "obsolete"
};

// Streams through the file and collects messages as their translation elements arrive. *error is
// written only on failure, so the caller passes in an empty string and checks it before using the
// list: malformed XML still returns the messages read up to that point.
QList<TsMessage> ReadTs(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QList<TsMessage> messages;
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // A context's name comes before its messages, so the last one read applies to each message
        // until the next name.
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            // Starts from blank fields, so nothing of the previous message can leak into this one.
            current = TsMessage{context, {}, {}, {}};
        } else if (xml.name() == u"source") {
            current.source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            // The attribute has to be read first: readElementText moves the reader on to the end
            // tag, where the attributes are gone.
            current.type = xml.attributes().value(QStringLiteral("type")).toString();
            // By default readElementText raises an error on a child element, so a plural entry
            // with numerusform children would end the reading with xml.hasError().
            current.translation = xml.readElementText();
            // The message is complete only here, as source comes before translation in a .ts file.
            messages << current;
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

// Lists the %1 to %9 markers of a text, repeats included: "%1 %1" and "%1" count as different.
// Only one digit is taken, so "%10" is seen as "%1".
QStringList Placeholders(const QString& text) {
    static const QRegularExpression arg(QStringLiteral("%[1-9]"));
    QStringList found;
    for (auto it = arg.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorted because a translation may reorder its arguments: "%2 of %1" and "%1: %2" both give
    // %1, %2.
    found.sort();
    return found;
}

// Mnemonics: "&&" is a literal ampersand.
int Mnemonics(QString text) {
    // The doubled ones are removed from the by-value copy first, so "A && B &C" counts 1.
    return static_cast<int>(text.remove(QStringLiteral("&&")).count(u'&'));
}

// Lets LeadingBlanks count the blanks at a text's end.
QString Reversed(QString text) {
    std::reverse(text.begin(), text.end());
    return text;
}

// What the Traditional translation must not keep of the source: the characters of the window's
// texts that Traditional Chinese writes otherwise, and mainland terms that Taiwan says otherwise
// (串列埠, 設定, 檔案, 資料, 訊息, 預設, 程式, 使用者, 檢查碼, 模組, 自訂).
QString MainlandLeft(const QString& text) {
    static const QString simplified = QStringLiteral(
        "与个为义于仅从关写删单参双发号后吗块处备带帧开当录总户扩择换据数无时权标样检没滤点码确线组统"
        "缆获规讯许设识误请读败转过连选采错长间项验");
    // These terms contain none of the characters above, so the character search alone would let
    // them pass.
    static const QStringList terms{
        QStringLiteral("串口"), QStringLiteral("端口"), QStringLiteral("配置"), QStringLiteral("文件"),
        QStringLiteral("數據"), QStringLiteral("信息"), QStringLiteral("默認"), QStringLiteral("程序"),
        QStringLiteral("用戶"), QStringLiteral("校驗"), QStringLiteral("設備"), QStringLiteral("模塊"),
        QStringLiteral("自定義"), QStringLiteral("獲取"), QStringLiteral("登錄"), QStringLiteral("波特率"),
        QStringLiteral("選項卡"), QStringLiteral("標識"), QStringLiteral("幀")};
    // Hits are listed as characters in text order, then terms: "打开端口" gives "开 端口". An empty
    // result means nothing was found.
    QStringList left;
    for (const QChar c : text) {
        if (simplified.contains(c))
            left << QString(c);
    }
    for (const QString& term : terms) {
        if (text.contains(term))
            left << term;
    }
    return left.join(u' ');
}

// Counts plain spaces only, not tabs or full-width blanks. A text of nothing but spaces gives its
// whole length, an empty one 0.
int LeadingBlanks(const QString& text) {
    int n = 0;
    while (n < text.size() && text[n] == u' ')
        ++n;
    return n;
}

} // namespace

// Qt Test runs the private slots as test functions, once per row where a matching _data slot
// exists. What the cases share is the application's set of installed translators, which cleanup()
// empties after each run.
class TstTranslations : public QObject {
    Q_OBJECT
private slots:
    void everyTextHasAFinishedTranslation_data();
    void everyTextHasAFinishedTranslation();
    void translationIsBuiltIn();
    void languageRule_data();
    void languageRule();
    void qtOwnTextsFollowTheChoice_data();
    void qtOwnTextsFollowTheChoice();
    void cleanup();
};

void TstTranslations::everyTextHasAFinishedTranslation_data() {
    QTest::addColumn<QString>("committed");
    // TOLVAR_TS holds the paths joined by "|". Each file becomes a row named after it, so a
    // failure tells which language it concerns.
    for (const QString& ts : QStringLiteral(TOLVAR_TS).split(u'|'))
        QTest::newRow(qPrintable(QFileInfo(ts).fileName())) << ts;
}

// Lets lupdate merge the current source texts into a temporary copy, then checks each live message
// of that copy. The committed file is only read.
void TstTranslations::everyTextHasAFinishedTranslation() {
    QFETCH(QString, committed);
    // tolvar_<language>.ts
    const QString language = QFileInfo(committed).completeBaseName().section(u'_', 1);
    const bool traditional = language == u"zh_TW";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QFileInfo(committed).fileName());
    QVERIFY(QFile::copy(committed, ts));
    QProcess lupdate;
    // Relative folders in the argument list resolve against the source tree, wherever the test
    // itself is started.
    lupdate.setWorkingDirectory(QStringLiteral(TOLVAR_SOURCE_DIR));
    // Error output joins the normal output, so the log shown on a failure holds both.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList options = QStringLiteral(TOLVAR_LUPDATE_OPTIONS).split(u'|');
    const QStringList dirs = QStringLiteral(TOLVAR_TR_DIRS).split(u'|');
    lupdate.start(QStringLiteral(TOLVAR_LUPDATE),
                  options + QStringList{QStringLiteral("-target-language"), language} + dirs +
                      QStringList{QStringLiteral("-ts"), ts});
    // Allows two minutes; it also returns false if lupdate could not be started.
    QVERIFY(lupdate.waitForFinished(120000));
    const QString log = QString::fromLocal8Bit(lupdate.readAll());
    // The exit status is tested first because an exit code means nothing after a crash.
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0, qPrintable(log));

    QString error;
    const QList<TsMessage> messages = ReadTs(ts, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList faults;
    int live = 0;
    for (const TsMessage& m : messages) {
        // Entries whose source text is no longer in the code need no translation and must not
        // count as live.
        if (m.type == u"vanished" || m.type == u"obsolete")
            continue;
        ++live;
        const QString where = m.context + QStringLiteral(": \"") + m.source + QStringLiteral("\": ");
        // The chain reports at most one fault per message, the first that applies; the later
        // comparisons would be noise for a missing translation.
        if (m.type == u"unfinished" || m.translation.isEmpty())
            faults << where + QStringLiteral("no finished translation");
        else if (Placeholders(m.translation) != Placeholders(m.source))
            faults << where + QStringLiteral("placeholders differ");
        else if (Mnemonics(m.translation) != Mnemonics(m.source))
            faults << where + QStringLiteral("mnemonics differ");
        else if (LeadingBlanks(m.translation) != LeadingBlanks(m.source))
            faults << where + QStringLiteral("leading blanks differ");
        // A sentence may gain a blank before the next one; a padded tab title keeps its padding.
        else if (const int trailing = LeadingBlanks(Reversed(m.source));
                 trailing > 0 && LeadingBlanks(Reversed(m.translation)) != trailing)
            faults << where + QStringLiteral("trailing blanks differ");
        else if (traditional && !MainlandLeft(m.translation).isEmpty())
            faults << where + QStringLiteral("Simplified or mainland wording left: ") + MainlandLeft(m.translation);
    }
    // Faults are gathered over the whole file before failing, so one run lists everything left to
    // translate.
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("run `scripts/dev.sh lupdate`, then translate:\n") +
                                          faults.join(u'\n')));
    // lupdate found the window's texts at all (a wrong folder would find none).
    QVERIFY2(live > 50, qPrintable(log));
}

// Loads the compiled catalogues from the program's resources and asks them directly, without
// installing them. A lookup needs the exact context and source text; a miss returns an empty
// string, which fails the comparison.
void TstTranslations::translationIsBuiltIn() {
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/tolvar_en.qm")));
    QCOMPARE(english.translate("CtolvarDlg", "串口CAN总线配置工具"),
             QStringLiteral("Serial CAN-Bus Configuration Tool"));
    QCOMPARE(english.translate("Choices", "2个停止位"), QStringLiteral("2 stop bits"));
    QTranslator traditional;
    QVERIFY(traditional.load(QStringLiteral(":/i18n/tolvar_zh_TW.qm")));
    QCOMPARE(traditional.translate("CtolvarDlg", "串口CAN总线配置工具"), QStringLiteral("串列埠CAN匯流排設定工具"));
    // The three blanks on either side are part of the key and must survive in the translation.
    QCOMPARE(traditional.translate("CtolvarDlg", "   串口参数   "), QStringLiteral("   串列埠參數   "));
    // Its banner is there too.
    QVERIFY(QFile::exists(
        traditional.translate("CtolvarDlg", ":/banner.png", "resource path of the banner in this language")));
}

// Each row gives a preference list, the language expected from it and the locale name that goes
// with the choice.
void TstTranslations::languageRule_data() {
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<UiLanguage>("language");
    QTest::addColumn<QString>("locale");
    const UiLanguage simplified = UiLanguage::Chinese;
    const UiLanguage traditional = UiLanguage::TraditionalChinese;
    const UiLanguage english = UiLanguage::English;
    // As QLocale::system().uiLanguages() gives them for LANG, or for LANGUAGE's list.
    QTest::newRow("C") << QStringList{"C"} << simplified << "zh-CN";
    QTest::newRow("POSIX") << QStringList{"POSIX"} << simplified << "zh-CN";
    QTest::newRow("zh_CN") << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << simplified << "zh-CN";
    // The locale keeps the region the user asked for, although the texts are the same as for
    // zh-CN.
    QTest::newRow("zh_SG") << QStringList{"zh-SG", "zh-Hans-SG"} << simplified << "zh-SG";
    QTest::newRow("LANGUAGE=zh_Hans") << QStringList{"zh-Hans", "zh-Hans-CN", "zh-CN", "zh"} << simplified
                                      << "zh-Hans";
    QTest::newRow("LANGUAGE=zh") << QStringList{"zh", "zh-Hans-CN", "zh-CN"} << simplified << "zh";
    QTest::newRow("zh_TW") << QStringList{"zh-TW", "zh-Hant-TW"} << traditional << "zh-TW";
    QTest::newRow("zh_HK") << QStringList{"zh-HK", "zh-Hant-HK"} << traditional << "zh-HK";
    QTest::newRow("zh_MO") << QStringList{"zh-MO", "zh-Hant-MO"} << traditional << "zh-MO";
    QTest::newRow("LANGUAGE=zh_Hant") << QStringList{"zh-Hant", "zh-Hant-TW", "zh-TW"} << traditional
                                      << "zh-Hant";
    QTest::newRow("LANGUAGE=zh_Hant_HK") << QStringList{"zh-Hant-HK", "zh-HK"} << traditional << "zh-Hant-HK";
    // The script outweighs the region.
    QTest::newRow("zh-Hans-HK") << QStringList{"zh-Hans-HK"} << simplified << "zh-Hans-HK";
    // An unprocessed environment value is accepted too: the encoding is dropped and the underscore
    // becomes a hyphen.
    QTest::newRow("zh_CN.UTF-8 as written") << QStringList{"zh_CN.UTF-8"} << simplified << "zh-CN";
    QTest::newRow("zh_TW.Big5 as written") << QStringList{"zh_TW.Big5"} << traditional << "zh-TW";
    QTest::newRow("en_US") << QStringList{"en-US", "en-Latn-US", "en"} << english << "en-US";
    // With no supported language in the list the window falls back to English, and the locale is
    // then plain "en", not the German one.
    QTest::newRow("de_DE") << QStringList{"de-DE", "de-Latn-DE", "de"} << english << "en";
    QTest::newRow("ja") << QStringList{"ja-JP", "ja"} << english << "en";
    QTest::newRow("LANGUAGE=en over LANG=zh_TW") << QStringList{"en", "en-Latn-US", "en-US"} << english << "en";
    QTest::newRow("LANGUAGE=de:zh_TW: the first we speak")
        << QStringList{"de", "de-Latn-DE", "de-DE", "zh-TW", "zh-Hant-TW"} << traditional << "zh-TW";
    // French is passed over, and the locale comes from the entry that matched, hence "en-GB".
    QTest::newRow("LANGUAGE=fr:en_GB") << QStringList{"fr", "en-GB"} << english << "en-GB";
}

void TstTranslations::languageRule() {
    QFETCH(QStringList, uiLanguages);
    QFETCH(UiLanguage, language);
    QFETCH(QString, locale);
    const LanguageChoice choice = ChooseLanguage(uiLanguages);
    QCOMPARE(choice.language, language);
    QCOMPARE(choice.locale, locale);
}

void TstTranslations::qtOwnTextsFollowTheChoice_data() {
    QTest::addColumn<QString>("uiLanguage");
    QTest::addColumn<QString>("qtCatalogue");
    QTest::addColumn<QString>("title"); // the window's title in that language
    QTest::newRow("C") << "C" << "qtbase_zh_CN" << "串口CAN总线配置工具";
    // There is no qtbase_zh_HK: Hong Kong gets Taiwan's.
    QTest::newRow("zh_HK") << "zh-HK" << "qtbase_zh_TW" << "串列埠CAN匯流排設定工具";
}

// Qt's message box buttons speak the window's language where the system has Qt's translations.
void TstTranslations::qtOwnTextsFollowTheChoice() {
    QFETCH(QString, uiLanguage);
    QFETCH(QString, qtCatalogue);
    QFETCH(QString, title);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The catalogues belong to the system's Qt installation, so a machine without them skips the
    // row instead of failing it.
    if (!QFile::exists(dir + u'/' + qtCatalogue + QStringLiteral(".qm")))
        QSKIP("Qt's translations are not installed (qt6-translations-l10n)");
    QTranslator expected;
    // Loaded but never installed: it serves only as the reference for what the application should
    // answer.
    QVERIFY(expected.load(qtCatalogue, dir));
    const char* context = "QMessageBox";
    const char* source = "Show Details...";
    // Makes sure the reference has this text, or the comparison below would have nothing to
    // compare with.
    QVERIFY(!expected.translate(context, source).isEmpty());
    // Before the installation the source text comes back unchanged. This relies on cleanup()
    // having removed the previous row's translators.
    QCOMPARE(QCoreApplication::translate(context, source), QString::fromLatin1(source));
    InstallTranslators(*QCoreApplication::instance(), {uiLanguage});
    QCOMPARE(QCoreApplication::translate(context, source), expected.translate(context, source));
    QCOMPARE(QCoreApplication::translate("CtolvarDlg", "串口CAN总线配置工具"), title);
}

// Each case starts without translators.
void TstTranslations::cleanup() {
    // findChildren returns a list of its own, so deleting children does not disturb the loop.
    // Translators that are local to a test have no parent and are not found here.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Runs on a QCoreApplication, so no display is needed; that is why the message box text is looked
// up by context and source instead of being read from a real box.
QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
