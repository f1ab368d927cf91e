// Where a profile's text comes from: a bounded read, and what QJsonDocument does not tell, namely
// keys given twice and numbers as they are written.
#include "ProfileParts.h"
#include "SafeOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace profile {

Source ReadDescriptor(int fd, int cancelFd) {
    Source source;
    QByteArray text(kMaxBytes + 1, Qt::Uninitialized);
    qint64 have = 0;
    while (have <= kMaxBytes) {
        // Poll before reading: a FIFO whose writer has not come yet reads as its end, but polls
        // as nothing yet. Sleeps until data comes or the caller gives up.
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        if (::poll(fds, cancelFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            source.error = QString::fromLocal8Bit(std::strerror(errno));
            return source;
        }
        if (cancelFd >= 0 && fds[1].revents != 0) {
            source.cancelled = true;
            source.error = QString::fromLocal8Bit(std::strerror(EINTR));
            return source;
        }
        const ssize_t got = ::read(fd, text.data() + have, static_cast<size_t>(kMaxBytes + 1 - have));
        if (got > 0) {
            have += got;
            continue;
        }
        if (got == 0)
            break;
        if (errno != EAGAIN && errno != EINTR) {
            source.error = QString::fromLocal8Bit(std::strerror(errno));
            return source;
        }
    }
    if (have > kMaxBytes) {
        source.tooLarge = true;
        source.error = QStringLiteral("larger than 1 MiB; a profile is never that large");
        return source;
    }
    text.truncate(have);
    source.text = text;
    return source;
}

Source ReadFile(const QString& path, int cancelFd) {
    Source source;
    const int fd = safe::OpenForReading(path, source.error);
    if (fd < 0)
        return source;
    source = ReadDescriptor(fd, cancelFd);
    ::close(fd);
    return source;
}

namespace detail {

namespace {

// A string's contents, escapes resolved; `raw` includes the quotes.
QString Unquoted(const QByteArray& raw) {
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw.mid(1, raw.size() - 2));
    return QJsonDocument::fromJson('[' + raw + ']').array().at(0).toString();
}

} // namespace

Scan ScanJson(const QByteArray& text) {
    struct Level {
        bool object = false;
        bool expectKey = false;
        QString key; // the member whose value comes or came last
        QSet<QString> keys;
        QSet<QString> reported;
    };
    Scan scan;
    std::vector<Level> levels;
    // Keys from the outermost object down to the current member; arrays add nothing.
    const auto path = [&levels] {
        QStringList parts;
        for (const Level& l : levels) {
            if (l.object)
                parts << l.key;
        }
        return parts;
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            levels.push_back(Level{c == '{', c == '{', QString(), {}, {}});
            ++i;
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
            ++i;
        } else if (c == ',') {
            if (!levels.empty() && levels.back().object)
                levels.back().expectKey = true;
            ++i;
        } else if (c == '"') {
            const qsizetype start = i++;
            while (i < n && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
            if (levels.empty() || !levels.back().object || !levels.back().expectKey)
                continue;
            Level& level = levels.back();
            level.expectKey = false;
            level.key = Unquoted(text.mid(start, std::min(i, n) - start));
            if (!level.keys.contains(level.key)) {
                level.keys.insert(level.key);
            } else if (!level.reported.contains(level.key)) {
                level.reported.insert(level.key);
                scan.duplicates << path().join(u'.');
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const qsizetype start = i;
            while (i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == '-' || text[i] == '+' ||
                             text[i] == '.' || text[i] == 'e' || text[i] == 'E'))
                ++i;
            // Only where profile keys live: top level and one section down.
            if (!levels.empty() && levels.back().object && levels.size() <= 2)
                scan.numbers.insert(path().join(u'.'), QString::fromLatin1(text.mid(start, i - start)));
        } else {
            ++i; // white space, ':' and the letters of true, false and null
        }
    }
    return scan;
}

} // namespace detail

} // namespace profile
