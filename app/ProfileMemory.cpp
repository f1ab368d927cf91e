/*
 * Remembers the last folder and the recent profiles, in memory and in an INI file. Load fills the
 * members once, on first use. Update rereads the file before applying a change, so that entries
 * saved by another window are kept, then writes both values back. After a file error m_useFile is
 * false and changes stay in memory.
 */
#include "ProfileMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString kFolderKey = QStringLiteral("profiles/lastFolder");
const QString kRecentKey = QStringLiteral("profiles/recent");
} // namespace

QStringList WithRecent(QStringList recent, const QString& path) {
    // Removing first avoids a double entry: with a, b, c in the list, using c gives c, a, b.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kMaxRecentProfiles)
        recent.removeLast();
    return recent;
}

QString ProfileMemory::FilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tolvar/tolvar.conf");
}

void ProfileMemory::Load() {
    if (m_loaded)
        return;
    m_loaded = true;
    const QSettings settings(FilePath(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        m_useFile = false;
        return;
    }
    m_folder = settings.value(kFolderKey).toString();
    // Whatever a hand-edited file holds, no more than fits the menu.
    for (const QString& path : settings.value(kRecentKey).toStringList()) {
        if (!path.isEmpty() && !m_recent.contains(path) && m_recent.size() < kMaxRecentProfiles)
            m_recent << path;
    }
}

QString ProfileMemory::LastFolder() {
    Load();
    return m_folder;
}

QStringList ProfileMemory::Recent() {
    Load();
    return m_recent;
}

template <typename Change>
void ProfileMemory::Update(const Change& change) {
    Load();
    if (!m_useFile) {
        change();
        return;
    }
    QSettings settings(FilePath(), QSettings::IniFormat);
    if (settings.status() == QSettings::NoError) {
        m_folder = settings.value(kFolderKey).toString();
        m_recent = settings.value(kRecentKey).toStringList().mid(0, kMaxRecentProfiles);
    }
    change();
    // The change is already made in memory, so the window has it even when the file cannot be
    // read; returning here leaves that file as it is.
    if (settings.status() != QSettings::NoError) {
        m_useFile = false;
        return;
    }
    settings.setValue(kFolderKey, m_folder);
    settings.setValue(kRecentKey, m_recent);
    // Writes now, so that the status checked next includes a failed write.
    settings.sync();
    // From now on this window's own list is the one to go by.
    if (settings.status() != QSettings::NoError)
        m_useFile = false;
}

void ProfileMemory::Used(const QString& path) {
    const QFileInfo info(path);
    Update([this, &info] {
        // Stored absolute, so a relative and a full name for one file make one entry.
        m_recent = WithRecent(m_recent, info.absoluteFilePath());
        m_folder = info.absolutePath();
    });
}

void ProfileMemory::Forget(const QString& path) {
    Update([this, &path] { m_recent.removeAll(path); });
}
