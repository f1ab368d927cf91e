// The window's language: its own Chinese, or English for everyone else.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

enum class UiLanguage {
    Chinese, // the untranslated texts
    English,
};

struct LanguageChoice {
    UiLanguage language = UiLanguage::Chinese;
    // The entry of the user's list that decided it ("zh-TW", "en-GB"); picks Qt's own translation.
    QString locale;
};

// Walks the user's languages in order of preference and takes the first we speak: any "zh", or
// "C"/"POSIX" (a program shows its untranslated texts there), gives Chinese; any "en" gives English.
// A list with neither gives English.
LanguageChoice ChooseLanguage(const QStringList& uiLanguages);

// Installs, on `app`, the translators for the language `uiLanguages` asks for: ours, built into the
// program, and Qt's own (qtbase_*.qm) where the system has them, so Qt's dialog buttons agree.
// Call once, before any window text is made. Returns the choice.
LanguageChoice InstallTranslators(QCoreApplication& app,
                                  const QStringList& uiLanguages = QLocale::system().uiLanguages());
