// What the window remembers between runs, in the user's configuration folder
// (~/.config/tolvar/tolvar.conf): the folder of the last profile opened or saved, and the profiles
// used last. Nothing else: the module holds the configuration. A settings file that cannot be read
// or written changes nothing and says nothing. It is only ever a regular file of at most
// profile::kMaxBytes, read without waiting and saved as profiles are (safe::SaveRegular); anything
// else under its name (a FIFO, a link to a device) is left alone. Its format is QSettings' INI, as
// earlier versions wrote it (SettingsText.h).
#pragma once

#include <QString>
#include <QStringList>

inline constexpr int kMaxRecentProfiles = 5;

// The recent list once `path` was used: in front, once, at most kMaxRecentProfiles long.
QStringList WithRecent(QStringList recent, const QString& path);

class ProfileMemory {
public:
    // Reads nothing until first asked: start-up does not wait for the settings file.
    ProfileMemory() = default;

    // Where the next file dialog starts: empty for the current folder.
    QString LastFolder();
    // Newest first, absolute paths.
    QStringList Recent();
    // `path` was opened or saved: it heads the list and its folder is the last folder. Kept byte
    // for byte, as safe::FromNativeName gave it.
    void Used(const QString& path);
    // `path` is gone: it leaves the list.
    void Forget(const QString& path);

    // The settings file; under $XDG_CONFIG_HOME when that is set.
    static QString FilePath();

private:
    void Load();
    // Applies `change` to what the file holds now (another window may have written since) and
    // writes it back. A file that could not be read is never written: that would overwrite what it
    // holds; one that could not be written is left alone for the rest of the run.
    template <typename Change>
    void Update(const Change& change);

    bool m_loaded = false;
    bool m_useFile = true; // false once the file could not be read or written
    QString m_folder;
    QStringList m_recent;
};
