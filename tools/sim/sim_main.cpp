// tolvar-sim: the converter module on a pseudo-terminal, to run the tool without hardware.
#include "ModuleConfig.h"
#include "ModuleSim.h"
#include "tolvarVersion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

bool ReadCount(const QCommandLineParser& parser, const QString& name, int& out) {
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0) {
        std::fprintf(stderr, "tolvar-sim: --%s needs a whole number >= 0\n", qPrintable(name));
        return false;
    }
    out = value;
    return true;
}

bool ReadChunks(const QString& text, SimFaults& faults) {
    const QStringList parts = text.split(QLatin1Char(','));
    bool okSize = false;
    bool okPause = false;
    if (parts.size() == 2) {
        faults.chunkSize = parts[0].trimmed().toInt(&okSize);
        faults.chunkPauseMs = parts[1].trimmed().toInt(&okPause);
    }
    if (!okSize || !okPause || faults.chunkSize <= 0 || faults.chunkPauseMs < 0) {
        std::fprintf(stderr, "tolvar-sim: --chunks needs SIZE,PAUSE_MS with SIZE > 0, e.g. 10,500\n");
        return false;
    }
    return true;
}

// Refuses the command line as the man page says: a message on standard error, status 2.
int Refuse(const QString& why) {
    std::fprintf(stderr, "tolvar-sim: %s\nTry 'tolvar-sim --help'.\n", qPrintable(why));
    return 2;
}

// Each module holds two descriptors; a large --count needs more than the usual soft limit.
void RaiseFileLimit(int modules) {
    rlimit lim{};
    const auto need = static_cast<rlim_t>(modules) * 2 + 64;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < need) {
        lim.rlim_cur = std::min(need, lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// One line of standard input: "unplug N", "plug N" or "config N HEX...", N counting the devices
// from 1 as printed (left out with one module). Answers on standard output, so that whoever drives
// the modules can wait for the change to hold; a line that makes no sense is said on standard error.
void Command(const QString& line, const std::vector<std::unique_ptr<CModuleSim>>& sims) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString verb = words.takeFirst();
    const auto refuse = [&line](const char* why) {
        std::fprintf(stderr, "tolvar-sim: '%s': %s\n", qPrintable(line), why);
    };
    if (verb != u"unplug" && verb != u"plug" && verb != u"config")
        return refuse("not a command (unplug N, plug N, config N HEX)");
    std::size_t index = 0;
    bool named = false;
    if (!words.isEmpty() && words.constFirst().size() <= 6) {
        bool ok = false;
        const int n = words.constFirst().toInt(&ok);
        if (ok) {
            if (n < 1 || static_cast<std::size_t>(n) > sims.size())
                return refuse("no module with that number");
            index = static_cast<std::size_t>(n - 1);
            named = true;
            words.removeFirst();
        }
    }
    if (!named && sims.size() > 1)
        return refuse("which module? name it by its number, from 1");
    CModuleSim& sim = *sims[index];
    const QByteArray number = QByteArray::number(static_cast<qulonglong>(index + 1));
    if (verb == u"config") {
        QString why;
        const std::optional<ModuleConfig> config = ModuleConfig::FromPayloadHex(words.join(u' '), &why);
        if (!config)
            return refuse(qPrintable(QStringLiteral("config takes the 27 payload bytes in hex: ") + why));
        sim.SetPayload(config->ToPayload());
        std::printf("%s configured\n", number.constData());
    } else if (!words.isEmpty()) {
        return refuse("unplug and plug take only the module's number");
    } else if (verb == u"unplug") {
        sim.Unplug();
        std::printf("%s unplugged\n", number.constData());
    } else {
        sim.Plug();
        std::printf("%s plugged\n", number.constData());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    // Blocked before any thread exists, so only the signalfd below ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvar-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stands in for the CAN-bus to serial converter module on a pseudo-terminal.\n"
                       "The first line of standard output is the device to open in the tool; with\n"
                       "--count N, the N devices separated by spaces. Exit status: 0 when stopped, 1 when\n"
                       "no pseudo-terminal or link could be made, 2 for a bad command line.\n"
                       "\n"
                       "Commands on standard input, one a line; N is the module's place in that line,\n"
                       "from 1 (leave it out with one module). Each is answered on standard output.\n"
                       "  unplug N         the module is taken off: it answers nothing and drops what\n"
                       "                   arrives, a reply on its way included (\"N unplugged\")\n"
                       "  plug N           a new module on the same line: answers again, holding the\n"
                       "                   start-up configuration (\"N plugged\")\n"
                       "  config N HEX...  the module now holds these 27 payload bytes, e.g.\n"
                       "                   08 04 01 ... as tolvarctl read shows them (\"N configured\")"));
    // Our own help option: the built-in one brings --help-all, which would promise Qt's options.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral("Serve N modules from this one process, each on a pty of its own with its own "
                       "configuration; every other option applies to each. Default 1."),
        QStringLiteral("N"));
    const QCommandLineOption noPacing(
        QStringLiteral("no-pacing"),
        QStringLiteral("Take requests and send replies at once, not at 9600 bit/s."));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption cutAfter(QStringLiteral("cut-after"),
                                      QStringLiteral("Send only the first N bytes of each reply."),
                                      QStringLiteral("N"));
    const QCommandLineOption wrongMagic(QStringLiteral("wrong-magic"),
                                        QStringLiteral("Change the first letter of each reply."));
    const QCommandLineOption wrongCrc(QStringLiteral("wrong-crc"), QStringLiteral("Send wrong CRC bytes."));
    const QCommandLineOption swapCrc(QStringLiteral("swap-crc"),
                                     QStringLiteral("Send the CRC high byte first."));
    const QCommandLineOption chunks(QStringLiteral("chunks"),
                                    QStringLiteral("Send replies in pieces of SIZE bytes, PAUSE_MS apart."),
                                    QStringLiteral("SIZE,PAUSE_MS"));
    const QCommandLineOption extra(QStringLiteral("extra"),
                                   QStringLiteral("Send N further bytes after each reply."),
                                   QStringLiteral("N"));
    const QCommandLineOption hangupAfter(
        QStringLiteral("hangup-after"),
        QStringLiteral("Hang up after N reply bytes, as if the adapter were pulled; exit once "
                       "every module has hung up."),
        QStringLiteral("N"));
    const QCommandLineOption jam(QStringLiteral("jam"),
                                 QStringLiteral("Stop reading, so that the tool's writes cannot go out."));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Make PATH a symlink to the device while running (one module only)."),
        QStringLiteral("PATH"));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Log each exchange to stderr in hex (with --count, each line names its device)."));
    const QCommandLineOption untilStdin(QStringLiteral("until-stdin-closes"),
                                        QStringLiteral("Also stop when standard input closes."));
    parser.addOptions({help, version, count, noPacing, silent, cutAfter, wrongMagic, wrongCrc, swapCrc,
                       chunks, extra, hangupAfter, jam, link, verbose, untilStdin});
    if (!parser.parse(QCoreApplication::arguments()))
        return Refuse(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("tolvar-sim %s\n", TOLVAR_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return Refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    SimFaults faults;
    faults.silent = parser.isSet(silent);
    faults.wrongMagic = parser.isSet(wrongMagic);
    faults.wrongCrc = parser.isSet(wrongCrc);
    faults.swapCrc = parser.isSet(swapCrc);
    faults.jamInput = parser.isSet(jam);
    int modules = 1;
    if (!ReadCount(parser, cutAfter.names().constFirst(), faults.cutAfter) ||
        !ReadCount(parser, extra.names().constFirst(), faults.extraBytes) ||
        !ReadCount(parser, hangupAfter.names().constFirst(), faults.hangupAfter) ||
        !ReadCount(parser, count.names().constFirst(), modules) ||
        (parser.isSet(chunks) && !ReadChunks(parser.value(chunks), faults)))
        return 2;
    if (modules < 1)
        return Refuse(QStringLiteral("--count needs at least 1"));

    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        if (modules > 1)
            return Refuse(QStringLiteral("--link makes one link; leave it out with --count above 1"));
        const QFileInfo info(linkPath);
        // A symlink left by a run that was killed may go; anything else is not ours.
        if (info.exists() && !info.isSymLink()) {
            std::fprintf(stderr, "tolvar-sim: %s exists and is not a symlink\n", qPrintable(linkPath));
            return 2;
        }
    }

    RaiseFileLimit(modules);
    // Each module that hangs up says so here, so that the wait below needs no timeout.
    const int hungUp = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (hungUp < 0) {
        std::fprintf(stderr, "tolvar-sim: cannot make an eventfd: %s\n", std::strerror(errno));
        return 1;
    }
    // Declared before the modules, so that it outlives them.
    CSimLoop loop;
    std::vector<std::unique_ptr<CModuleSim>> sims;
    QElapsedTimer clock;
    clock.start();
    QByteArray devices;
    for (int i = 0; i < modules; ++i) {
        sims.push_back(std::make_unique<CModuleSim>(loop));
        CModuleSim& sim = *sims.back();
        sim.SetFaults(faults);
        sim.SetOnHangUp([hungUp] {
            const std::uint64_t one = 1;
            (void)!::write(hungUp, &one, sizeof one);
        });
        if (!sim.Start(!parser.isSet(noPacing))) {
            std::fprintf(stderr, "tolvar-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        const QByteArray device = sim.DevicePath().toLocal8Bit();
        if (parser.isSet(verbose)) {
            const QByteArray name = modules > 1 ? device + ": " : QByteArray();
            sim.SetTrace([&clock, name](const QString& line) {
                std::fprintf(stderr, "[%8.3f] %s%s\n", static_cast<double>(clock.elapsed()) / 1000.0,
                             name.constData(), qPrintable(line));
            });
        }
        devices += (i > 0 ? " " : "") + device;
    }
    const QByteArray linkName = QFile::encodeName(linkPath);
    if (!linkName.isEmpty()) {
        ::unlink(linkName.constData());
        if (::symlink(devices.constData(), linkName.constData()) != 0) {
            std::fprintf(stderr, "tolvar-sim: cannot create %s: %s\n", linkName.constData(),
                         std::strerror(errno));
            return 1;
        }
    }

    std::printf("%s\n", devices.constData());
    std::fflush(stdout);
    if (modules == 1) {
        std::fprintf(stderr, "tolvar-sim: module on %s%s%s, 9600 8N1%s. Ctrl+C ends it.\n",
                     devices.constData(), linkName.isEmpty() ? "" : " via ", linkName.constData(),
                     parser.isSet(noPacing) ? ", unpaced" : "");
    } else {
        std::fprintf(stderr, "tolvar-sim: %d modules on %s ... %s, 9600 8N1%s. Ctrl+C ends them.\n", modules,
                     qPrintable(sims.front()->DevicePath()), qPrintable(sims.back()->DevicePath()),
                     parser.isSet(noPacing) ? ", unpaced" : "");
    }

    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const bool untilStdinCloses = parser.isSet(untilStdin);
    bool readStdin = true;
    QByteArray pending;
    for (;;) {
        pollfd fds[3] = {
            {sigFd, POLLIN, 0}, {readStdin ? STDIN_FILENO : -1, POLLIN, 0}, {hungUp, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        if (fds[2].revents != 0) {
            std::uint64_t told = 0;
            (void)!::read(hungUp, &told, sizeof told);
        }
        if (fds[1].revents != 0) {
            char buf[4096];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                if (untilStdinCloses)
                    break;
                readStdin = false; // nothing more will come: stop looking
            } else if (got > 0) {
                pending.append(buf, got);
                for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                    Command(QString::fromLocal8Bit(pending.left(end)).trimmed(), sims);
                    pending.remove(0, end + 1);
                }
                if (pending.size() > 4096)
                    pending.clear(); // no command is that long
            }
        }
        if (std::none_of(sims.begin(), sims.end(), [](const auto& s) { return s->IsRunning(); })) {
            std::fprintf(stderr, modules == 1 ? "tolvar-sim: module hung up\n"
                                              : "tolvar-sim: every module hung up\n");
            break;
        }
    }

    sims.clear();
    if (!linkName.isEmpty())
        ::unlink(linkName.constData());
    return 0;
}
