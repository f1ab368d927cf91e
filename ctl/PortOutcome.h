// What tolvarctl makes of one port: the link's outcome, the module decoded, and what it finds above
// the link. Its English words are BatchWording.h.
#pragma once

#include "Exchange.h"
#include "ModuleConfig.h"

#include <QString>

#include <memory>
#include <optional>

// Each exchange's overall deadline, on top of the link's inactivity window: a reply that trickles
// in byte by byte would otherwise hold a port for minutes.
inline constexpr qint64 kExchangeDeadlineMs = 10000;

// What tolvarctl makes of one port: the link's causes, and one it finds above the link.
enum class Verdict {
    Ok,
    OpenFailed,
    SendFailed,
    NoReply,
    ShortReply,
    BadMagic,
    BadCrc,
    Cancelled,
    Mismatch, // a write was answered with another configuration than the one sent
    TooSlow,  // the exchange was still under way at its overall deadline
};
Verdict VerdictOf(Cause cause);

struct PortOutcome {
    QString port;
    Verdict cause = Verdict::NoReply;
    OpenFailure why;                    // when cause is OpenFailed
    bool sent = false;                  // the request or write frame went out
    int received = 0;                   // reply bytes that came
    std::optional<ModuleConfig> module; // what the module replied, when the reply was good
    qint64 us = 0; // how long it took, in microseconds: a fast exchange is not 0
    qint64 deadlineMs = kExchangeDeadlineMs; // the deadline it ran under, for TooSlow's text
    // A write read back at once: the read's outcome when the write's reply was good, else null.
    std::shared_ptr<const PortOutcome> readBack;
};

// One port's link outcome as the batch reports it: the module decoded when the reply was good.
PortOutcome ToPortOutcome(const QString& port, const Outcome& out, qint64 us = 0);

