// How both programs learn that they are asked to end (SIGINT, SIGTERM, SIGHUP): the handler raises
// the program's one Cancel, and every wait of the program sleeps on its descriptor,
// so the normal path runs to its end and closes every port. What ending means is each program's
// own: the window closes, tolvarctl prints what it got done and exits with the signal's status.
#pragma once

#include "Cancel.h"

namespace ending {

// What a second signal does while the first is still being answered.
enum class Again {
    Waits, // nothing more: the first one's path runs to its end
    Ends,  // gives every port back at once and ends the program by that signal
};

// Installs the handlers once; later calls do nothing. A signal the program was started with
// ignored (as `nohup` does with SIGHUP) stays ignored; one it was started with blocked is
// unblocked, so a signal that came meanwhile arrives now.
void Install(Again again);

// Raised by the first handled signal.
const Cancel& Asked();
// The number of the first signal handled; 0 while none came.
int Signal();

} // namespace ending
