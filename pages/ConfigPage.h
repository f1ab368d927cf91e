// What every tab page offers an exchange: it stores its controls into a configuration and shows
// one. Pages run in the order conversion, serial, CAN.
#pragma once

#include "ModuleConfig.h"

class IConfigPage {
public:
    virtual ~IConfigPage() = default;
    // Writes the page's fields of `config`; false after the page has told the user why. Fields
    // written before a refusal stay written.
    virtual bool StoreToFrame(ModuleConfig& config) = 0;
    // Shows a configuration that a module holds (or would hold).
    virtual void LoadFromFrame(const ModuleConfig& config) = 0;
};
