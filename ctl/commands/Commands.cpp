/*
 * Hands the parsed options to the function of the chosen command and returns its exit status;
 * `stop` goes only to the commands that take it.
 */
#include "Commands.h"

int RunCommand(const CtlOptions& options, const Cancel& stop) {
    switch (options.command) {
    case CommandId::Ports:
        return RunPorts(options);
    case CommandId::Read:
        return RunRead(options, stop);
    case CommandId::Write:
        return RunWrite(options, stop);
    case CommandId::Verify:
        return RunVerify(options, stop);
    case CommandId::Find:
        return RunFind(options, stop);
    case CommandId::Show:
        return RunShow(options);
    case CommandId::Btr:
        return RunBtr(options);
    case CommandId::Station:
        return RunStation(options, stop);
    }
    // Reached only when the command matches no case above.
    return kUsage;
}
