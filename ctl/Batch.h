// Exchanges with many ports at once in one event loop, each port's outcome its own.
#pragma once

#include "Exchange.h"
#include "ModuleConfig.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

struct PortOutcome {
    QString port;
    Cause cause = Cause::NoReply;
    OpenFailure why;                    // when cause is OpenFailed
    bool sent = false;                  // the request or write frame went out
    int received = 0;                   // reply bytes that came
    std::optional<ModuleConfig> module; // what the module replied, when the reply was good
    qint64 ms = 0;
};

// One line of English for an outcome, e.g. "no reply within 3 s".
QString CauseText(const PortOutcome& outcome);
// Why a port did not open, in one line of English; empty when there is nothing to say.
QString OpenFailureText(const OpenFailure& why);

// Reads every port at once. `done` runs on the worker thread as each port finishes.
QList<PortOutcome> ReadPorts(const QStringList& ports, const std::atomic<bool>* cancel,
                             const std::function<void(const PortOutcome&)>& done = {});
// Writes `config` to every port at once and checks each reply against it.
QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config,
                              const std::atomic<bool>* cancel,
                              const std::function<void(const PortOutcome&)>& done = {});
