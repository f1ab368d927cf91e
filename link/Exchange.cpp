#include "Exchange.h"

#include <algorithm>

namespace {

bool Cancelled(const CSerialCom& com) {
    return com.CancelFlag() != nullptr && com.CancelFlag()->load();
}

// Collects the reply to what was just sent and closes the port.
void Collect(CSerialCom& com, int seconds, Outcome& out) {
    out.received = com.ReadReply(seconds, out.reply.data());
    com.Close();
    out.cause = CheckReply(out.received, out.reply.data(), Cancelled(com));
}

bool Open(CSerialCom& com, Outcome& out) {
    if (Cancelled(com)) {
        out.cause = Cause::Cancelled;
        return false;
    }
    if (!com.Open()) {
        // A cancel (a quit) that ended the open is no failure of the port.
        if (Cancelled(com)) {
            out.cause = Cause::Cancelled;
            return false;
        }
        out.cause = Cause::OpenFailed;
        out.why = com.LastOpenError();
        return false;
    }
    // A cancel that came while the port opened still sends nothing.
    if (Cancelled(com)) {
        com.Close();
        out.cause = Cause::Cancelled;
        return false;
    }
    return true;
}

} // namespace

Cause CheckReply(int received, const BYTE* reply) {
    if (received <= 0)
        return Cause::NoReply;
    if (received != frame::kReplySize)
        return Cause::ShortReply;
    if (!MatchMagic(reply))
        return Cause::BadMagic;
    if (!CrcMatches(reply, frame::kReplyCrcLow))
        return Cause::BadCrc;
    return Cause::Ok;
}

Cause CheckReply(int received, const BYTE* reply, bool cancelled) {
    if (received < frame::kReplySize && cancelled)
        return Cause::Cancelled;
    return CheckReply(received, reply);
}

Outcome ReadModule(CSerialCom& com) {
    Outcome out;
    if (!Open(com, out))
        return out;
    // A request that did not go out shows up as a missing reply.
    out.sent = com.Write(ReadRequest.data(), frame::kRequestSize) == frame::kRequestSize;
    Collect(com, kReadWindowSeconds, out);
    return out;
}

Outcome WriteModule(CSerialCom& com, const WriteFrame& frame) {
    Outcome out;
    if (!Open(com, out))
        return out;
    if (com.Write(frame.data(), frame::kWriteSize) != frame::kWriteSize) {
        com.Close();
        out.cause = Cause::SendFailed;
        return out;
    }
    out.sent = true;
    Collect(com, kWriteWindowSeconds, out);
    return out;
}

bool RequestConfig(CSerialCom& com, const QString& port, const LineSettings& line, BYTE* frame) {
    com.m_strPort = port;
    com.m_line = line;
    const Outcome out = ReadModule(com);
    std::copy_n(out.reply.begin(), out.received, frame);
    return out.received == frame::kReplySize;
}
