/*
 * The first check to fail names the cause, and bytes are examined only once all 43 are in.
 */
#include "Exchange.h"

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
    // A complete reply is still judged on its bytes, cancelled or not.
    if (received < frame::kReplySize && cancelled)
        return Cause::Cancelled;
    return CheckReply(received, reply);
}
