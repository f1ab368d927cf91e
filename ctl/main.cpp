// tolvarctl: read, save, write and verify converter modules from the command line, many at once.
#include "Commands.h"
#include "CtlVersion.h"
#include "Options.h"
#include "Output.h"

#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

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

    // No SA_RESTART: the flag alone stops the workers, which poll it while they wait.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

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
    return RunCommand(line.options, g_interrupted);
}
