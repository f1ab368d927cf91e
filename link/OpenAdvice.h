// What a user is told about a port that did not open: the cause and, for a refusal, the fix that
// fits the device. One rule for every front end; each brings its own words.
#pragma once

#include "SerialCom.h"

#include <QString>

// Fills `why`'s fix from a device's mode bits, owner and group (names as the system knows them).
void AdviseAccess(OpenFailure& why, unsigned mode, unsigned ownerId, const QString& owner, unsigned groupId,
                  const QString& group);
// The same from the device itself (symbolic links followed); leaves Unknown when it cannot be read.
void AdviseAccess(OpenFailure& why, const QString& device);

// One front end's words for each cause and fix. Texts marked %1/%2 take the name or PID.
struct OpenWords {
    QString noDevice;
    QString busy;
    QString heldBy; // after busy: %1 the program, %2 its PID
    QString notSerialPort;
    QString other;
    QString noPermission;
    QString beforeFix; // between noPermission and the fix
    QString joinGroup;    // %1 the group
    QString onlyRoot;
    QString onlyRootAndOwner; // %1 the owner
};

// The cause, then its fix, in `words`; empty when there is nothing to say (no failure, no port).
// The system's own wording (why.systemText) is not part of it: each front end places that itself.
QString ExplainOpenFailure(const OpenFailure& why, const OpenWords& words);
