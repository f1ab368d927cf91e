// Saving and opening profile files where other users may have been first. The window and
// tolvarctl save through here alone.
//
// Saving makes "saved" true when it is said: the data goes to a temporary file in the target's
// folder, every write is checked, then fsync, close and rename. A failure leaves the previous
// file as it was and says why.
//
// In a world-writable sticky folder (/tmp) no link is followed and no file replaced that another
// user owns, whatever fs.protected_symlinks and fs.protected_regular say: those are what an
// attacker plants for a program run as root. A FIFO there is refused unless it is our own
// standard input or output, since anyone may plant one.
//
// Paths are the bytes the user gave: a name that is not UTF-8 travels as NativeName() made it.
#pragma once

#include "AtomicSave.h" // CheckTarget, Save, SaveRegular
#include "FileNames.h"  // NativeName, FromNativeName, Printable
#include "OpenToRead.h" // OpenForReading
