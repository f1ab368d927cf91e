// What a module holds when it is powered up new, before anyone wrote to it.
#pragma once

#include "ModuleConfig.h"

// The simulator starts each module (and each module plugged again) from this, so that a new module
// always differs from the write template in ways a test can see: another bit rate, another
// conversion mode, identifier 0x123.
ModuleConfig ModuleStartupConfig();
