// tolvar-sim: the converter module on a pseudo-terminal, to run the tool without hardware.
#include "ModuleSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <pthread.h>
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
                       "The first line of standard output is the device to open in the tool."));
    parser.addHelpOption();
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
        QStringLiteral("Hang up after N reply bytes, as if the adapter were pulled, and exit."),
        QStringLiteral("N"));
    const QCommandLineOption jam(QStringLiteral("jam"),
                                 QStringLiteral("Stop reading, so that the tool's writes cannot go out."));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Make PATH a symlink to the device while running."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Log each exchange to stderr in hex."));
    const QCommandLineOption untilStdin(QStringLiteral("until-stdin-closes"),
                                        QStringLiteral("Also stop when standard input closes."));
    parser.addOptions({noPacing, silent, cutAfter, wrongMagic, wrongCrc, swapCrc, chunks, extra, hangupAfter,
                       jam, link, verbose, untilStdin});
    parser.process(app);

    SimFaults faults;
    faults.silent = parser.isSet(silent);
    faults.wrongMagic = parser.isSet(wrongMagic);
    faults.wrongCrc = parser.isSet(wrongCrc);
    faults.swapCrc = parser.isSet(swapCrc);
    faults.jamInput = parser.isSet(jam);
    if (!ReadCount(parser, cutAfter.names().constFirst(), faults.cutAfter) ||
        !ReadCount(parser, extra.names().constFirst(), faults.extraBytes) ||
        !ReadCount(parser, hangupAfter.names().constFirst(), faults.hangupAfter) ||
        (parser.isSet(chunks) && !ReadChunks(parser.value(chunks), faults)))
        return 2;

    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        const QFileInfo info(linkPath);
        // A symlink left by a run that was killed may go; anything else is not ours.
        if (info.exists() && !info.isSymLink()) {
            std::fprintf(stderr, "tolvar-sim: %s exists and is not a symlink\n", qPrintable(linkPath));
            return 2;
        }
    }

    CModuleSim sim;
    QElapsedTimer clock;
    clock.start();
    if (parser.isSet(verbose)) {
        sim.SetTrace([&clock](const QString& line) {
            std::fprintf(stderr, "[%8.3f] %s\n", static_cast<double>(clock.elapsed()) / 1000.0,
                         qPrintable(line));
        });
    }
    sim.SetFaults(faults);
    if (!sim.Start(!parser.isSet(noPacing))) {
        std::fprintf(stderr, "tolvar-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const QByteArray device = sim.DevicePath().toLocal8Bit();
    const QByteArray linkName = QFile::encodeName(linkPath);
    if (!linkName.isEmpty()) {
        ::unlink(linkName.constData());
        if (::symlink(device.constData(), linkName.constData()) != 0) {
            std::fprintf(stderr, "tolvar-sim: cannot create %s: %s\n", linkName.constData(),
                         std::strerror(errno));
            return 1;
        }
    }

    std::printf("%s\n", device.constData());
    std::fflush(stdout);
    std::fprintf(stderr, "tolvar-sim: module on %s%s%s, 9600 8N1%s. Ctrl+C ends it.\n", device.constData(),
                 linkName.isEmpty() ? "" : " via ", linkName.constData(),
                 parser.isSet(noPacing) ? ", unpaced" : "");

    const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    const bool watchStdin = parser.isSet(untilStdin);
    for (;;) {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {watchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // The timeout only serves to notice a hang-up.
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0) {
            char buf[256];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
        if (!sim.IsRunning()) {
            std::fprintf(stderr, "tolvar-sim: module hung up\n");
            break;
        }
    }

    sim.Stop();
    if (!linkName.isEmpty())
        ::unlink(linkName.constData());
    return 0;
}
