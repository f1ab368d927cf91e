#include "StartupConfig.h"

#include "Payload.h"

ModuleConfig ModuleStartupConfig() {
    ModuleConfig c;
    c.baudCode = 4; // 9600
    c.btr0 = 0x03;  // 125 kbit/s
    c.btr1 = 0x1C;
    c.filterMode = 0x08; // single filter
    c.acr = {0x00, 0x00, 0x00, 0x00};
    c.amr = {0x00, 0x1F, 0xFF, 0xFF};
    c.conversionMode = 1; // transparent with identifier
    c.direction = 3;      // both ways
    c.gap = 3;
    c.idOffset = 1;
    c.idLength = 2;
    c.forwardFlags = payload::kForwardCanId;
    c.frameFormat = 0x00;                // standard frames
    c.txId = {0x24, 0x60, 0xFF, 0xFF};   // identifier 0x123
    return c;
}
