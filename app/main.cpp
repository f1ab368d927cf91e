// tolvar: reads and writes the configuration of a CAN-bus to serial converter module.
#include "tolvarApp.h"

int main(int argc, char** argv) {
    CtolvarApp app(argc, argv);
    app.InitInstance();
    return 0;
}
