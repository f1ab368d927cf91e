/*
 * Picks the window's language from the user's list and installs the translators for it. Qt's own
 * texts are loaded by the locale found, the program's only for English, since its source texts are
 * already Chinese.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

LanguageChoice ChooseLanguage(const QStringList& uiLanguages) {
    for (const QString& entry : uiLanguages) {
        // "zh_CN.UTF-8" and "zh-CN" alike.
        const QString name = entry.section(u'.', 0, 0).section(u'@', 0, 0).replace(u'_', u'-');
        // Only the part before the first dash decides: "zh_TW.UTF-8" is "zh-TW" by now and gives
        // "zh". With "fr-FR", "en-GB" the first entry is passed over and the second gives English.
        const QString language = name.section(u'-', 0, 0).toLower();
        if (language == u"zh")
            return {UiLanguage::Chinese, name};
        if (language == u"c" || language == u"posix")
            return {UiLanguage::Chinese, QStringLiteral("zh-CN")};
        if (language == u"en")
            return {UiLanguage::English, name};
    }
    return {UiLanguage::English, QStringLiteral("en")};
}

LanguageChoice InstallTranslators(QCoreApplication& app, const QStringList& uiLanguages) {
    const LanguageChoice choice = ChooseLanguage(uiLanguages);
    const QLocale locale(choice.locale);
    // installTranslator() takes no ownership, so the parent `app` keeps the translator alive after
    // this returns.
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    if (choice.language == UiLanguage::English) {
        auto* ours = new QTranslator(&app);
        // Built in, so it cannot be missing.
        if (ours->load(QStringLiteral(":/i18n/tolvar_en.qm")))
            QCoreApplication::installTranslator(ours);
        else
            delete ours;
    }
    return choice;
}
