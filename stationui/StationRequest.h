// tolvar --station's command line: the options of tolvarctl station, read by the same parser, and
// the station's set-up they make.
#pragma once

#include "Station.h"

#include <QStringList>

#include <optional>

// True when the command line asks for the station window.
bool IsStationCommand(const QStringList& arguments);

// What the command line asks of the station. `problem` is set when it cannot be read;
// `complete` when the profile, the record and a port (or --adapters) are all given, so the
// station runs at once.
struct StationRequest {
    QString problem;
    bool help = false;
    QString helpText;
    bool complete = false;
    QString profilePath;
    QStringList ports;
    QStringList assign;
    QString logFile;
    QString stateFile;
    bool adapters = false;
    bool labels = false;
    qint64 probeIntervalMs = 500;
};
// `arguments` starts with the program name and holds --station.
StationRequest ParseStationRequest(const QStringList& arguments);

// The station's set-up for a request, checked as tolvarctl station checks it before anything is
// opened. nullopt with `why` set, and `profileErrors` listing what is wrong in the profile.
std::optional<station::Setup> BuildStationSetup(const StationRequest& request, QString& why,
                                                QStringList& profileErrors);
