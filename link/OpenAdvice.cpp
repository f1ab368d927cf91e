/*
 * Turns a refused or failed open into text for the user. One AdviseAccess looks up a device's
 * mode, owner and group and passes them to the other, which decides on the fix from those values
 * alone. ExplainOpenFailure then joins the front end's words for the cause and that fix.
 */
#include "OpenAdvice.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace {
bool ReadsAndWrites(unsigned mode, unsigned read, unsigned write) {
    return (mode & read) != 0 && (mode & write) != 0;
}
} // namespace

void AdviseAccess(OpenFailure& why, unsigned mode, unsigned ownerId, const QString& owner, unsigned groupId,
                  const QString& group) {
    why.fix = AccessFix::Unknown;
    why.fixName.clear();
    // Root's group is no group to join.
    if (groupId != 0 && ReadsAndWrites(mode, S_IRGRP, S_IWGRP)) {
        why.fix = AccessFix::JoinGroup;
        why.fixName = group.isEmpty() ? QString::number(groupId) : group;
        return;
    }
    // The fix is still Unknown here: others may already read and write, so neither a group nor
    // root explains the refusal.
    if (ReadsAndWrites(mode, S_IROTH, S_IWOTH))
        return;
    // Mode 0600 with owner 0 gives OnlyRoot and an empty name, which selects onlyRoot; with owner
    // 1000 the name is set and onlyRootAndOwner is used.
    why.fix = AccessFix::OnlyRoot;
    if (ownerId != 0)
        why.fixName = owner.isEmpty() ? QString::number(ownerId) : owner;
}

void AdviseAccess(OpenFailure& why, const QString& device) {
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) {
        why.fix = AccessFix::Unknown;
        why.fixName.clear();
        return;
    }
    // The reentrant forms: ports open on worker threads.
    QString owner;
    QString group;
    // Both lookups share this buffer, so the owner's name is copied into a QString before the
    // second call overwrites it. An entry too big for it fails the lookup, and the numeric id is
    // shown instead.
    char buffer[4096];
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(st.st_uid, &user, buffer, sizeof buffer, &foundUser) == 0 && foundUser != nullptr)
        owner = QString::fromLocal8Bit(foundUser->pw_name);
    struct group entry {};
    struct group* foundGroup = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &foundGroup) == 0 && foundGroup != nullptr)
        group = QString::fromLocal8Bit(foundGroup->gr_name);
    AdviseAccess(why, st.st_mode, st.st_uid, owner, st.st_gid, group);
}

QString ExplainOpenFailure(const OpenFailure& why, const OpenWords& words) {
    switch (why.error) {
    case OpenError::None:
    case OpenError::NoPort:
        return {};
    case OpenError::NoDevice:
        return words.noDevice;
    case OpenError::Busy: {
        if (why.holderPid <= 0)
            return words.busy;
        const QString program = why.holderProgram.isEmpty() ? QStringLiteral("?") : why.holderProgram;
        return words.busy + words.heldBy.arg(program).arg(why.holderPid);
    }
    case OpenError::NotSerialPort:
        return words.notSerialPort;
    case OpenError::Other:
        return words.other;
    // Only a refused access goes on to the second switch, where the fix matters.
    case OpenError::NoPermission:
        break;
    }
    switch (why.fix) {
    case AccessFix::JoinGroup:
        return words.noPermission + words.beforeFix + words.joinGroup.arg(why.fixName);
    case AccessFix::OnlyRoot:
        return words.noPermission + words.beforeFix +
               (why.fixName.isEmpty() ? words.onlyRoot : words.onlyRootAndOwner.arg(why.fixName));
    case AccessFix::Unknown:
        break;
    }
    return words.noPermission;
}
