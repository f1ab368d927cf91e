/*
 * Works on plain byte buffers and keeps no state between calls. ScanInput judges the front of the
 * input and tells its caller how much to drop or to take as a request; a write's payload can then
 * be lifted out, and BuildSimReply makes the answer. The order of the faults there matters, since
 * one is made before the checksum is placed and the others spoil or reshape the finished frame.
 */
#include "SimProtocol.h"

#include "StartupConfig.h"

#include <QByteArray>

#include <algorithm>

namespace {

// Bytes 36..40 of every reply: the module's firmware tag.
constexpr std::array<BYTE, 5> kModuleData{'V', '2', '.', '1', '0'};
// Filler for extra bytes: never the start of a frame.
constexpr BYTE kJunk = 0xA5;

// True when in[at..] could still be the start of a frame: as many magic letters as there are bytes.
bool StartsFrame(const std::vector<BYTE>& in, std::size_t at) {
    // Near the end of the input fewer letters are compared, so a magic split over two reads is
    // kept, not dropped as junk.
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
    // One byte is enough to break the magic at the front, so the next scan moves on to a real
    // frame that may begin inside these bytes.
    if (need == 0)
        return {SimScan::UnknownOp, 1, op};
    if (in.size() < static_cast<std::size_t>(need))
        return {};
    // The checksum fills the last two bytes of the frame, hence need - 2.
    if (!CrcMatches(in.data(), need - 2))
        return {SimScan::BadCrc, 1, op};
    return {SimScan::Request, static_cast<std::size_t>(need), op};
}

SimPayload SimDefaultPayload() {
    return ModuleStartupConfig().ToPayload();
}

SimPayload WrittenPayload(const std::vector<BYTE>& request) {
    SimPayload payload{};
    // The length isn't checked here: the request must be a whole write frame, such as ScanInput
    // reports.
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
    // Flipping all bits changes both bytes whatever they held.
    if (faults.wrongCrc) {
        r[frame::kReplyCrcLow] ^= 0xFF;
        r[frame::kReplyCrcLow + 1] ^= 0xFF;
    }
    // The cut comes after the filler and counts it: 5 extra bytes make 48, and cutAfter 45 then
    // leaves 2 of them. A cut of 0 leaves an empty reply.
    r.insert(r.end(), static_cast<std::size_t>(std::max(0, faults.extraBytes)), kJunk);
    if (faults.cutAfter >= 0 && static_cast<std::size_t>(faults.cutAfter) < r.size())
        r.resize(static_cast<std::size_t>(faults.cutAfter));
    return r;
}

QString SimHex(const BYTE* data, std::size_t count) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count)).toHex(' ').toUpper());
}
