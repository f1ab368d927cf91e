// Page geometry is drawn in dialog units; one unit is 1.5 px at the 12 px dialog font.
#pragma once

#include <QRect>

#include <cmath>

inline int Du(double units) {
    return static_cast<int>(std::lround(units * 1.5));
}

inline QRect DuRect(double x, double y, double w, double h) {
    return QRect(Du(x), Du(y), Du(w), Du(h));
}

// A closed drop-down list is one text line plus its frame, whatever its template height.
inline constexpr int kComboHeight = 20;

inline QRect DuCombo(double x, double y, double w) {
    return QRect(Du(x), Du(y), Du(w), kComboHeight);
}
