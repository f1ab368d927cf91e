// tolvarctl's commands: each takes the parsed options and returns the exit status.
#pragma once

#include "Cancel.h"
#include "Options.h"

// Exit statuses, documented in the man page and the user guide.
enum Exit : int {
    kOk = 0,
    kPortFailed = 1,
    kUsage = 2,
    kBadProfile = 3,
    kDiffers = 4,
    kInterrupted = 130,
};

// `stop` is set when the user interrupts; batches poll it while they wait.
int RunCommand(const CtlOptions& options, const Cancel& stop);

int RunPorts(const CtlOptions& options);
int RunRead(const CtlOptions& options, const Cancel& stop);
int RunWrite(const CtlOptions& options, const Cancel& stop);
int RunVerify(const CtlOptions& options, const Cancel& stop);
int RunFind(const CtlOptions& options, const Cancel& stop);
int RunShow(const CtlOptions& options);
int RunBtr(const CtlOptions& options);
int RunStation(const CtlOptions& options, const Cancel& stop);
