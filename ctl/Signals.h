// How tolvarctl ends on SIGINT, SIGTERM and SIGHUP: the handler only raises a flag and wakes a
// self-pipe, and every wait of the program watches one or the other, so the normal path runs to
// its end and closes every port. SIGPIPE is ignored: a reader that went away ends the output,
// not the batch.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>

namespace ending {

// Installs the handlers once; later calls do nothing.
void Install();

// Raised by the first handled signal; never lowered.
std::atomic<bool>& Flag();
// Turns readable when Flag() is raised, and stays so; -1 before Install.
int WakeFd();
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
// sleeps in poll on the descriptor and the self-pipe. Works on pipes, terminals and files.
Input ReadAll(int fd, qint64 maxBytes, QByteArray& data, int& error);

} // namespace ending
