/*
 * Turns the caught signal into an exit status and words how the run can be ended; both texts ask
 * for SIGINT's disposition afresh on each call.
 */
#include "Signals.h"

#include <csignal>

#include <unistd.h>

namespace ending {

int ExitStatus() {
    const int number = Signal();
    return 128 + (number != 0 ? number : SIGINT);
}

bool InterruptIgnored() {
    // With a null new action sigaction only reports the disposition and changes nothing.
    struct sigaction current {};
    return ::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

QString InterruptIgnoredNotice(const QString& what) {
    if (!InterruptIgnored())
        return {};
    return QStringLiteral("tolvarctl: SIGINT reaches %1 ignored (as it does a job started with & from a "
                          "script), so Ctrl+C and kill -INT do not end it; end it with SIGTERM: kill %2")
        .arg(what)
        .arg(::getpid());
}

QString HowItEnds() {
    return InterruptIgnored() ? QStringLiteral("SIGTERM ends") : QStringLiteral("Ctrl+C ends");
}

} // namespace ending
