// show: a profile decoded, no module needed.
#include "Commands.h"
#include "Common.h"
#include "Signals.h"
#include "Output.h"

int RunShow(const CtlOptions& options) {
    if (options.positional.size() != 1)
        return Usage(QStringLiteral("show takes one PROFILE"), options.commandName);
    const std::optional<ModuleConfig> config = LoadProfile(options.positional[0], ProfileUse::ToShow);
    // A signal while the profile was awaited ends the run before anything is sent.
    if (ending::Asked().Raised())
        return ending::ExitStatus();
    if (!config)
        return kBadProfile;
    for (const QString& line : profile::Describe(*config))
        Out(line);
    return kOk;
}
