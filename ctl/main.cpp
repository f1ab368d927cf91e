// tolvarctl: read, save, write and verify converter modules from the command line, many at once.
#include "Commands.h"
#include "Common.h"
#include "tolvarVersion.h"
#include "Options.h"
#include "Output.h"
#include "SafeOutput.h"
#include "Signals.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvarctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVAR_VERSION));

    // SIGINT, SIGTERM and SIGHUP raise a flag that every wait watches. A second one changes
    // nothing: the run still ends its own way and says how far each port got.
    ending::Install(ending::Again::Waits);
    // A reader that went away ends the output, not the batch.
    std::signal(SIGPIPE, SIG_IGN);

    // From argv itself: arguments() turns a file name that is not UTF-8 into other bytes.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << safe::FromNativeName(QByteArray(argv[i]));
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.action) {
    case CommandLineAction::Help:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return kOk;
    case CommandLineAction::Version:
        Out(line.text);
        return kOk;
    case CommandLineAction::Usage:
        return Usage(line.text, line.commandName);
    case CommandLineAction::Run:
        break;
    }
    return RunCommand(line.options, ending::Asked());
}
