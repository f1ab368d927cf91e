// SIGTERM, SIGINT and SIGHUP end the window the way its close box does: the event loop ends, the
// port is closed, and the program exits with status 0. The flag and the wake descriptor that the
// exchange watches are ending::Asked().
#pragma once

// Call once the application object exists. A second signal while the first is still being
// handled gives every port back at once and ends the program by that signal.
void InstallQuitSignals();
