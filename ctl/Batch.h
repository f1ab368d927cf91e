// Exchanges with many ports at once on the link's engine, each port's outcome its own.
#pragma once

#include "BatchWording.h"
#include "Cancel.h"
#include "ModuleConfig.h"
#include "ExchangeLoop.h"
#include "ExchangeRunner.h"
#include "PortOutcome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What ends a batch early: `cancel` (a signal) for every port, and each exchange's own deadline,
// after which it fails as TooSlow.
struct BatchStop {
    const Cancel* cancel = nullptr;
    qint64 deadlineMs = kExchangeDeadlineMs;
    // Changes each exchange before it runs; tests shorten its windows so. Empty: as designed.
    std::function<void(PortExchange&)> tune = {};
};

// As each port ends: on a worker thread, one call at a time.
using PortDone = std::function<void(const PortOutcome&)>;

// Reads every port at once.
QList<PortOutcome> ReadPorts(const QStringList& ports, const BatchStop& stop, const PortDone& done = {});
// Writes `config` to every port at once and checks each reply against it.
QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config, const BatchStop& stop,
                              const PortDone& done = {});

// The same, and each port whose reply was good is read at once on the same open port, so that
// what the module now holds is known without a second batch. Each of the two exchanges has the
// stop's deadline to itself.
QList<PortOutcome> WriteAndReadBackPorts(const QStringList& ports, const ModuleConfig& config,
                                         const BatchStop& stop, const PortDone& done = {});

// The same batches started on the engine's workers, returning at once, for a caller that goes on
// with its own event loop: `finished` runs on the last worker after every `done`. The runner's end
// waits for the workers; the caller keeps it until `finished`.
std::unique_ptr<ExchangeRunner> StartReadPorts(const QStringList& ports, const BatchStop& stop, PortDone done,
                                               std::function<void()> finished);
std::unique_ptr<ExchangeRunner> StartWriteAndReadBackPorts(const QStringList& ports, const ModuleConfig& config,
                                                           const BatchStop& stop, PortDone done,
                                                           std::function<void()> finished);

// The same with the default deadline and a cancel alone.
inline QList<PortOutcome> ReadPorts(const QStringList& ports, const Cancel* cancel, const PortDone& done = {}) {
    return ReadPorts(ports, BatchStop{cancel}, done);
}
inline QList<PortOutcome> WritePorts(const QStringList& ports, const ModuleConfig& config, const Cancel* cancel,
                                     const PortDone& done = {}) {
    return WritePorts(ports, config, BatchStop{cancel}, done);
}

// Two arguments naming one device (directly or through a symlink) would have the batch fight
// itself for the port: the text of the usage error, or empty when every device is named once.
QString SameDeviceTwice(const QStringList& ports);
