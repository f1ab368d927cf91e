// What several commands share: loading a profile, refusing a command line, the batch results.
#pragma once

#include "Cancel.h"

#include "Batch.h"
#include "Options.h"
#include "Profile.h"
#include "Verdict.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How a batch stops: the signal flag and its wake-up pipe, and each exchange's overall deadline.
BatchStop StopOf(const CtlOptions& options, const Cancel& stop);

// Prints why and where to look; returns the usage exit status.
int Usage(const QString& why, const QString& command = {});

enum class ProfileUse { ToSend, ToShow };
// How many of a profile's errors are printed before "and N more", unless --json asks for all.
inline constexpr qsizetype kShownProfileErrors = 20;
// Reads and checks a profile; prints its errors (all of them with `allErrors`). nullopt: exit with
// kBadProfile, or, when a signal ended the wait for it (ending::Asked()), with ending::ExitStatus().
// `text`, when given, gets the bytes that were read.
std::optional<ModuleConfig> LoadProfile(const QString& path, ProfileUse use, bool allErrors = false,
                                        QByteArray* text = nullptr);

// write and verify: PROFILE PORT..., the ports each named once and the profile read and checked.
// An exit status when the run ends here (usage, bad profile, a signal while the profile was
// awaited); nullopt with `config` and `ports` filled otherwise.
std::optional<int> ProfileAndPorts(const CtlOptions& options, std::optional<ModuleConfig>& config,
                                   QStringList& ports);

// Open files a batch of ports may need at once: the port, our lock on it, the library's lock file
// while it is made, and room for the program itself.
inline constexpr qint64 kFilesPerPort = 4;
inline constexpr qint64 kFilesBesidePorts = 64;
// Raises the soft limit of open files towards the hard one so that `ports` ports of `perPort` files
// each fit; the text of the usage error when they cannot, empty when they fit.
QString FitOpenFiles(qsizetype ports, qint64 perPort = kFilesPerPort);


// The summary after Ctrl+C: which ports got how far.
QString Interruption(const QList<PortOutcome>& outcomes, bool writing);

// One port's entry of the --json results (docs/results.md).
QJsonObject PortJson(const PortOutcome& outcome);
// "outcome" and "reason" of an entry.
void PutOutcome(QJsonObject& entry, const PortOutcome& outcome);
// "matches" and "differences" of an entry: null both when the module was not read.
void PutComparison(QJsonObject& entry, const std::optional<QList<profile::Difference>>& differences);
// The whole --json document of a batch; `summary` gets "total" and "interrupted" here, and
// "profile" is left out when empty (find).
void PrintBatchJson(const QString& command, const QString& profile, const QJsonArray& ports,
                    QJsonObject summary, qsizetype total, bool interrupted);

// "PORT  text  0.08 s", the text coloured as good or bad.
QString PortLine(const CtlOptions& options, const PortOutcome& outcome, const QString& text, bool good);
// "    key: module X, <other> Y" for each difference.
void PrintDifferences(const QList<profile::Difference>& differences, const QString& other);

// "[2/5] /dev/ttyUSB1 done" as each port of a batch finishes; nothing with -q.
std::function<void(const PortOutcome&)> BatchProgress(const CtlOptions& options, qsizetype total);
