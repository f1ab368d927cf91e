// The application: one instance, runs the main window and ends with it.
#pragma once

#include <QApplication>
#include <QStringList>

class CtolvarApp : public QApplication {
    Q_OBJECT
public:
    CtolvarApp(int& argc, char** argv);

    // Runs the main window modally. Always false: there is nothing to do once it closes.
    bool InitInstance();

private:
    QStringList m_arguments; // after Qt's own options, each name as its bytes (see FromNativeName)
};
