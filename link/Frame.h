// Frame layouts shared with the converter module: read request, write frame and reply.
#pragma once

#include <array>
#include <cstdint>

using BYTE = std::uint8_t;

namespace frame {

inline constexpr int kRequestSize = 11; // read request
inline constexpr int kWriteSize = 38;   // write frame as sent
inline constexpr int kReplySize = 43;   // reply, and the size of every ConfigFrame buffer
inline constexpr int kMagicSize = 6;
inline constexpr int kHeadSize = 9; // magic, two fixed bytes and the operation
inline constexpr std::array<BYTE, kMagicSize> kMagic{'T', 'O', 'S', 'K', 'E', 'V'};

// Head bytes of every frame the tool sends.
inline constexpr BYTE kHead6 = 0x11;
inline constexpr BYTE kOpRead = 0x01;
inline constexpr BYTE kOpWrite = 0x00;
inline constexpr BYTE kHead8 = 0x10;

// Where the parts of a frame sit (offsets from the first magic letter). The payload in between
// is opaque here: which byte means what is the model's business.
enum Offset : int {
    kMagicAt = 0,
    kHead6At = 6,
    kOpByte = 7,
    kHead8At = 8,
    kPayloadFirst = 9,
    kPayloadLast = 35,
    kWriteCrcLow = 36,
    kReplyExtra = 36, // 36..40: module data the tool ignores
    kReplyCrcLow = 41,
};

inline constexpr int kPayloadSize = kPayloadLast - kPayloadFirst + 1; // 27

} // namespace frame

// One 43-byte buffer: a reply (or, in its first 38 bytes, a write frame).
using ConfigFrame = std::array<BYTE, frame::kReplySize>;
// The 38 bytes of a write frame as sent: head, payload, checksum.
using WriteFrame = std::array<BYTE, frame::kWriteSize>;
// The 27 bytes of configuration a write frame and a reply carry, as the link sees them.
using Payload = std::array<BYTE, frame::kPayloadSize>;

// Writes the nine head bytes of a frame the tool sends: magic, fixed bytes and operation.
void WriteHead(BYTE* frame, BYTE op);

// Bytes 9..35 of a write frame or a reply.
Payload PayloadOf(const BYTE* frame);

// The 38 bytes to send for a write: head, `payload`, checksum.
WriteFrame WriteFrameFor(const Payload& payload);

// The fixed read request, checksum included.
extern const std::array<BYTE, frame::kRequestSize> ReadRequest;

// CRC-16/MODBUS. False (result untouched) for null data; count <= 0 gives 0xFFFF.
bool CalcCrc16(std::uint16_t& result, const BYTE* data, int count);

// Bytes 1..5 equal "OSKEV"; byte 0 is the caller's business.
bool MatchMagicTail(const BYTE* frame);

// All six magic letters in place.
bool MatchMagic(const BYTE* frame);

// Places the CRC over data[0..count-1] at data[count] (low) and data[count+1] (high).
void PlaceCrc(BYTE* data, int count);

// True when data[count] and data[count+1] hold the CRC of data[0..count-1], low byte first.
bool CrcMatches(const BYTE* data, int count);
