// tolvar: reads and writes the configuration of a CAN-bus to serial converter module.
#include "CommandLine.h"
#include "FontPrefetch.h"
#include "PortWatcher.h"
#include "QuitSignals.h"
#include "StationLaunch.h"
#include "tolvarApp.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr char kNoDisplay[] = "tolvar: no graphical display; tolvarctl reads and writes modules without one\n";

// Qt looks for a display unless a platform is named (-platform, QT_QPA_PLATFORM): offscreen,
// vnc and the like need none.
bool DisplayMissing(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    }
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// While the platform plug-in starts, Qt's messages wait: a plug-in that fails ends the program
// with our one line instead of Qt's advice to reinstall; one that starts passes them on.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};
QList<HeldMessage> g_held;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(1);
    }
    g_held.append({type, context.file, context.function, context.category, context.line, text});
}

void PassHeldMessages(QtMessageHandler previous) {
    for (const HeldMessage& m : std::exchange(g_held, {})) {
        const QMessageLogContext context(m.file.isNull() ? nullptr : m.file.constData(), m.line,
                                         m.function.isNull() ? nullptr : m.function.constData(),
                                         m.category.isNull() ? nullptr : m.category.constData());
        if (previous != nullptr)
            previous(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Help and version must work without a display, so they are answered before any window system
    // is touched.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (IsStationCommand(arguments)) {
        // The station's help too needs no display; Qt's own options are only read further on.
        const StationRequest station = ParseStationRequest(arguments);
        if (station.help) {
            QCoreApplication core(argc, argv);
            std::fputs(qPrintable(station.helpText), stdout);
            return 0;
        }
    }
    const StartAction action = ParseStartArguments(arguments).action;
    if (action != StartAction::Run && !IsStationCommand(arguments)) {
        QCoreApplication core(argc, argv);
        const QString text = action == StartAction::Help ? StartHelpText() : StartVersionText() + u'\n';
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (DisplayMissing(argc, argv)) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    // The port list and the font configuration are ready by the time the window asks for them.
    PrefetchPortWatch();
    PrefetchFontConfig();
    const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    CtolvarApp app(argc, argv);
    qInstallMessageHandler(previous);
    PassHeldMessages(previous);
    // QApplication has taken its own options out by now.
    if (IsStationCommand(QCoreApplication::arguments()))
        return RunStationWindow(QCoreApplication::arguments());
    InstallQuitSignals();
    app.InitInstance();
    return 0;
}
