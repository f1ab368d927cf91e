// SIGTERM, SIGINT and SIGHUP end the window the way its close box does: the event loop ends, the
// port is closed, and the program exits with status 0.
#pragma once

#include <atomic>

// True once one of those signals came; the exchange's cancel flag, so that a pending read ends too.
std::atomic<bool>& QuitRequested();
// Turns readable as QuitRequested() is raised and stays so: the exchange's wait sleeps on it.
// -1 before InstallQuitSignals.
int QuitWakeFd();

// Call once the application object exists. A signal the program was started with ignored (as
// `nohup` does with SIGHUP) stays ignored. A second signal while the first is still being
// handled gives every port back at once and ends the program by that signal.
void InstallQuitSignals();
