// tolvarctl's command line, parsed once into plain values; the commands never see argv.
#pragma once

#include "PortOutcome.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

enum class CommandId { Ports, Read, Write, Verify, Find, Show, Btr, Station };

enum class ColorMode { Auto, Always, Never };

struct CtlOptions {
    CommandId command = CommandId::Ports;
    QString commandName;
    QStringList positional;
    bool json = false;
    bool dryRun = false;
    bool verify = false; // write: read each module back at once and compare
    bool watch = false;  // ports: follow the ports as they come and go
    bool quiet = false;
    ColorMode color = ColorMode::Auto;
    QString output; // read -o; "-" is standard output
    // read, write, verify, find --timeout: each exchange's overall deadline.
    std::int64_t deadlineMs = kExchangeDeadlineMs;
    // btr --bitrate and its companions; the bit rate in bit/s.
    std::optional<std::uint32_t> bitRate;
    std::optional<double> samplePoint;
    std::optional<int> sjw;
    // station: probe timing, where new modules come from, numbering, and its two files.
    std::int64_t probeIntervalMs = 500;
    bool adapters = false;
    bool labels = false; // station: each module waits for its label on standard input
    QStringList assign; // KEY=START[:STEP], in the order given
    QString stateFile;
    QString logFile;
    std::int64_t stopAfter = 0; // --count: modules before the station ends; 0 never
};

enum class CommandLineAction { Run, Help, Version, Usage };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Usage;
    CtlOptions options;
    QString text;        // Help: the text to print; Usage: what is wrong
    QString commandName; // Usage: the command to point --help at, when there is one
};

// `arguments` without the program name.
CommandLine ParseCommandLine(const QStringList& arguments);

QString VersionText();
