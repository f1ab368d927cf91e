// read: one module's configuration, decoded or as a profile.
#include "Commands.h"
#include "Common.h"
#include "Output.h"

#include <QFile>

#include <cstdio>

namespace {

// False when the file could not be written; the reason is printed.
bool SaveProfile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) < 0) {
        Err(QStringLiteral("tolvarctl: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int RunRead(const CtlOptions& options, const std::atomic<bool>& stop) {
    if (options.positional.size() != 1)
        return Usage(QStringLiteral("read takes one PORT"), options.commandName);
    Progress(options, QStringLiteral("reading %1").arg(options.positional[0]));
    const PortOutcome o = ReadPorts(options.positional, &stop).constFirst();
    if (o.cause != Cause::Ok) {
        Err(QStringLiteral("tolvarctl: %1: %2").arg(o.port, CauseText(o)));
        return o.cause == Cause::Cancelled ? kInterrupted : kPortFailed;
    }
    const QByteArray profileText = profile::ToText(*o.module);
    const bool toStdout = options.output == u"-";
    if (!options.output.isEmpty() && !toStdout) {
        if (!SaveProfile(options.output, profileText))
            return kUsage;
        Progress(options, QStringLiteral("profile saved to %1").arg(options.output));
    }
    // "-o -": the profile is the output.
    if (options.json || toStdout) {
        std::fputs(profileText.constData(), stdout);
    } else {
        for (const QString& line : DescribeLines(*o.module))
            Out(line);
    }
    return kOk;
}
