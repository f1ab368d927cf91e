/*
 * Builds outgoing frames and checks incoming ones, with one checksum routine behind both. Head and
 * payload go in first and the CRC last, since it covers every byte before it. Pointers come
 * without a buffer length, so callers answer for the size.
 */
#include "Frame.h"

#include <algorithm>

bool CalcCrc16(std::uint16_t& result, const BYTE* data, int count) {
    if (data == nullptr)
        return false;
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        // Bits leave lowest first, so the polynomial 0x8005 is used bit-reversed, as 0xA001.
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = (crc & 1u) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (lsb)
                crc = static_cast<std::uint16_t>(crc ^ 0xA001u);
        }
    }
    result = crc;
    return true;
}

void PlaceCrc(BYTE* data, int count) {
    std::uint16_t crc = 0;
    CalcCrc16(crc, data, count);
    // Needs two bytes of room after the data: count 36 fills bytes 36 and 37, the last of a write
    // frame.
    data[count] = static_cast<BYTE>(crc & 0xFF);
    data[count + 1] = static_cast<BYTE>(crc >> 8);
}

bool CrcMatches(const BYTE* data, int count) {
    std::uint16_t crc = 0;
    CalcCrc16(crc, data, count);
    return data[count] == (crc & 0xFF) && data[count + 1] == (crc >> 8);
}

bool MatchMagicTail(const BYTE* frame) {
    for (int i = 1; i < frame::kMagicSize; ++i) {
        if (frame[i] != frame::kMagic[static_cast<std::size_t>(i)])
            return false;
    }
    return true;
}

bool MatchMagic(const BYTE* frame) {
    return frame[0] == frame::kMagic[0] && MatchMagicTail(frame);
}

void WriteHead(BYTE* frame, BYTE op) {
    for (int i = 0; i < frame::kMagicSize; ++i)
        frame[frame::kMagicAt + i] = frame::kMagic[static_cast<std::size_t>(i)];
    frame[frame::kHead6At] = frame::kHead6;
    frame[frame::kOpByte] = op;
    frame[frame::kHead8At] = frame::kHead8;
}

Payload PayloadOf(const BYTE* frame) {
    Payload p{};
    // Reads 27 bytes from offset 9, so the frame must hold at least 36.
    std::copy_n(frame + frame::kPayloadFirst, p.size(), p.begin());
    return p;
}

WriteFrame WriteFrameFor(const Payload& payload) {
    WriteFrame f{};
    WriteHead(f.data(), frame::kOpWrite);
    std::copy(payload.begin(), payload.end(), f.begin() + frame::kPayloadFirst);
    PlaceCrc(f.data(), frame::kWriteCrcLow);
    return f;
}

namespace {
std::array<BYTE, frame::kRequestSize> BuildReadRequest() {
    std::array<BYTE, frame::kRequestSize> r{};
    WriteHead(r.data(), frame::kOpRead);
    // The CRC over the nine head bytes lands in bytes 9 and 10.
    PlaceCrc(r.data(), frame::kHeadSize);
    return r;
}
} // namespace

// Built at start-up, so initialisers of globals in other source files must not rely on it.
const std::array<BYTE, frame::kRequestSize> ReadRequest = BuildReadRequest();
