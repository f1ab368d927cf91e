// Shared by the widget fuzz targets: one offscreen application, and hex text checks.
#pragma once

#include "FuzzCheck.h"

#include <QApplication>
#include <QString>

namespace fuzz {

// Widgets need an application; made once, kept for the whole run.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "tolvar-fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Spelled out here, not taken from the rules under test.
inline bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

// Text that a field shows after a program write: hex digits and single spaces, no space at
// either end, and nothing past its limit.
inline bool IsCleanHexText(const QString& text, int limit) {
    if (text.size() > limit || text.startsWith(u' ') || text.endsWith(u' ') || text.contains(u"  "))
        return false;
    for (const QChar c : text) {
        if (!IsHexDigit(c) && c != u' ')
            return false;
    }
    return true;
}

} // namespace fuzz
