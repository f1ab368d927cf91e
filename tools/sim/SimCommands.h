// What tolvar-sim is told: its command line, and the commands on its standard input. Pure: no
// pseudo-terminal, file or output here.
#pragma once

#include "SimProtocol.h"

#include <QString>
#include <QStringList>

#include <cstddef>

struct SimOptions {
    SimFaults faults;
    int modules = 1;
    bool paced = true;
    QString link;
    bool verbose = false;
    bool untilStdinCloses = false;
};

struct SimArguments {
    enum Kind {
        Run,
        Help,    // print `text` and exit 0
        Version, // print the version and exit 0
        Refused, // `text` on standard error, then exit 2
    };
    Kind kind = Run;
    SimOptions options;
    QString text;
    bool hint = false; // Refused: followed by a pointer to --help
};

// `arguments` as QCoreApplication::arguments() gives them, the program's name first.
SimArguments ParseSimArguments(const QStringList& arguments);

// One line of standard input: "unplug N", "plug N" or "config N HEX...", N counting the modules
// from 1 (left out with one module).
struct SimCommand {
    enum Verb {
        None, // an empty line
        Unplug,
        Plug,
        Config,
        Refused, // `refusal` says why
    };
    Verb verb = None;
    std::size_t index = 0; // the module, from 0
    SimPayload payload{};  // Config
    QString refusal;
};

SimCommand ParseSimCommand(const QString& line, std::size_t modules);
