// Checks that abort on violation (libFuzzer keeps the input that did it; the corpus replay fails
// the test). Qt Core only, for targets that need no widgets.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const QString& detail, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %s\n", file, line, what, qPrintable(detail));
    std::abort();
}

inline QString Hex(const void* data, std::size_t size) {
    return QString::fromLatin1(
        QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)).toHex(' '));
}

} // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                                                             \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::Fail(#cond, (detail), __FILE__, __LINE__);                                               \
    } while (false)
