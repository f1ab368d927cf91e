#include "Duration.h"

#include <algorithm>

QString Seconds(qint64 us) {
    // Two decimals as a rule; under 0.01 s three significant digits, down to the microsecond,
    // so a quick exchange never reads "0.00 s".
    int decimals = 2;
    if (us < 10000) {
        int digits = 1;
        for (qint64 rest = us; rest >= 10; rest /= 10)
            ++digits;
        decimals = std::min(6, 9 - digits);
    }
    return QString::number(static_cast<double>(us) / 1e6, 'f', decimals) + QStringLiteral(" s");
}

double JsonSeconds(qint64 us) {
    return static_cast<double>(us) / 1e6;
}
