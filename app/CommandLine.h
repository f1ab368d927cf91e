// The command line of tolvar: help, version, device paths for the port list and profiles to open.
#pragma once

#include <QString>
#include <QStringList>

enum class StartAction { Run, Help, Version };

struct StartOptions {
    StartAction action = StartAction::Run;
    QStringList ports;    // existing device paths that are not regular files, in the order given
    QStringList profiles; // regular files: profiles to open at start, in the order given
    QStringList problems; // one English line per argument that was skipped
};

// `arguments` starts with the program name, as QCoreApplication::arguments() does. Qt's own options
// (-platform, -style, ...) are only known to QApplication, which takes them out first; before that,
// they land in `problems` and the caller must look at `action` alone.
StartOptions ParseStartArguments(const QStringList& arguments);

// Usage text for --help. Needs a QCoreApplication for the program name.
QString StartHelpText();

// "tolvar " and TOLVAR_VERSION, for --version.
QString StartVersionText();
