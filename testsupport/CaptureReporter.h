// Captures message boxes instead of showing them. CaptureReporter lives beside the reporting
// interface it installs itself in, so that the two do not call each other across files.
#pragma once

#include "Reporter.h"
