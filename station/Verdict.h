// What became of one module written and read back: the one verdict of `write --verify` and of the
// station, with its words.
#pragma once

#include "BatchWording.h"
#include "PortOutcome.h"
#include "Profile.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace station {

struct ModuleVerdict {
    enum class Stage {
        NotWritten,   // the write itself failed (no reply, mismatch, cancelled...)
        NotReadBack,  // written, but the read back failed
        Differs,      // written, and the module now holds something else
        Verified,     // written, and it holds what was sent
    };
    Stage stage = Stage::NotWritten;
    bool passed = false;
    QString word;          // the --json outcome, e.g. "ok", "no_reply", "mismatch"
    QJsonValue reason;     // null when passed
    // What the module held against what was sent: after the read back once written, else from the
    // write's own reply; null when the module never answered with a configuration.
    std::optional<QList<profile::Difference>> differences;
    QString text;          // one line of English, e.g. "written and verified"
    // What the read back found, whenever the module was read back (a write answered with another
    // configuration is read back too); nullopt when it was not, or the read failed.
    std::optional<QList<profile::Difference>> readBack;
};

// The verdict on a write read back at once (WriteAndReadBackPorts), against what was sent.
ModuleVerdict Judge(const PortOutcome& outcome, const ModuleConfig& sent);

} // namespace station

// Differences as the --json results and the record list them: field, module, profile.
QJsonArray DifferencesJson(const QList<profile::Difference>& differences);
