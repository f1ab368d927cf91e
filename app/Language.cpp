/*
 * Chooses the interface language from the user's list, names the matching font and loads the
 * translators. InstallTranslators calls ChooseLanguage itself and returns the choice, whose
 * language WindowFont accepts. The source texts are Simplified Chinese, so that choice loads Qt's
 * catalogue alone.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// "zh-Hant", "zh-TW", "zh-Hant-HK": the subtags after the language.
bool WrittenTraditional(const QStringList& subtags) {
    // A script outranks a region, hence two passes: "zh-Hans-HK" stops at Hans and gives false
    // before HK is considered.
    for (const QString& tag : subtags) {
        if (tag.size() == 4) // a script
            return tag.compare(u"Hant", Qt::CaseInsensitive) == 0;
    }
    for (const QString& tag : subtags) {
        if (tag.size() == 2) { // a region
            const QString region = tag.toUpper();
            return region == u"TW" || region == u"HK" || region == u"MO";
        }
    }
    return false;
}

// The application owns an installed translator; one that fails to load is deleted at once. A
// missing Qt catalogue is no error: Qt's own texts then stay untranslated.
bool Install(QCoreApplication& app, const QString& file, const QString& directory = {}) {
    auto* translator = new QTranslator(&app);
    if (translator->load(file, directory))
        return QCoreApplication::installTranslator(translator);
    delete translator;
    return false;
}

} // namespace

LanguageChoice ChooseLanguage(const QStringList& uiLanguages) {
    for (const QString& entry : uiLanguages) {
        // "zh_TW.UTF-8", "zh_TW.Big5" and "zh-TW" alike.
        const QString name = entry.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'_', u'-');
        // split() yields at least one element even for an empty entry, so takeFirst() has
        // something to take. "zh_TW.UTF-8" leaves "zh" as the language and {"TW"} as subtags.
        QStringList subtags = name.split(u'-');
        const QString language = subtags.takeFirst().toLower();
        if (language == u"zh")
            return {WrittenTraditional(subtags) ? UiLanguage::TraditionalChinese : UiLanguage::Chinese, name};
        if (language == u"c" || language == u"posix")
            return {UiLanguage::Chinese, QStringLiteral("zh-CN")};
        if (language == u"en")
            return {UiLanguage::English, name};
    }
    // Unknown languages are skipped, not decisive: {"fr-FR", "zh-TW"} gives Traditional Chinese,
    // {"fr-FR"} alone ends here.
    return {UiLanguage::English, QStringLiteral("en")};
}

QFont WindowFont(UiLanguage language) {
    QFont font(language == UiLanguage::TraditionalChinese ? QStringLiteral("Noto Sans CJK TC")
                                                          : QStringLiteral("Noto Sans CJK SC"));
    // Pixels, not points, so the size does not vary with the screen's logical DPI.
    font.setPixelSize(12);
    return font;
}

LanguageChoice InstallTranslators(QCoreApplication& app, const QStringList& uiLanguages) {
    const LanguageChoice choice = ChooseLanguage(uiLanguages);
    // Qt's own catalogue by the written form, not the region: there is no qtbase_zh_HK.
    const QString qt = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Qt searches the translator installed last first, so ours goes after Qt's and takes
    // precedence.
    switch (choice.language) {
    case UiLanguage::Chinese:
        Install(app, QStringLiteral("qtbase_zh_CN"), qt);
        break;
    case UiLanguage::TraditionalChinese:
        Install(app, QStringLiteral("qtbase_zh_TW"), qt);
        // Built in, so it cannot be missing.
        Install(app, QStringLiteral(":/i18n/tolvar_zh_TW.qm"));
        break;
    case UiLanguage::English:
        Install(app, QStringLiteral("qtbase_en"), qt);
        Install(app, QStringLiteral(":/i18n/tolvar_en.qm"));
        break;
    }
    return choice;
}
