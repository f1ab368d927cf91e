#include "SimProtocol.h"

#include "Payload.h"

#include <QByteArray>

#include <algorithm>

namespace {

// Bytes 36..40 of every reply: the module's firmware tag.
constexpr std::array<BYTE, 5> kModuleData{'V', '2', '.', '1', '0'};
// Filler for extra bytes: never the start of a frame.
constexpr BYTE kJunk = 0xA5;

// True when in[at..] could still be the start of a frame: as many magic letters as there are bytes.
bool StartsFrame(const std::vector<BYTE>& in, std::size_t at) {
    const std::size_t n = std::min<std::size_t>(frame::kMagicSize, in.size() - at);
    return std::equal(in.begin() + static_cast<std::ptrdiff_t>(at),
                      in.begin() + static_cast<std::ptrdiff_t>(at + n), frame::kMagic.begin());
}

} // namespace

SimScan ScanInput(const std::vector<BYTE>& in) {
    std::size_t drop = 0;
    while (drop < in.size() && !StartsFrame(in, drop))
        ++drop;
    if (drop > 0)
        return {SimScan::Junk, drop, 0};
    if (in.size() <= static_cast<std::size_t>(frame::kOpByte))
        return {};
    const BYTE op = in[frame::kOpByte];
    const int need = op == frame::kOpRead    ? frame::kRequestSize
                     : op == frame::kOpWrite ? frame::kWriteSize
                                             : 0;
    if (need == 0)
        return {SimScan::UnknownOp, 1, op};
    if (in.size() < static_cast<std::size_t>(need))
        return {};
    if (!CrcMatches(in.data(), need - 2))
        return {SimScan::BadCrc, 1, op};
    return {SimScan::Request, static_cast<std::size_t>(need), op};
}

SimPayload SimDefaultPayload() {
    SimPayload p{};
    auto at = [&p](int offset) -> BYTE& {
        return p[static_cast<std::size_t>(offset - frame::kPayloadFirst)];
    };
    at(payload::kBaudIndex) = 4; // 9600
    at(payload::kDataBits) = 0x08;
    at(payload::kStopBits) = 0x01;
    at(payload::kParity) = 0;
    at(payload::kFlowControl) = 0;
    at(payload::kBtr0) = 0x03; // 125 kbit/s
    at(payload::kBtr1) = 0x1C;
    at(payload::kFilterMode) = 0x08; // single filter
    const std::array<BYTE, 4> amr{0x00, 0x1F, 0xFF, 0xFF};
    for (int i = 0; i < 4; ++i) {
        at(payload::kAcr0 + i) = 0x00;
        at(payload::kAmr0 + i) = amr[static_cast<std::size_t>(i)];
    }
    at(payload::kConvMode) = 1;      // transparent with identifier
    at(payload::kConvDirection) = 3; // both ways
    at(payload::kFrameGap) = 3;
    at(payload::kIdOffset) = 1;
    at(payload::kIdLength) = 2;
    at(payload::kForwardFlags) = 0x01;
    at(payload::kFrameFormat) = 0x00;                       // standard frames
    const std::array<BYTE, 4> txId{0x24, 0x60, 0xFF, 0xFF}; // identifier 0x123
    for (int i = 0; i < 4; ++i)
        at(payload::kTxId0 + i) = txId[static_cast<std::size_t>(i)];
    return p;
}

SimPayload WrittenPayload(const std::vector<BYTE>& request) {
    SimPayload payload{};
    std::copy_n(request.begin() + frame::kPayloadFirst, payload.size(), payload.begin());
    return payload;
}

std::vector<BYTE> BuildSimReply(BYTE op, const SimPayload& payload, const SimFaults& faults) {
    std::vector<BYTE> r(frame::kReplySize, 0);
    WriteHead(r.data(), op);
    std::copy(payload.begin(), payload.end(), r.begin() + frame::kPayloadFirst);
    std::copy(kModuleData.begin(), kModuleData.end(), r.begin() + frame::kReplyExtra);
    if (faults.wrongMagic)
        r[0] = 't';
    PlaceCrc(r.data(), frame::kReplyCrcLow);
    if (faults.swapCrc) {
        // Equal CRC bytes would make the swap invisible; vary the module data until they differ.
        while (r[frame::kReplyCrcLow] == r[frame::kReplyCrcLow + 1]) {
            ++r[frame::kReplyCrcLow - 1];
            PlaceCrc(r.data(), frame::kReplyCrcLow);
        }
        std::swap(r[frame::kReplyCrcLow], r[frame::kReplyCrcLow + 1]);
    }
    if (faults.wrongCrc) {
        r[frame::kReplyCrcLow] ^= 0xFF;
        r[frame::kReplyCrcLow + 1] ^= 0xFF;
    }
    r.insert(r.end(), static_cast<std::size_t>(std::max(0, faults.extraBytes)), kJunk);
    if (faults.cutAfter >= 0 && static_cast<std::size_t>(faults.cutAfter) < r.size())
        r.resize(static_cast<std::size_t>(faults.cutAfter));
    return r;
}

QString SimHex(const BYTE* data, std::size_t count) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count)).toHex(' ').toUpper());
}
