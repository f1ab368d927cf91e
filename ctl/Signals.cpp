/*
 * Maps the caught signal to an exit status, SIGINT by default.
 */
#include "Signals.h"

#include <csignal>

namespace ending {

int ExitStatus() {
    const int number = Signal();
    return 128 + (number != 0 ? number : SIGINT);
}

} // namespace ending
