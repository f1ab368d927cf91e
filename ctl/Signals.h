// How tolvarctl answers SIGINT, SIGTERM and SIGHUP, caught as in Ending.h: every wait watches
// ending::Asked().WakeFd(), the run ends its own way, and the program exits with the signal's status.
#pragma once

#include "Ending.h"

namespace ending {

// The exit status for the signal that came: 128 + its number (SIGINT 130, SIGTERM 143,
// SIGHUP 129); 130 when none came but the run was cut short anyway.
int ExitStatus();

} // namespace ending
