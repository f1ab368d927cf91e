/*
 * Runs the station window from parsed arguments to exit status. Help and unreadable options return
 * before the signal handling is installed. After that an incomplete request goes through the
 * set-up dialog, which hands over its window, while a complete one is built and begun here. Both
 * ways then run the event loop and take their status from the window.
 */
#include "StationLaunch.h"

#include "Message.h"
#include "Reporter.h"
#include "Signals.h"
#include "StationSetupDlg.h"
#include "StationWnd.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

namespace {

// As tolvarctl station ends: the signal's status, 1 after a fault, else 0.
int Status(const CStationWnd& window) {
    // A signal outranks a fault: when both happened, the signal's status is returned.
    if (ending::Asked().Raised())
        return ending::ExitStatus();
    return window.Faulted() ? 1 : 0;
}

} // namespace

int RunStationWindow(const QStringList& arguments) {
    const StationRequest request = ParseStationRequest(arguments);
    if (request.help) {
        std::fputs(qPrintable(request.helpText), stdout);
        return 0;
    }
    if (!request.problem.isEmpty()) {
        std::fprintf(stderr, "tolvar: %s\n", qPrintable(request.problem));
        return 2;
    }
    // SIGINT, SIGTERM and SIGHUP end the station as they end tolvarctl station; the window
    // watches ending::Asked().
    ending::Install(ending::Again::Ends);
    if (!request.complete) {
        // The set-up first; it starts the station itself.
        CStationSetupDlg setupDlg(request);
        // Closing the set-up without a station is no error and gives 0, unless a signal was
        // raised.
        if (setupDlg.exec() != QDialog::Accepted)
            return ending::Asked().Raised() ? ending::ExitStatus() : 0;
        // The window now belongs to this function, which keeps it alive past the event loop
        // because Status still reads it.
        std::unique_ptr<CStationWnd> window = setupDlg.TakeWindow();
        window->show();
        QApplication::exec();
        return Status(*window);
    }
    QString why;
    QStringList errors;
    const std::optional<station::Setup> setup = BuildStationSetup(request, why, errors);
    if (!setup) {
        std::fprintf(stderr, "tolvar: %s\n", qPrintable(why));
        for (const QString& e : errors)
            std::fprintf(stderr, "  %s\n", qPrintable(e));
        ShowMessage(nullptr, Message(why, QCoreApplication::translate("CStationWnd", "生产工位"), MsgIcon::Error,
                                     errors.join(u'\n')));
        return 2;
    }
    CStationWnd window(*setup);
    // Begin answers with the refusal's text, empty when the station runs; a refused window is
    // never shown and the exit status is 2.
    if (const QString refused = window.Begin(); !refused.isEmpty()) {
        std::fprintf(stderr, "tolvar: %s\n", qPrintable(refused));
        ShowMessage(nullptr, Message(refused, window.windowTitle(), MsgIcon::Error));
        return 2;
    }
    window.show();
    QApplication::exec();
    return Status(window);
}
