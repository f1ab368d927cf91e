#include "ProfileMemory.h"

#include "Profile.h"
#include "SafeOutput.h"
#include "SettingsText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's bytes; empty when there is none yet, nothing when it must not be used: anything but
// a regular file (a FIFO would never be opened as one, a device never be written through), or
// more than any settings need, which would delay the start for nothing.
std::optional<QByteArray> ReadSettings() {
    const QString path = ProfileMemory::FilePath();
    struct stat st {};
    if (::lstat(safe::NativeName(path).constData(), &st) != 0)
        return errno == ENOENT ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
    QString error;
    const int fd = safe::OpenForReading(path, error);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= profile::kMaxBytes)
        text = profile::ReadDescriptor(fd).text;
    ::close(fd);
    return text;
}

// Whatever a hand-edited file holds, no more than fits the menu.
QStringList MenuEntries(const QStringList& listed) {
    QStringList recent;
    for (const QString& path : listed) {
        if (!path.isEmpty() && !recent.contains(path) && recent.size() < kMaxRecentProfiles)
            recent << path;
    }
    return recent;
}

// `path` made absolute without asking Qt for the current folder, which would lose the bytes of a
// name that is not UTF-8.
QString AbsolutePath(const QString& path) {
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return QFileInfo(path).absoluteFilePath();
    return QDir::cleanPath(safe::FromNativeName(QByteArray(cwd)) + u'/' + path);
}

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
    const std::optional<QByteArray> text = ReadSettings();
    if (!text) {
        m_useFile = false;
        return;
    }
    const settings::Remembered r = settings::Parse(*text);
    m_folder = r.lastFolder;
    m_recent = MenuEntries(r.recent);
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
    const std::optional<QByteArray> text = m_useFile ? ReadSettings() : std::nullopt;
    if (text) {
        const settings::Remembered r = settings::Parse(*text);
        m_folder = r.lastFolder;
        m_recent = MenuEntries(r.recent);
    }
    change();
    if (!text) {
        m_useFile = false;
        return;
    }
    // The one save of profiles too: a new file renamed into place, never written through a link
    // to something else than a regular file.
    const std::optional<QByteArray> rewritten = settings::Rewrite(*text, {m_folder, m_recent});
    const QString path = FilePath();
    if (!rewritten || !QDir().mkpath(QFileInfo(path).path()) ||
        !safe::SaveRegular(path, *rewritten).isEmpty())
        m_useFile = false; // from now on this window's own list is the one to go by
}

void ProfileMemory::Used(const QString& path) {
    const QString absolute = AbsolutePath(path);
    Update([this, &absolute] {
        m_recent = WithRecent(m_recent, absolute);
        m_folder = absolute.left(std::max<qsizetype>(1, absolute.lastIndexOf(u'/')));
    });
}

void ProfileMemory::Forget(const QString& path) {
    Update([this, &path] { m_recent.removeAll(path); });
}
