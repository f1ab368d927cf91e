// show: a profile decoded, no module needed.
#include "Commands.h"
#include "Common.h"
#include "Output.h"

int RunShow(const CtlOptions& options) {
    if (options.positional.size() != 1)
        return Usage(QStringLiteral("show takes one PROFILE"), options.commandName);
    const std::optional<ModuleConfig> config = LoadProfile(options.positional[0], ProfileUse::ToShow);
    if (!config)
        return kBadProfile;
    for (const QString& line : DescribeLines(*config))
        Out(line);
    return kOk;
}
