// tolvarctl: read, save, write and verify converter modules from the command line, many at once.
#include "Commands.h"
#include "CtlVersion.h"
#include "Options.h"
#include "Output.h"
#include "Signals.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int Refused(const CommandLine& line) {
    Err(QStringLiteral("tolvarctl: ") + line.text);
    Err(line.commandName.isEmpty() ? QStringLiteral("Try 'tolvarctl --help'.")
                                   : QStringLiteral("Try 'tolvarctl %1 --help'.").arg(line.commandName));
    return kUsage;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvarctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVARCTL_VERSION));

    // SIGINT, SIGTERM and SIGHUP raise a flag that every wait watches; SIGPIPE is ignored.
    ending::Install();

    const CommandLine line = ParseCommandLine(QCoreApplication::arguments().mid(1));
    switch (line.action) {
    case CommandLineAction::Help:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return kOk;
    case CommandLineAction::Version:
        Out(line.text);
        return kOk;
    case CommandLineAction::Usage:
        return Refused(line);
    case CommandLineAction::Run:
        break;
    }
    return RunCommand(line.options, ending::Flag());
}
