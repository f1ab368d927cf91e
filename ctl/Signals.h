// How tolvarctl answers SIGINT, SIGTERM and SIGHUP, caught as in Ending.h: every wait watches
// ending::Asked().WakeFd(), the run ends its own way, and the program exits with the signal's status.
#pragma once

#include "Ending.h"

#include <QString>

namespace ending {

// The exit status for the signal that came: 128 + its number (SIGINT 130, SIGTERM 143,
// SIGHUP 129); 130 when none came but the run was cut short anyway.
int ExitStatus();

// True when SIGINT reached the program ignored, as it does a job a script starts with `&`: Ctrl+C
// and kill -INT then rightly do nothing, which surprises whoever tries them.
bool InterruptIgnored();
// If so, the line that says it, with how to end `what` instead (SIGTERM); else empty.
QString InterruptIgnoredNotice(const QString& what);
// For a progress line: "Ctrl+C ends", or "SIGTERM ends" when SIGINT is ignored.
QString HowItEnds();

} // namespace ending
