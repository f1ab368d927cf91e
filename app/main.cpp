// tolvar: reads and writes the configuration of a CAN-bus to serial converter module.
#include "CommandLine.h"
#include "PortList.h"
#include "QuitSignals.h"
#include "tolvarApp.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Help and version must work without a display, so they are answered before any window system
    // is touched.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const StartAction action = ParseStartArguments(arguments).action;
    if (action != StartAction::Run) {
        QCoreApplication core(argc, argv);
        const QString text = action == StartAction::Help ? StartHelpText() : StartVersionText() + u'\n';
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    // The port list is ready by the time the window asks for it.
    PrefetchSerialPorts();
    CtolvarApp app(argc, argv);
    InstallQuitSignals();
    app.InitInstance();
    return 0;
}
