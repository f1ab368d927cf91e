// tolvar: reads and writes the configuration of a CAN-bus to serial converter module.
#include "ShowProbe.h"
#include "tolvarApp.h"

int main(int argc, char** argv) {
    CtolvarApp app(argc, argv);
    ShowProbe::InstallIfAsked(app); // the start-up benchmark's probe; idle unless asked
    app.InitInstance();
    return 0;
}
