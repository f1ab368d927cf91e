#pragma once
// How long an exchange took, kept in microseconds so that a quick one is never "0 s".

#include <QString>

// For people: "5.01 s", "0.15 s", and under 0.01 s three significant digits ("0.000412 s").
QString Seconds(qint64 us);
// For JSON: seconds as a number, to the microsecond.
double JsonSeconds(qint64 us);
