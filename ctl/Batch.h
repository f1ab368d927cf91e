// Exchanges with many ports at once in one event loop, each port's outcome its own.
#pragma once

#include "Exchange.h"
#include "ModuleConfig.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Each exchange's overall deadline, on top of the link's inactivity window: a reply that trickles
// in byte by byte would otherwise hold a port for minutes.
inline constexpr qint64 kExchangeDeadlineMs = 10000;

// What tolvarctl makes of one port: the link's causes, and two it finds above the link.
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
    TooSlow,  // the reply was still incomplete at the exchange's overall deadline
};
Verdict VerdictOf(Cause cause);

struct PortOutcome {
    QString port;
    Verdict cause = Verdict::NoReply;
    OpenFailure why;                    // when cause is OpenFailed
    bool sent = false;                  // the request or write frame went out
    int received = 0;                   // reply bytes that came
    std::optional<ModuleConfig> module; // what the module replied, when the reply was good
    qint64 us = 0;                      // how long it took, in microseconds: a fast exchange is not 0
    qint64 deadlineMs = kExchangeDeadlineMs; // the deadline it ran under, for TooSlow's text
    // A write read back at once: the read's outcome when the write's reply was good, else null.
    std::shared_ptr<const PortOutcome> readBack;
};

// What ends a batch early. `cancel` is batch-wide (a signal); `wakeFd`, when given, turns readable
// as `cancel` is raised so the batch notices at once. Each port also has its own deadline, after
// which it fails as TooSlow.
struct BatchStop {
    const std::atomic<bool>* cancel = nullptr;
    int wakeFd = -1;
    qint64 deadlineMs = kExchangeDeadlineMs;
};

// One port's link outcome as the batch reports it: the module decoded when the reply was good.
PortOutcome ToPortOutcome(const QString& port, const Outcome& out, qint64 us = 0);

// One line of English for an outcome, e.g. "no reply within 3 s".
QString CauseText(const PortOutcome& outcome);
// The outcome as one word for scripts, e.g. "no_reply"; docs/results.md lists them.
QString CauseWord(Verdict cause);
// Why a port did not open, in one line of English; empty when there is nothing to say.
QString OpenFailureText(const OpenFailure& why);

// Reads every port at once. `done` runs on the worker thread as each port finishes.
QList<PortOutcome> ReadPorts(const QStringList& ports, const BatchStop& stop,
                             const std::function<void(const PortOutcome&)>& done = {});
// Writes `config` to every port at once and checks each reply against it.
QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config, const BatchStop& stop,
                              const std::function<void(const PortOutcome&)>& done = {});

// The same, and each port whose reply was good is read at once on the same open port, so that
// what the module now holds is known without a second batch. Each of the two exchanges has the
// stop's deadline to itself.
QList<PortOutcome> WriteAndReadBackPorts(const QStringList& ports, const ModuleConfig& config,
                                         const BatchStop& stop,
                                         const std::function<void(const PortOutcome&)>& done = {});

// The same with the default deadline and a cancel flag alone.
inline QList<PortOutcome> ReadPorts(const QStringList& ports, const std::atomic<bool>* cancel,
                                    const std::function<void(const PortOutcome&)>& done = {}) {
    return ReadPorts(ports, BatchStop{cancel}, done);
}
inline QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config,
                                     const std::atomic<bool>* cancel,
                                     const std::function<void(const PortOutcome&)>& done = {}) {
    return WritePorts(ports, config, BatchStop{cancel}, done);
}
