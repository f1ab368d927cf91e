/*
 * Turns KEY=START:STEP assignments into the field values of the n-th module, and handles the text
 * and files that keep that numbering across runs. Parsed assignments feed Apply, which writes them
 * into a copy of the base configuration, and they also go into the state text, so that Mismatch
 * can compare a file's numbering with the one given now. Record appends lines to a file and reads
 * them back, and RecordedValues, RecordedLabel and ValuesKey pick out of such lines what can be
 * compared. StateLock and Record each hold a descriptor until destroyed, and Record must be opened
 * before lines are appended. Failures come back as text, not exceptions.
 */
#include "StationPlan.h"

#include "Profile.h"
#include "SafeOutput.h"
#include "SerialLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace station {

namespace {

// StateText writes this mark and ParseState insists on it, so a changed value makes every state
// file already on disk unreadable.
const QString kStateFormat = QStringLiteral("tolvar-station-state");

// "0x100" or "256".
std::optional<quint64> Number(const QString& text) {
    // The prefix alone picks the base: "10" is ten, "0x10" sixteen. A number too large for 64 bits
    // leaves ok false and gives nothing.
    bool ok = false;
    const QString t = text.trimmed();
    const quint64 value = t.startsWith(u"0x", Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                  : t.toULongLong(&ok, 10);
    // Signs are refused here because Qt's conversion accepts a leading plus.
    if (!ok || t.isEmpty() || t.startsWith(u'+') || t.startsWith(u'-'))
        return std::nullopt;
    return value;
}

QString Hex(quint64 value) {
    // Only the digits are put in upper case, so 255 gives "0xFF" with a small x. Number reads this
    // form back.
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// For "can.tx_id=0x100:2" this gives the key can.tx_id, start 256 and step 2; without a colon the
// step is 1. The key needs a dot because Apply splits it there into section and field name.
std::optional<Assign> ParseAssign(const QString& text, QString& error) {
    const qsizetype eq = text.indexOf(u'=');
    const QString key = text.left(eq).trimmed();
    if (eq <= 0 || !key.contains(u'.')) {
        error = QStringLiteral("--assign takes KEY=START[:STEP], e.g. can.tx_id=0x100, not '%1'").arg(text);
        return std::nullopt;
    }
    const QString rest = text.mid(eq + 1);
    const qsizetype colon = rest.indexOf(u':');
    const std::optional<quint64> start = Number(colon < 0 ? rest : rest.left(colon));
    const std::optional<quint64> step = colon < 0 ? std::optional<quint64>(1) : Number(rest.mid(colon + 1));
    // A step of 0 would give every module the same value. A colon with nothing after it is an
    // error too, not a step of 1.
    if (!start || !step || *step == 0) {
        error = QStringLiteral("--assign %1: START and STEP are whole numbers (0x for hex), STEP at least 1")
                    .arg(text);
        return std::nullopt;
    }
    return Assign{key, *start, *step};
}

// All or nothing: the first bad text ends it. A key may come only once, since Apply would
// otherwise set the same field twice and the later value would win. The order given is kept, and
// Mismatch depends on it.
std::optional<QList<Assign>> ParseAssigns(const QStringList& texts, QString& error) {
    QList<Assign> assigns;
    for (const QString& text : texts) {
        const std::optional<Assign> a = ParseAssign(text, error);
        if (!a)
            return std::nullopt;
        for (const Assign& earlier : assigns) {
            if (earlier.key == a->key) {
                error = QStringLiteral("--assign %1 is given twice").arg(a->key);
                return std::nullopt;
            }
        }
        assigns << *a;
    }
    return assigns;
}

QString AssignText(const Assign& a) {
    // Joined, not filled in: a key may itself hold "%2".
    return a.key + u'=' + Hex(a.start) + u':' + QString::number(a.step);
}

// The place n counts from 0, so the first module gets START itself. Only a result with config set
// is usable: on an error, values may already hold the assignments handled before the one that
// failed.
Applied Apply(const ModuleConfig& base, const QList<Assign>& assigns, quint64 n) {
    Applied out;
    QJsonObject root = profile::ToJson(base);
    const QList<profile::Field> fields = profile::Decode(base);
    for (const Assign& a : assigns) {
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&a](const profile::Field& f) { return f.key == a.key; });
        if (field == fields.end()) {
            out.error = QStringLiteral("%1 is not a field of this profile").arg(a.key);
            return out;
        }
        // Only fields shown as hex bytes ("01 23") are numbered, each as wide as the profile has it.
        const QStringList groups = field->value.toString().split(u' ');
        // An empty value splits into one empty group, which fails the two-digit test, so a field
        // without bytes is refused here as well.
        const bool hexField = field->value.isString() && !groups.isEmpty() &&
                              std::all_of(groups.begin(), groups.end(), [](const QString& g) {
                                  bool ok = false;
                                  g.toUInt(&ok, 16);
                                  return ok && g.size() == 2;
                              });
        if (!hexField) {
            out.error = QStringLiteral("%1 is not a field shown in hex bytes; only those are numbered").arg(a.key);
            return out;
        }
        const int bits = 8 * static_cast<int>(groups.size());
        // Two groups give 16 bits and a most of 0xFFFF. From 64 bits on the limit is written out,
        // because shifting a 64-bit one by 64 is undefined.
        const quint64 most = bits >= 64 ? std::numeric_limits<quint64>::max() : (quint64{1} << bits) - 1;
        // Tests start + n * step against the 64-bit limit without computing it, as the sum would
        // wrap round to a small value that looks valid. The check on n keeps the division from
        // dividing by zero.
        const bool overflows = n != 0 && a.step > (std::numeric_limits<quint64>::max() - a.start) / n;
        const quint64 value = overflows ? 0 : a.start + n * a.step;
        // With a one-byte field, start 0xFF and step 1, place 0 still fits, while place 1 comes to
        // 0x100 and is refused.
        if (overflows || value > most) {
            out.error = QStringLiteral("%1: the next value is past %2, the most its %3 bytes hold")
                            .arg(a.key, Hex(most), QString::number(groups.size()));
            return out;
        }
        // Highest byte first, padded with zeros to the field's width: start 0x100, step 2 and n =
        // 3 make 0x106, which becomes "01 06" in a two-byte field.
        QStringList bytes;
        for (int shift = bits - 8; shift >= 0; shift -= 8)
            bytes << QStringLiteral("%1").arg((value >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        const QString text = bytes.join(u' ');
        const qsizetype dot = a.key.indexOf(u'.');
        // toObject gives a copy, so the changed section has to be put back into root. Its other
        // fields stay as they were.
        QJsonObject section = root.value(a.key.left(dot)).toObject();
        section[a.key.mid(dot + 1)] = text;
        root[a.key.left(dot)] = section;
        out.values.append({a.key, text});
    }
    // The changed profile goes through the same parser as one read from text, so rules that tie
    // fields together are applied to the assigned values too.
    const profile::Parsed parsed = profile::FromJson(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!parsed.config) {
        out.error = parsed.errors.join(QStringLiteral("; "));
        return out;
    }
    // The rules may store a value in another form; what the module gets must show what was assigned.
    const QList<profile::Field> now = profile::Decode(*parsed.config);
    for (const auto& [assignedKey, text] : out.values) {
        const QString& key = assignedKey; // a lambda may not capture a structured binding in clang 14
        const auto field = std::find_if(now.begin(), now.end(), [&key](const profile::Field& f) { return f.key == key; });
        // The comparison is by text, so the spelling built above (two upper-case digits a byte,
        // single spaces) must match the one Decode gives. If either changes alone, good values are
        // refused here.
        if (field == now.end() || field->value.toString() != text) {
            out.error = QStringLiteral("%1: \"%2\" is not kept as given").arg(key, text);
            return out;
        }
    }
    out.config = parsed.config;
    return out;
}

// Numbers are stored as strings, since a JSON number read as a double is exact only up to 2^53 and
// these use all 64 bits.
QByteArray StateText(const State& state) {
    QJsonArray assigns;
    for (const Assign& a : state.assigns) {
        QJsonObject o;
        o[QStringLiteral("key")] = a.key;
        o[QStringLiteral("start")] = Hex(a.start);
        o[QStringLiteral("step")] = QString::number(a.step);
        assigns.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("format")] = kStateFormat;
    root[QStringLiteral("assign")] = assigns;
    root[QStringLiteral("reserved")] = QString::number(state.reserved);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<State> ParseState(const QByteArray& text, QString& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    const QJsonObject root = doc.object();
    State state;
    // One flag gathers every check, and once false it stays false. A document that is not an
    // object gives an empty root, so the lookups below are harmless.
    bool ok = doc.isObject() && root.value(QStringLiteral("format")).toString() == kStateFormat;
    std::optional<quint64> reserved = Number(root.value(QStringLiteral("reserved")).toString());
    ok = ok && reserved.has_value();
    for (const QJsonValue& v : root.value(QStringLiteral("assign")).toArray()) {
        const QJsonObject o = v.toObject();
        const std::optional<quint64> start = Number(o.value(QStringLiteral("start")).toString());
        const std::optional<quint64> step = Number(o.value(QStringLiteral("step")).toString());
        const QString key = o.value(QStringLiteral("key")).toString();
        // The order matters: step is dereferenced only after it is known to hold a value. A start
        // or step written as a bare JSON number reads as empty text and fails here.
        ok = ok && start && step && *step > 0 && !key.isEmpty();
        if (ok)
            state.assigns.append(Assign{key, *start, *step});
    }
    if (!ok) {
        error = QStringLiteral("not a station state file");
        return std::nullopt;
    }
    state.reserved = *reserved;
    return state;
}

// Empty when both lists agree in keys, order, starts and steps; otherwise the first difference is
// named. The same keys in another order count as a mismatch.
QString Mismatch(const QList<Assign>& file, const QList<Assign>& given) {
    const auto list = [](const QList<Assign>& assigns) {
        QStringList parts;
        for (const Assign& a : assigns)
            parts << AssignText(a);
        return parts.isEmpty() ? QStringLiteral("no --assign") : parts.join(u' ');
    };
    for (qsizetype i = 0; i < std::max(file.size(), given.size()); ++i) {
        // The size tests come first, so the shorter list is never indexed past its end. A missing
        // entry is reported as another key.
        if (i >= file.size() || i >= given.size() || file[i].key != given[i].key)
            return QStringLiteral("it was made for %1, and --assign gives %2 (another key)")
                .arg(list(file), list(given));
        if (file[i].start != given[i].start)
            return QStringLiteral("it was made for %1, and --assign gives %2 (%3: another start)")
                .arg(list(file), list(given), given[i].key);
        if (file[i].step != given[i].step)
            return QStringLiteral("it was made for %1, and --assign gives %2 (%3: another step)")
                .arg(list(file), list(given), given[i].key);
    }
    return {};
}

std::optional<Assigned> RecordedValues(const QByteArray& line, const QList<Assign>& assigns) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue assigned = doc.object().value(QStringLiteral("assigned"));
    // Equal size, together with every key being found below, means the line was numbered by
    // exactly these keys. A line with more or fewer is not taken as a partial match.
    if (!assigned.isObject() || assigned.toObject().size() != assigns.size())
        return std::nullopt;
    Assigned values;
    // Values follow the order of assigns, not that of the JSON object, so that ValuesKey gives
    // equal text for equal values.
    for (const Assign& a : assigns) {
        const QJsonValue v = assigned.toObject().value(a.key);
        if (!v.isString())
            return std::nullopt;
        values.append({a.key, v.toString()});
    }
    return values;
}

QString RecordedLabel(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    // Empty stands for a line that is not a JSON object, has no label, or has one that is not a
    // string.
    return doc.isObject() ? doc.object().value(QStringLiteral("label")).toString() : QString();
}

// For example "can.tx_id=01 06"; several pairs are joined by a space in list order. Two lists
// compare equal only if their order is the same.
QString ValuesKey(const Assigned& values) {
    QStringList parts;
    for (const auto& [key, value] : values)
        parts << key + u'=' + value;
    return parts.join(u' ');
}

// Closing the descriptor gives up the flock, as does the end of the process, so a crash leaves no
// stale lock. The lock file itself stays on disk.
StateLock::~StateLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString StateLock::PathFor(const QString& statePath) {
    return statePath + QStringLiteral(".lock");
}

QString StateLock::Take(const QString& statePath) {
    const QString path = PathFor(statePath);
    if (const QString why = safe::CheckTarget(path); !why.isEmpty())
        return QStringLiteral("cannot lock the state file with %1: %2").arg(safe::Printable(path), why);
    const QByteArray name = safe::NativeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // The text is made before close is called, which may change errno.
        const QString why = fd < 0 ? (errno == ELOOP ? QStringLiteral("it is a symbolic link") : SystemText(errno))
                                   : QStringLiteral("not a regular file");
        if (fd >= 0)
            ::close(fd);
        return QStringLiteral("cannot lock the state file with %1: %2").arg(safe::Printable(path), why);
    }
    // Without waiting: a lock held elsewhere fails at once with EWOULDBLOCK, so the user is told
    // instead of the program hanging.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            return QStringLiteral("cannot lock the state file with %1: %2").arg(safe::Printable(path), SystemText(error));
        const qint64 pid = FlockHolder(name);
        const QString program = pid > 0 ? ProgramOfPid(pid) : QString();
        // The wording depends on what can be found out: no PID, a PID alone, or the program's name
        // with its PID.
        const QString holder = pid <= 0 ? QStringLiteral("another station")
                               : program.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                                                   : QStringLiteral("%1 (PID %2)").arg(program, QString::number(pid));
        return QStringLiteral("state file %1 is in use by %2; two stations never share one: give each its own "
                              "--state, numbering one series with interleaved START:STEP (0x100:2 and 0x101:2)")
            .arg(safe::Printable(statePath), holder);
    }
    // The descriptor is kept open from here on, because the lock lasts only as long as it does.
    m_fd = fd;
    return {};
}

Record::~Record() {
    if (m_fd >= 0)
        ::close(m_fd);
}

QString Record::Open(const QString& path) {
    if (const QString why = safe::CheckTarget(path); !why.isEmpty())
        return why;
    // O_APPEND puts each write at the file's current end, whatever was there before. O_NONBLOCK
    // keeps the open from waiting on a FIFO that has no reader; the type check below then turns
    // away whatever is not a regular file.
    const QByteArray name = safe::NativeName(path);
    // O_NOFOLLOW: a link planted where the record goes is refused, not written through.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK,
                          0666);
    if (fd < 0)
        return errno == ELOOP ? QStringLiteral("it is a symbolic link") : SystemText(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("not a regular file");
    }
    m_fd = fd;
    m_path = path;
    return {};
}

// On success error is left untouched, so the caller passes it in empty. If reading fails midway,
// error is set and the lines read so far are still returned.
QList<QByteArray> Record::Lines(QString& error) const {
    // Read through a descriptor of its own, from the start; what is open is the same file.
    const QByteArray name = safe::NativeName(m_path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = SystemText(errno);
        return {};
    }
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = SystemText(errno);
        if (got <= 0)
            break;
        text.append(buffer, got);
    }
    ::close(fd);
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped along with blank lines. A
    // last line without its newline is returned like the others.
    QList<QByteArray> lines = text.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// Takes the line without its newline. An empty result means that the whole line was written,
// synced to disk, and is in the file that still bears the record's name.
QString Record::Append(const QByteArray& line) {
    if (m_fd < 0)
        return QStringLiteral("the record is not open");
    const QByteArray whole = line + '\n';
    // The size beforehand is what a failed write is cut back to; if it cannot be had, nothing is
    // cut.
    struct stat before {};
    const bool sized = ::fstat(m_fd, &before) == 0;
    ssize_t put = -1;
    do {
        put = ::write(m_fd, whole.constData(), static_cast<size_t>(whole.size()));
    } while (put < 0 && errno == EINTR);
    int error = put < 0 ? errno : 0;
    if (put >= 0 && put < whole.size()) {
        // The rest, only to learn why it would not go: a full disk, a size limit.
        ssize_t more = -1;
        do {
            more = ::write(m_fd, whole.constData() + put, static_cast<size_t>(whole.size() - put));
        } while (more < 0 && errno == EINTR);
        // If 120 of 200 bytes went out and the second write adds the other 80, the line is whole
        // and the error is cleared. A second write that again falls short gives no errno, so a
        // full disk is reported.
        error = more < 0 ? errno : ENOSPC;
        put = more > 0 ? put + more : put;
        if (put == whole.size())
            error = 0;
    }
    if (error == 0 && ::fsync(m_fd) != 0)
        error = errno;
    if (error == 0) {
        // Lines written to a record someone removed or replaced would reach no one.
        struct stat open {}, named {};
        // Device and inode together identify a file, so a new file under the old name is noticed.
        // A name that no longer resolves counts the same.
        if (::fstat(m_fd, &open) != 0 || ::stat(safe::NativeName(m_path).constData(), &named) != 0 ||
            open.st_dev != named.st_dev || open.st_ino != named.st_ino)
            return QStringLiteral("it was removed or replaced while the station ran; the last line went to the "
                                  "file no longer there");
        return {};
    }
    // Half a line would read as a broken record: take it back off.
    if (put > 0 && sized && ::ftruncate(m_fd, before.st_size) == 0)
        ::fsync(m_fd);
    // The saved error is reported, not errno, which the truncation and sync may have changed
    // since.
    return SystemText(error);
}

} // namespace station
