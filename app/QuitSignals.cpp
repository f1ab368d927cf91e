#include "QuitSignals.h"

#include "Ending.h"

#include <QCoreApplication>
#include <QSocketNotifier>

void InstallQuitSignals() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    ending::Install(ending::Again::Ends);
    if (ending::Asked().WakeFd() < 0)
        return;
    // The wake descriptor stays readable: the notifier answers it once, and the loop quits.
    auto* notifier =
        new QSocketNotifier(ending::Asked().WakeFd(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::exit(0);
    });
}
