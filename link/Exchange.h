// What an exchange with a module comes to, and the checks of its reply, free of any window or wording.
// The engine that runs exchanges is ExchangeLoop.h.
#pragma once

#include "Frame.h"
#include "SerialCom.h"

// What an exchange with one module came to, by cause: exactly what the engine can tell. What a
// caller finds above the link (a write answered with another configuration)
// is the caller's. The window and the command line each say every cause in their own words.
enum class Cause {
    Ok,
    OpenFailed, // the port did not open; Outcome::why says why (no device, busy, no permission...)
    SendFailed, // the frame did not go out in full
    NoReply,    // nothing came back within the window
    ShortReply, // some bytes came, not all 43
    BadMagic,   // the reply does not start with TOSKEV
    BadCrc,     // the reply's checksum is wrong
    Cancelled,  // the run's cancel stopped the wait
    TooSlow,    // the exchange's overall deadline came first (only when it has one)
};

struct Outcome {
    Cause cause = Cause::NoReply;
    OpenFailure why;     // the reason when cause is OpenFailed
    bool sent = false;   // the request or write frame went out in full
    int received = 0;    // reply bytes that came
    ConfigFrame reply{}; // the reply; checked when cause is Ok
};

inline constexpr int kReadWindowSeconds = 3;
inline constexpr int kWriteWindowSeconds = 5;

// The checks alone, on `received` bytes of `reply`; Ok when all pass.
Cause CheckReply(int received, const BYTE* reply);
// The same for a wait that a cancel may have cut short: then an incomplete reply is Cancelled.
Cause CheckReply(int received, const BYTE* reply, bool cancelled);

