// tolvar --station: the station window that runs with the command line's options.
#pragma once

#include "StationRequest.h"

#include <QStringList>

// Runs the station window for the command line; the program's exit status.
int RunStationWindow(const QStringList& arguments);
