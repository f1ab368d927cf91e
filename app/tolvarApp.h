// The application: one instance, runs the main window and ends with it.
#pragma once

#include <QApplication>

class CtolvarApp : public QApplication {
    Q_OBJECT
public:
    CtolvarApp(int& argc, char** argv);

    // Runs the main window modally. Always false: there is nothing to do once it closes.
    bool InitInstance();
};
