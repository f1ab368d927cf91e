// Drives a page with frame bytes, as the window's exchanges do: a store builds the frame that a
// write would send from the bytes given, a load shows a reply's payload.
#pragma once

#include "ConfigPage.h"

#include <algorithm>

namespace framedriver {

// Head and payload of a write frame for `config`; the checksum and the rest of `f` stay.
inline void PutFrame(const ModuleConfig& config, ConfigFrame& f) {
    const WriteFrame w = config.EncodeWriteFrame();
    std::copy(w.begin(), w.begin() + frame::kWriteCrcLow, f.begin());
}

// The write template as a 43-byte buffer: what a write starts from before the pages store.
inline ConfigFrame TemplateFrame() {
    ConfigFrame f{};
    PutFrame(ModuleConfig{}, f);
    return f;
}

// Stores the page into the payload of `f` and writes the head as a write would. The payload is
// written back on a refusal too.
inline bool Store(IConfigPage& page, ConfigFrame& f) {
    ModuleConfig config = ModuleConfig::FromFrame(f.data());
    const bool stored = page.StoreToFrame(config);
    PutFrame(config, f);
    return stored;
}

inline void Load(IConfigPage& page, const ConfigFrame& f) {
    page.LoadFromFrame(ModuleConfig::FromFrame(f.data()));
}

} // namespace framedriver
