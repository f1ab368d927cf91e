// The window's language: its own Simplified Chinese, Traditional Chinese, or English for everyone
// else.
#pragma once

#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

enum class UiLanguage {
    Chinese,            // the untranslated texts, Simplified
    TraditionalChinese, // tolvar_zh_TW, in Taiwan's wording
    English,
};

struct LanguageChoice {
    UiLanguage language = UiLanguage::Chinese;
    // The entry of the user's list that decided it ("zh-TW", "en-GB").
    QString locale;
};

// Walks the user's languages in order of preference and takes the first we speak:
// - "zh" written in Traditional characters (script Hant, or a region TW, HK or MO) gives
//   Traditional Chinese; any other "zh" (Hans, CN, SG, plain "zh") gives the Simplified source;
// - "C"/"POSIX" gives the Simplified source too: a program shows its untranslated texts there;
// - any "en" gives English.
// A list with none of them gives English.
LanguageChoice ChooseLanguage(const QStringList& uiLanguages);

// The window's font in `language`: the 12 px CJK dialog font its layout is drawn for, in the
// glyph forms its readers expect (Taiwan's for Traditional Chinese).
QFont WindowFont(UiLanguage language);

// Installs, on `app`, the translators for the language `uiLanguages` asks for: ours, built into the
// program, and Qt's own (qtbase_*.qm) where the system has them, so Qt's dialog buttons agree.
// Call once, before any window text is made. Returns the choice.
LanguageChoice InstallTranslators(QCoreApplication& app,
                                  const QStringList& uiLanguages = QLocale::system().uiLanguages());
