// Which payload byte means what, and the page that owns it. Offsets count from the first magic
// letter, as the module's documentation numbers them; the link carries bytes 9..35 unread.
#pragma once

#include "Frame.h"

namespace payload {

enum Offset : int {
    kBaudIndex = frame::kPayloadFirst, // serial page
    kDataBits = 10,                    // template
    kStopBits = 11,                    // template
    kParity = 12,                      // serial page
    kFlowControl = 13,                 // template
    kBtr0 = 14,                        // CAN page
    kBtr1 = 15,                        // CAN page
    kFilterMode = 16,                  // CAN page
    kAcr0 = 17,                        // CAN page, ACR0..ACR3
    kAmr0 = 21,                        // CAN page, AMR0..AMR3
    kConvMode = 25,                    // conversion page
    kConvDirection = 26,               // conversion page
    kFrameGap = 27,                    // conversion page
    kIdOffset = 28,                    // conversion page
    kIdLength = 29,                    // conversion page
    kForwardFlags = 30,                // conversion page
    kFrameFormat = 31,                 // CAN page
    kTxId0 = 32,                       // CAN page, 32..35
};
static_assert(kTxId0 + 3 == frame::kPayloadLast, "the transmit identifier ends the payload");

// Where a byte sits in the link's Payload.
constexpr int Index(int offset) {
    return offset - static_cast<int>(frame::kPayloadFirst);
}

// Bit 1 and bit 0 of the forwarding-flags byte.
inline constexpr BYTE kForwardFrameInfo = 0x02;
inline constexpr BYTE kForwardCanId = 0x01;

} // namespace payload
