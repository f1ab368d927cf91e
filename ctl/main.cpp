// tolvarctl: read, save, write and verify converter modules from the command line, many at once.
#include "Batch.h"
#include "BitTiming.h"
#include "CtlVersion.h"
#include "Exchange.h"
#include "PortList.h"
#include "Profile.h"
#include "SafeOutput.h"
#include "Signals.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include <unistd.h>

namespace {

// Exit statuses, documented in the man page and the README.
enum Exit : int {
    kOk = 0,
    kPortFailed = 1,
    kUsage = 2,
    kBadProfile = 3,
    kDiffers = 4,
    kInterrupted = 130,
};

// Raised by SIGINT, SIGTERM or SIGHUP (see Signals.h).
std::atomic<bool>& g_interrupted = ending::Flag();

// Largest profile taken in; the profile codec's own limit will take its place.
constexpr qint64 kMaxProfileBytes = 1024 * 1024;

void Out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

// Colour only for a person at a terminal; pipes and files get plain text.
bool g_colour = false;

QString Paint(const QString& text, bool good) {
    if (!g_colour)
        return text;
    return QStringLiteral("\x1b[%1m%2\x1b[0m")
        .arg(good ? QStringLiteral("32") : QStringLiteral("1;31"), text);
}

const char* const kUsageText =
    "Usage: tolvarctl COMMAND [OPTION]... [ARGUMENT]...\n"
    "Read, save, write and verify CAN-bus to serial converter modules.\n"
    "\n"
    "Commands:\n"
    "  ports               list the serial ports\n"
    "  read PORT           read a module and print its configuration\n"
    "  write PROFILE PORT...   write a profile to every port at once\n"
    "  verify PROFILE PORT...  compare modules with a profile\n"
    "  find [PORT]...      list the ports where a module answers\n"
    "  show PROFILE        print a profile decoded\n"
    "  btr BTR0 BTR1       decode a CAN bit-timing pair\n"
    "\n"
    "tolvarctl COMMAND --help describes one command; --version prints the version.\n"
    "Exit status: 0 success, 1 a port failed, 2 usage error, 3 bad profile,\n"
    "4 verify found a difference, 129/130/143 ended by SIGHUP/SIGINT/SIGTERM.\n"
    "--timeout SECONDS (read, write, verify, find): each exchange's overall deadline, default 10.\n";

struct Command {
    const char* name;
    const char* help;
};

const Command kCommands[] = {
    {"ports", "Usage: tolvarctl ports [--json]\n"
              "List the system's serial ports in natural name order, with description, maker, serial\n"
              "number and USB vendor:product where known. Pseudo-terminals are not listed.\n"
              "  --json   print a JSON array instead\n"},
    {"read", "Usage: tolvarctl read [--json] [-o FILE] PORT\n"
             "Read the module on PORT and print its configuration, decoded, with units.\n"
             "  --json     print the profile (JSON) instead\n"
             "  -o FILE    also save the profile to FILE\n"},
    {"write", "Usage: tolvarctl write [--dry-run] PROFILE PORT...\n"
              "Write the profile to every PORT at once and check each module's reply against it.\n"
              "One line per port (port, outcome, time), then a summary. PROFILE - reads standard input.\n"
              "  --dry-run  print the frame that would be sent, in hex, and send nothing\n"},
    {"verify", "Usage: tolvarctl verify PROFILE PORT...\n"
               "Read every PORT at once and compare each module with the profile, without writing.\n"
               "Prints the fields that differ (name, module's value, profile's value); exit status 4\n"
               "when a module differs, 1 when a port failed.\n"},
    {"find", "Usage: tolvarctl find [--json] [PORT]...\n"
             "Send the read request to every listed port and to each PORT given, all at once, and\n"
             "print those where a module answers. Exit status 1 when none answers.\n"
             "  --json   print a JSON array of the answering ports\n"},
    {"show", "Usage: tolvarctl show PROFILE\n"
             "Print a profile decoded, as read does, without a module. Checks it as write does.\n"},
    {"btr", "Usage: tolvarctl btr BTR0 BTR1\n"
            "Decode an SJA1000 bit-timing pair (16 MHz oscillator), e.g. tolvarctl btr 00 1C:\n"
            "bit rate, sample point, SJW, time quanta and triple sampling.\n"},
};

struct Args {
    QString command;
    QStringList positional;
    bool json = false;
    bool dryRun = false;
    QString output;
    qint64 deadlineMs = kExchangeDeadlineMs;
};

BatchStop Stop(const Args& a) {
    return BatchStop{&g_interrupted, ending::WakeFd(), a.deadlineMs};
}

int Usage(const QString& why, const QString& command = {}) {
    Err(QStringLiteral("tolvarctl: ") + why);
    Err(command.isEmpty() ? QStringLiteral("Try 'tolvarctl --help'.")
                          : QStringLiteral("Try 'tolvarctl %1 --help'.").arg(command));
    return kUsage;
}

// Reads and checks a profile; prints every error. nullopt: exit with kBadProfile.
std::optional<ModuleConfig> LoadProfile(const QString& path) {
    // Read through poll on the signal pipe: Ctrl+C ends the wait for a profile on standard input.
    const bool fromStdin = path == u"-";
    if (fromStdin)
        Err(QStringLiteral("tolvarctl: reading the profile from standard input"));
    const int fd =
        fromStdin ? STDIN_FILENO : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QByteArray text;
    int error = errno;
    const ending::Input input =
        fd < 0 ? ending::Input::Failed : ending::ReadAll(fd, kMaxProfileBytes, text, error);
    if (fd >= 0 && !fromStdin)
        ::close(fd);
    if (input == ending::Input::Signalled)
        return std::nullopt;
    if (input != ending::Input::Complete) {
        Err(QStringLiteral("tolvarctl: cannot read profile %1: %2")
                .arg(path, input == ending::Input::TooLarge
                               ? QStringLiteral("larger than %1 bytes").arg(kMaxProfileBytes)
                               : QString::fromLocal8Bit(std::strerror(error))));
        return std::nullopt;
    }
    const profile::Parsed parsed = profile::FromJson(text);
    if (!parsed.config) {
        Err(QStringLiteral("tolvarctl: %1: %2 error(s), nothing sent:").arg(path).arg(parsed.errors.size()));
        for (const QString& e : parsed.errors)
            Err(QStringLiteral("  ") + e);
    }
    return parsed.config;
}

QString Seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

int CmdPorts(const Args& a) {
    const QList<PortEntry> ports = ListSerialPorts({});
    if (a.json) {
        QJsonArray list;
        for (const PortEntry& p : ports) {
            QJsonObject o;
            o[QStringLiteral("name")] = p.text;
            o[QStringLiteral("path")] = p.path;
            o[QStringLiteral("description")] = p.description;
            o[QStringLiteral("manufacturer")] = p.manufacturer;
            o[QStringLiteral("serial_number")] = p.serialNumber;
            if (p.vendorId != 0 || p.productId != 0)
                o[QStringLiteral("usb_id")] = QString::asprintf("%04x:%04x", p.vendorId, p.productId);
            list.append(o);
        }
        Out(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)).trimmed());
        return kOk;
    }
    if (ports.isEmpty())
        Err(QStringLiteral("tolvarctl: no serial ports found"));
    for (const PortEntry& p : ports) {
        QStringList parts{p.path};
        for (const QString& s : {p.description, p.manufacturer, p.serialNumber}) {
            if (!s.isEmpty())
                parts << s;
        }
        if (p.vendorId != 0 || p.productId != 0)
            parts << QString::asprintf("%04x:%04x", p.vendorId, p.productId);
        Out(parts.join(QStringLiteral("  ")));
    }
    return kOk;
}

void Progress(const PortOutcome& o, int& finished, qsizetype total) {
    ++finished;
    Err(QStringLiteral("tolvarctl: [%1/%2] %3 %4")
            .arg(finished)
            .arg(total)
            .arg(o.port, o.cause == Cause::Ok ? QStringLiteral("done") : QStringLiteral("failed")));
}

int CmdRead(const Args& a) {
    if (a.positional.size() != 1)
        return Usage(QStringLiteral("read takes one PORT"), a.command);
    // Before any port is touched: a read that cannot be saved is not started.
    if (const QString why = a.output.isEmpty() ? QString() : safe::CheckTarget(a.output); !why.isEmpty())
        return Usage(QStringLiteral("cannot save to %1: %2").arg(a.output, why), a.command);
    Err(QStringLiteral("tolvarctl: reading %1").arg(a.positional[0]));
    const PortOutcome o = ReadPorts(a.positional, Stop(a)).constFirst();
    if (o.cause != Cause::Ok) {
        Err(QStringLiteral("tolvarctl: %1: %2").arg(o.port, CauseText(o)));
        return o.cause == Cause::Cancelled ? ending::ExitStatus() : kPortFailed;
    }
    if (!a.output.isEmpty()) {
        // "saved" only once the file is on disk; otherwise the read goes to standard output.
        if (const QString why = safe::Save(a.output, profile::ToText(*o.module)); !why.isEmpty()) {
            Err(QStringLiteral("tolvarctl: cannot save %1: %2; the profile follows on standard output")
                    .arg(a.output, why));
            std::fputs(profile::ToText(*o.module).constData(), stdout);
            return kPortFailed;
        }
        Err(QStringLiteral("tolvarctl: profile saved to %1").arg(a.output));
    }
    if (a.json)
        std::fputs(profile::ToText(*o.module).constData(), stdout);
    else
        for (const QString& line : profile::Describe(*o.module))
            Out(line);
    return kOk;
}

QString Interruption(const QList<PortOutcome>& outcomes, bool writing) {
    QStringList done, sentOnly, untouched;
    for (const PortOutcome& o : outcomes) {
        if (o.cause == Cause::Ok)
            done << o.port;
        else if (o.sent)
            sentOnly << o.port;
        else
            untouched << o.port;
    }
    const auto list = [](const QStringList& l) {
        return l.isEmpty() ? QStringLiteral("none") : l.join(u' ');
    };
    if (!writing)
        return QStringLiteral("interrupted: read %1; not read %2")
            .arg(list(done), list(sentOnly + untouched));
    return QStringLiteral("interrupted: written %1; sent, not confirmed %2; not written %3")
        .arg(list(done), list(sentOnly), list(untouched));
}

int CmdWrite(const Args& a) {
    if (a.positional.size() < 2)
        return Usage(QStringLiteral("write takes a PROFILE and at least one PORT"), a.command);
    const std::optional<ModuleConfig> config = LoadProfile(a.positional[0]);
    // A signal while the profile was awaited ends the run before anything is sent.
    if (g_interrupted.load())
        return ending::ExitStatus();
    if (!config)
        return kBadProfile;
    const QStringList ports = a.positional.mid(1);
    const WriteFrame frame = config->EncodeWriteFrame();
    if (a.dryRun) {
        Out(QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(frame.data()), frame.size()).toHex(' ').toUpper()));
        Err(QStringLiteral("tolvarctl: dry run, nothing sent to %1").arg(ports.join(u' ')));
        return kOk;
    }
    Err(QStringLiteral("tolvarctl: writing %1 port(s)").arg(ports.size()));
    int finished = 0;
    const QList<PortOutcome> outcomes = WritePorts(
        ports, *config, Stop(a), [&](const PortOutcome& o) { Progress(o, finished, ports.size()); });
    int ok = 0;
    for (const PortOutcome& o : outcomes) {
        const bool good = o.cause == Cause::Ok;
        ok += good ? 1 : 0;
        Out(QStringLiteral("%1  %2  %3")
                .arg(o.port, Paint(good ? QStringLiteral("written") : CauseText(o), good), Seconds(o.ms)));
        if (o.cause == Cause::Mismatch) {
            for (const profile::Difference& d : profile::Compare(*o.module, *config))
                Out(QStringLiteral("    %1: module %2, sent %3").arg(d.key, d.module, d.profile));
        }
    }
    if (g_interrupted.load()) {
        Out(Interruption(outcomes, true));
        return ending::ExitStatus();
    }
    Out(QStringLiteral("%1 of %2 written").arg(ok).arg(outcomes.size()));
    return ok == outcomes.size() ? kOk : kPortFailed;
}

int CmdVerify(const Args& a) {
    if (a.positional.size() < 2)
        return Usage(QStringLiteral("verify takes a PROFILE and at least one PORT"), a.command);
    const std::optional<ModuleConfig> config = LoadProfile(a.positional[0]);
    if (g_interrupted.load())
        return ending::ExitStatus();
    if (!config)
        return kBadProfile;
    const QStringList ports = a.positional.mid(1);
    Err(QStringLiteral("tolvarctl: verifying %1 port(s)").arg(ports.size()));
    int finished = 0;
    const QList<PortOutcome> outcomes =
        ReadPorts(ports, Stop(a), [&](const PortOutcome& o) { Progress(o, finished, ports.size()); });
    int matching = 0, differing = 0, failed = 0;
    for (const PortOutcome& o : outcomes) {
        if (o.cause != Cause::Ok) {
            ++failed;
            Out(QStringLiteral("%1  %2  %3").arg(o.port, Paint(CauseText(o), false), Seconds(o.ms)));
            continue;
        }
        const QList<profile::Difference> diffs = profile::Compare(*o.module, *config);
        if (diffs.isEmpty()) {
            ++matching;
            Out(QStringLiteral("%1  %2  %3")
                    .arg(o.port, Paint(QStringLiteral("matches"), true), Seconds(o.ms)));
            continue;
        }
        ++differing;
        Out(QStringLiteral("%1  %2  %3").arg(o.port, Paint(QStringLiteral("differs"), false), Seconds(o.ms)));
        for (const profile::Difference& d : diffs)
            Out(QStringLiteral("    %1: module %2, profile %3").arg(d.key, d.module, d.profile));
    }
    if (g_interrupted.load()) {
        Out(Interruption(outcomes, false));
        return ending::ExitStatus();
    }
    Out(QStringLiteral("%1 match, %2 differ, %3 failed").arg(matching).arg(differing).arg(failed));
    return failed > 0 ? kPortFailed : differing > 0 ? kDiffers : kOk;
}

int CmdFind(const Args& a) {
    QStringList ports;
    for (const PortEntry& p : ListSerialPorts(a.positional))
        ports << p.path;
    Err(QStringLiteral("tolvarctl: asking %1 port(s)").arg(ports.size()));
    const QList<PortOutcome> outcomes = ReadPorts(ports, Stop(a));
    QJsonArray found;
    for (const PortOutcome& o : outcomes) {
        if (o.cause != Cause::Ok) {
            Err(QStringLiteral("tolvarctl: %1: %2").arg(o.port, CauseText(o)));
            continue;
        }
        found.append(o.port);
        if (!a.json)
            Out(o.port);
    }
    if (a.json)
        Out(QString::fromUtf8(QJsonDocument(found).toJson(QJsonDocument::Compact)));
    if (g_interrupted.load())
        return ending::ExitStatus();
    return found.isEmpty() ? kPortFailed : kOk;
}

int CmdShow(const Args& a) {
    if (a.positional.size() != 1)
        return Usage(QStringLiteral("show takes one PROFILE"), a.command);
    const std::optional<ModuleConfig> config = LoadProfile(a.positional[0]);
    if (g_interrupted.load())
        return ending::ExitStatus();
    if (!config)
        return kBadProfile;
    for (const QString& line : profile::Describe(*config))
        Out(line);
    return kOk;
}

int CmdBtr(const Args& a) {
    const QStringList bytes = a.positional.join(u' ').split(u' ', Qt::SkipEmptyParts);
    static const QRegularExpression hexByte(QStringLiteral("^(0[xX])?[0-9A-Fa-f]{1,2}$"));
    if (bytes.size() != 2 || !hexByte.match(bytes[0]).hasMatch() || !hexByte.match(bytes[1]).hasMatch())
        return Usage(QStringLiteral("btr takes two hex bytes, BTR0 and BTR1, e.g. 00 1C"), a.command);
    const auto byte = [](const QString& s) { return static_cast<std::uint8_t>(s.toUInt(nullptr, 16)); };
    const BitTiming t = DecodeBtr(byte(bytes[0]), byte(bytes[1]));
    Out(QStringLiteral("btr             %1")
            .arg(QString::asprintf("%02X %02X", byte(bytes[0]), byte(bytes[1]))));
    Out(QStringLiteral("bit rate        %1 bit/s")
            .arg(t.BitRate(), 0, 'f', t.BitRate() == std::floor(t.BitRate()) ? 0 : 2));
    Out(QStringLiteral("sample point    %1 %").arg(t.SamplePoint(), 0, 'g', 6));
    Out(QStringLiteral("sjw             %1 quanta").arg(t.sjw));
    Out(QStringLiteral("prescaler       %1").arg(t.brp));
    Out(QStringLiteral("time quanta     %1 per bit (1 + tseg1 %2 + tseg2 %3), %4 ns each")
            .arg(t.QuantaPerBit())
            .arg(t.tseg1)
            .arg(t.tseg2)
            .arg(t.QuantumNs(), 0, 'g', 6));
    Out(QStringLiteral("sampling        %1")
            .arg(t.tripleSampling ? QStringLiteral("triple") : QStringLiteral("single")));
    return kOk;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvarctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVARCTL_VERSION));
    g_colour = ::isatty(STDOUT_FILENO) != 0 && qEnvironmentVariableIsEmpty("NO_COLOR");

    ending::Install();

    QStringList argsIn = QCoreApplication::arguments().mid(1);
    if (argsIn.isEmpty())
        return Usage(QStringLiteral("no command given"));
    if (argsIn[0] == u"--help" || argsIn[0] == u"-h" || argsIn[0] == u"help") {
        if (argsIn.size() > 1) {
            for (const Command& c : kCommands) {
                if (argsIn[1] == QLatin1String(c.name)) {
                    std::fputs(c.help, stdout);
                    return kOk;
                }
            }
            return Usage(QStringLiteral("unknown command '%1'").arg(argsIn[1]));
        }
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    if (argsIn[0] == u"--version" || argsIn[0] == u"-V") {
        Out(QStringLiteral("tolvarctl " TOLVARCTL_VERSION));
        return kOk;
    }

    Args a;
    a.command = argsIn.takeFirst();
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if (a.command == QLatin1String(c.name))
            command = &c;
    }
    if (command == nullptr)
        return Usage(QStringLiteral("unknown command '%1'").arg(a.command));

    const bool takesJson = a.command == u"ports" || a.command == u"read" || a.command == u"find";
    bool optionsEnd = false;
    for (qsizetype i = 0; i < argsIn.size(); ++i) {
        const QString& s = argsIn[i];
        if (optionsEnd || !s.startsWith(u'-') || s == u"-") {
            a.positional << s;
        } else if (s == u"--") {
            optionsEnd = true;
        } else if (s == u"--help" || s == u"-h") {
            std::fputs(command->help, stdout);
            return kOk;
        } else if (s == u"--json" && takesJson) {
            a.json = true;
        } else if (s == u"--dry-run" && a.command == u"write") {
            a.dryRun = true;
        } else if ((s == u"-o" || s == u"--output") && a.command == u"read") {
            if (++i >= argsIn.size())
                return Usage(QStringLiteral("%1 needs a FILE").arg(s), a.command);
            a.output = argsIn[i];
        } else if (s == u"--timeout" && (a.command == u"read" || a.command == u"write" ||
                                         a.command == u"verify" || a.command == u"find")) {
            // Seconds, fractions allowed, up to a day.
            bool ok = false;
            const double seconds = ++i < argsIn.size() ? argsIn[i].toDouble(&ok) : 0.0;
            if (!ok || !(seconds > 0.0 && seconds <= 86400.0))
                return Usage(QStringLiteral("--timeout needs SECONDS, more than 0 and at most 86400"),
                             a.command);
            a.deadlineMs = std::max<qint64>(1, std::llround(seconds * 1000.0));
        } else {
            return Usage(QStringLiteral("unknown option '%1' for %2").arg(s, a.command), a.command);
        }
    }

    if (a.command == u"ports")
        return a.positional.isEmpty() ? CmdPorts(a)
                                      : Usage(QStringLiteral("ports takes no argument"), a.command);
    if (a.command == u"read")
        return CmdRead(a);
    if (a.command == u"write")
        return CmdWrite(a);
    if (a.command == u"verify")
        return CmdVerify(a);
    if (a.command == u"find")
        return CmdFind(a);
    if (a.command == u"show")
        return CmdShow(a);
    return CmdBtr(a);
}
