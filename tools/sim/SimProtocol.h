// The module's side of the protocol as pure code: find a request in the bytes taken in, and build
// the reply to it. No pseudo-terminal, thread or pacing here.
#pragma once

#include "Frame.h"

#include <QString>

#include <array>
#include <cstddef>
#include <vector>

using SimPayload = std::array<BYTE, frame::kPayloadSize>;

// Misbehaviours of the module. The defaults mean a well-behaved module.
struct SimFaults {
    bool silent = false;     // take requests in, never answer
    int cutAfter = -1;       // send only the first N bytes of each reply; -1 off
    bool wrongMagic = false; // first letter changed; the CRC matches what is sent
    bool wrongCrc = false;   // both CRC bytes wrong
    bool swapCrc = false;    // CRC high byte first
    int chunkSize = 0;       // > 0: send the reply in pieces of this many bytes...
    int chunkPauseMs = 0;    // ...with this pause between two pieces
    int extraBytes = 0;      // further bytes after the 43-byte reply
    int hangupAfter = -1;    // after N reply bytes the adapter is "pulled"; -1 off
    bool jamInput = false;   // stop reading and let nothing of the tool's in
    int replyDelayMs = 0;
    bool forgetsWrites = false; // answers a write with what was sent, but keeps what it had    // wait this long before answering: > 3000 misses the tool's window
    // Keep what the module sends while the tool has the port closed, as a real adapter's
    // driver does, so that a late reply waits for the tool's next open.
    bool keepWhileClosed = false;
};

// What the front of the input holds.
struct SimScan {
    enum Kind {
        NeedMore,  // nothing to do until more bytes arrive
        Junk,      // `count` bytes that cannot start a frame
        UnknownOp, // a head with an operation the module does not know: drop one byte
        BadCrc,    // a whole frame whose checksum fails: drop one byte
        Request,   // a valid frame of `count` bytes with operation `op`
    };
    Kind kind = NeedMore;
    std::size_t count = 0;
    BYTE op = 0;
};

// Looks at the front of `in` only; the caller drops what it is told and scans again.
SimScan ScanInput(const std::vector<BYTE>& in);

// What a module holds at power-up: the model's start-up configuration.
SimPayload SimDefaultPayload();

// The payload a write frame carries.
SimPayload WrittenPayload(const std::vector<BYTE>& request);

// The bytes the module sends for a request with operation `op`, faults applied.
std::vector<BYTE> BuildSimReply(BYTE op, const SimPayload& payload, const SimFaults& faults);

// "54 4F 53 ..." for the trace.
QString SimHex(const BYTE* data, std::size_t count);
