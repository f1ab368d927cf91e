// tolvar-sim: the converter module on a pseudo-terminal, to run the tool without hardware.
#include "ModuleSim.h"
#include "SimCommands.h"
#include "tolvarVersion.h"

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
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Each module holds two descriptors; a large --count needs more than the usual soft limit.
void RaiseFileLimit(int modules) {
    rlimit lim{};
    // Two descriptors per module plus 64 for the rest of the process: 1000 modules need 2064, so a
    // soft limit of 1024 is raised to 2064, while one of 4096 is left alone.
    const auto need = static_cast<rlim_t>(modules) * 2 + 64;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < need) {
        // An unprivileged process may raise its soft limit only as far as the hard one, and
        // setrlimit refuses more outright. Clamping still gets as many descriptors as are to be
        // had.
        lim.rlim_cur = std::min(need, lim.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// One line of standard input, answered on standard output so that whoever drives the modules
// can wait for the change to hold; a line that makes no sense is said on standard error.
void Command(const QString& line, const std::vector<std::unique_ptr<CModuleSim>>& sims) {
    const SimCommand command = ParseSimCommand(line, sims.size());
    if (command.verb == SimCommand::None)
        return;
    if (command.verb == SimCommand::Refused) {
        std::fprintf(stderr, "tolvar-sim: '%s': %s\n", qPrintable(line), qPrintable(command.refusal));
        return;
    }
    CModuleSim& sim = *sims[command.index];
    // The index counts from 0, the answers from 1: a change to sims[0] is reported as module 1.
    const QByteArray number = QByteArray::number(static_cast<qulonglong>(command.index + 1));
    switch (command.verb) {
    case SimCommand::Config:
        sim.SetPayload(command.payload);
        std::printf("%s configured\n", number.constData());
        break;
    case SimCommand::Unplug:
        sim.Unplug();
        std::printf("%s unplugged\n", number.constData());
        break;
    case SimCommand::Plug:
        sim.Plug();
        std::printf("%s plugged\n", number.constData());
        break;
    case SimCommand::None:
    case SimCommand::Refused:
        break;
    }
    // Standard output into a pipe is fully buffered, so without the flush the driving program
    // would wait for an answer that is still sitting here.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    // Blocked before any thread exists, so only the signalfd below ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started later inherit this mask. A signal that arrives during start-up stays pending
    // and makes the signalfd readable at the first poll, so an early Ctrl+C is not lost.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Qt's event loop is never entered; the poll loop at the end does the main thread's waiting.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvar-sim"));

    const SimArguments arguments = ParseSimArguments(QCoreApplication::arguments());
    // Exit codes: 0 after help, version or a normal end, 2 for arguments or a link path that are
    // refused, 1 when the system denies something at start-up.
    switch (arguments.kind) {
    case SimArguments::Help:
        std::fputs(qPrintable(arguments.text), stdout);
        return 0;
    case SimArguments::Version:
        std::printf("tolvar-sim %s\n", TOLVAR_VERSION);
        return 0;
    case SimArguments::Refused:
        std::fprintf(stderr, "tolvar-sim: %s\n%s", qPrintable(arguments.text),
                     arguments.hint ? "Try 'tolvar-sim --help'.\n" : "");
        return 2;
    case SimArguments::Run:
        break;
    }
    const SimOptions& options = arguments.options;
    const SimFaults& faults = options.faults;
    const int modules = options.modules;

    const QString& linkPath = options.link;
    if (!linkPath.isEmpty()) {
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
        // This runs on the loop thread, from Unhooked, so it does no more than add one to the
        // eventfd's counter. The machine has cleared its running flag by then.
        sim.SetOnHangUp([hungUp] {
            const std::uint64_t one = 1;
            (void)!::write(hungUp, &one, sizeof one);
        });
        if (!sim.Start(options.paced)) {
            std::fprintf(stderr, "tolvar-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        const QByteArray device = sim.DevicePath().toLocal8Bit();
        if (options.verbose) {
            const QByteArray name = modules > 1 ? device + ": " : QByteArray();
            // Set after Start because the prefix needs the device path. The name is copied into
            // the callback, but the clock is held by reference and must stay alive while modules
            // can trace. An elapsed time of 12345 ms prints as 12.345.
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
        // symlink() never replaces an existing name, hence the unlink just before it.
        if (::symlink(devices.constData(), linkName.constData()) != 0) {
            std::fprintf(stderr, "tolvar-sim: cannot create %s: %s\n", linkName.constData(),
                         std::strerror(errno));
            return 1;
        }
    }

    // Only the device paths and command answers go to standard output, so a script can read them
    // without the chatter. The link already exists when this line appears.
    std::printf("%s\n", devices.constData());
    std::fflush(stdout);
    if (modules == 1) {
        std::fprintf(stderr, "tolvar-sim: module on %s%s%s, 9600 8N1%s. Ctrl+C ends it.\n",
                     devices.constData(), linkName.isEmpty() ? "" : " via ", linkName.constData(),
                     !options.paced ? ", unpaced" : "");
    } else {
        std::fprintf(stderr, "tolvar-sim: %d modules on %s ... %s, 9600 8N1%s. Ctrl+C ends them.\n", modules,
                     qPrintable(sims.front()->DevicePath()), qPrintable(sims.back()->DevicePath()),
                     !options.paced ? ", unpaced" : "");
    }

    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const bool untilStdinCloses = options.untilStdinCloses;
    bool readStdin = true;
    QByteArray pending;
    for (;;) {
        // poll skips an entry with a negative descriptor. Without that, standard input at its end
        // would be ready in every round and the loop would spin. The array is built afresh each
        // time, so after EINTR all revents are 0 and the round does nothing.
        pollfd fds[3] = {
            {sigFd, POLLIN, 0}, {readStdin ? STDIN_FILENO : -1, POLLIN, 0}, {hungUp, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        // Reading sets the counter back to 0; otherwise poll would return at once forever. Several
        // hang-ups may arrive as one wake-up, so the sum is ignored and the modules themselves are
        // asked below.
        if (fds[2].revents != 0) {
            std::uint64_t told = 0;
            (void)!::read(hungUp, &told, sizeof told);
        }
        // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and the read
        // then returns 0.
        if (fds[1].revents != 0) {
            char buf[4096];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0 && !(got < 0 && errno == EINTR)) {
                if (untilStdinCloses)
                    break;
                readStdin = false; // nothing more will come: stop looking
            } else if (got > 0) {
                pending.append(buf, got);
                // A read can end in mid-line or bring several lines. From "ab\ncd" the command
                // "ab" is run and "cd" waits for the rest.
                for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                    Command(QString::fromLocal8Bit(pending.left(end)).trimmed(), sims);
                    pending.remove(0, end + 1);
                }
                if (pending.size() > 4096)
                    pending.clear(); // no command is that long
            }
        }
        // One module hanging up among several does not end the program; the last one still running
        // does.
        if (std::none_of(sims.begin(), sims.end(), [](const auto& s) { return s->IsRunning(); })) {
            std::fprintf(stderr, modules == 1 ? "tolvar-sim: module hung up\n"
                                              : "tolvar-sim: every module hung up\n");
            break;
        }
    }

    // The modules go first, while the loop and the clock their callbacks use still exist.
    sims.clear();
    if (!linkName.isEmpty())
        ::unlink(linkName.constData());
    return 0;
}
