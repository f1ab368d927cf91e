// Shared by the fuzz targets: one offscreen application, and checks that abort on violation
// (libFuzzer keeps the input that did it; the corpus replay fails the test).
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const QString& detail, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, what, qPrintable(detail));
    std::abort();
}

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

inline QString Hex(const void* data, std::size_t size) {
    return QString::fromLatin1(
        QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)).toHex(' '));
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

#define FUZZ_CHECK(cond, detail)                                                                             \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::Fail(#cond, (detail), __FILE__, __LINE__);                                               \
    } while (false)
