// Exchanges with many ports at once: one worker thread per port, each port's outcome its own.
#pragma once

#include "Frame.h"
#include "ModuleConfig.h"
#include "SerialCom.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

enum class PortStatus {
    Ok,          // read: a good reply; write: the module holds what was sent
    OpenFailed,  // see `why`
    NoReply,     // nothing, or not all 43 bytes, within the window
    BadMagic,    // the reply does not start with TOSKEV
    BadCrc,      // the reply's checksum is wrong
    SendFailed,  // the write frame did not go out in full
    Mismatch,    // write: the module replied with another configuration
    Interrupted, // Ctrl+C came before the reply
};

struct PortOutcome {
    QString port;
    PortStatus status = PortStatus::NoReply;
    OpenFailure why;
    bool sent = false;                  // the request or write frame went out
    std::optional<ModuleConfig> module; // what the module replied, when the reply was good
    qint64 ms = 0;
};

// One line of English for an outcome, e.g. "no reply within 3 s".
QString StatusText(const PortOutcome& outcome);

// Reads every port at once. `done` runs on the worker thread as each port finishes.
QList<PortOutcome> ReadPorts(const QStringList& ports, const std::atomic<bool>* cancel,
                             const std::function<void(const PortOutcome&)>& done = {});
// Writes `config` to every port at once and checks each reply against it.
QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config,
                              const std::atomic<bool>* cancel,
                              const std::function<void(const PortOutcome&)>& done = {});
