// UUCP lock files, and finding which program holds a port: what serial programs agree on among
// themselves, apart from the port itself.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class Cancel;

// The UUCP lock file serial programs agree on for a device, e.g. /var/lock/LCK..ttyUSB0.
QString SerialLockFilePath(const QString& device);
// The PID a lock file names: four bytes are a binary int (unless no process could have it: then
// they are text), anything else a decimal number on the first line (HDB's ten characters and a
// newline, Qt's PID line). 0 if it names none, or a number no process can have.
qint64 SerialLockFilePid(const QString& lockFile);
// The program name of a process from /proc/PID/comm; empty if it is gone.
QString ProgramOfPid(qint64 pid);
// The device a path names once every symbolic link is followed, e.g. /dev/ttyUSB0 for a
// /dev/serial/by-id/ name; the path as given if it does not resolve. Two paths name the same
// port exactly when these agree.
QString SerialDeviceRealPath(const QString& device);
// Which process holds an flock on the device, from /proc/locks; 0 if none is listed (or only a
// waiter, or a lock without a PID).
qint64 FlockHolder(const QByteArray& device);
// The same from the text of /proc/locks, for the file `ino` on the filesystem `dev`.
qint64 FlockHolderIn(const QByteArray& locks, dev_t dev, ino_t ino);
// The PID the first bytes of a lock file name (SerialLockFilePid's rules); 0 if they name none.
qint64 LockTextPid(const QByteArray& text);

struct LockClaim {
    bool claimed = false; // the lock file is ours now
    qint64 holder = 0;    // > 0: a live process holds it
    bool notFile = false; // something else than a lock file has the name
    int error = 0;        // we could not take or look at it (EMFILE)
    struct stat own {};   // our lock file, when claimed
};
// Takes the device's lock file for us. A lock of a dead process goes at once; an empty or
// unreadable one after a short grace, since its writer may be between create and write. The wait
// ends at once when `cancel` (nullptr: none) is raised.
LockClaim ClaimLockFile(const QByteArray& path, const Cancel* cancel);
// Our own lock file, before the serial library replaces it with its own; removed only while it is
// still the one we wrote. Known by its inode, so it goes even when no descriptor is left to read it.
void RemoveOwnLock(const QByteArray& path, const LockClaim& claim);
