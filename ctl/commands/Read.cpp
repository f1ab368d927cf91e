// read: one module's configuration, decoded or as a profile.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "SafeOutput.h"
#include "Signals.h"

#include <cstdio>

int RunRead(const CtlOptions& options, const Cancel& stop) {
    if (options.positional.size() != 1)
        return Usage(QStringLiteral("read takes one PORT"), options.commandName);
    const bool toStdout = options.output == u"-";
    // Before any port is touched: a read that cannot be saved is not started.
    if (!options.output.isEmpty() && !toStdout) {
        if (const QString why = safe::CheckTarget(options.output); !why.isEmpty())
            return Usage(QStringLiteral("cannot save to %1: %2").arg(safe::Printable(options.output), why),
                         options.commandName);
    }
    Progress(options, QStringLiteral("reading %1").arg(options.positional[0]));
    const PortOutcome o = ReadPorts(options.positional, StopOf(options, stop)).constFirst();
    if (o.cause != Verdict::Ok) {
        Err(QStringLiteral("tolvarctl: %1: %2").arg(o.port, CauseText(o)));
        return o.cause == Verdict::Cancelled ? ending::ExitStatus() : kPortFailed;
    }
    const QByteArray profileText = profile::ToText(*o.module);
    if (!options.output.isEmpty() && !toStdout) {
        // "saved" only once the file is on disk; otherwise the read goes to standard output.
        if (const QString why = safe::Save(options.output, profileText); !why.isEmpty()) {
            // A signal that ended the wait for a FIFO's reader ends the run as signals do.
            if (ending::Asked().Raised())
                return ending::ExitStatus();
            Err(QStringLiteral("tolvarctl: cannot save %1: %2; the profile follows on standard output")
                    .arg(safe::Printable(options.output), why));
            std::fputs(profileText.constData(), stdout);
            return kPortFailed;
        }
        Progress(options, QStringLiteral("profile saved to %1").arg(safe::Printable(options.output)));
    }
    // "-o -": the profile is the output.
    if (options.json || toStdout) {
        std::fputs(profileText.constData(), stdout);
    } else {
        for (const QString& line : profile::Describe(*o.module))
            Out(line);
    }
    return kOk;
}
