// How tolvarctl answers SIGINT, SIGTERM and SIGHUP, caught as in Ending.h: every wait watches
// ending::WakeFd(), the run ends its own way, and the program exits with the signal's status.
#pragma once

#include "Ending.h"

#include <QByteArray>
#include <QtGlobal>

namespace ending {

// The exit status for the signal that came: 128 + its number (SIGINT 130, SIGTERM 143,
// SIGHUP 129); 130 when none came but the run was cut short anyway.
int ExitStatus();

enum class Input {
    Complete, // end of input reached
    Signalled,
    TooLarge, // more than maxBytes
    Failed,   // errno says why
};

// Reads `fd` to its end, but returns at once when a signal is handled, and never spins: the wait
// sleeps in poll on the descriptor and WakeFd(). Works on pipes, terminals and files.
Input ReadAll(int fd, qint64 maxBytes, QByteArray& data, int& error);

} // namespace ending
