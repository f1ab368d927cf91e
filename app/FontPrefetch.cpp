#include "FontPrefetch.h"

#include <fontconfig/fontconfig.h>

#include <future>
#include <utility>

namespace {
std::future<void>& Prefetched() {
    static std::future<void> done;
    return done;
}
bool g_started = false;
} // namespace

void PrefetchFontConfig() {
    if (std::exchange(g_started, true))
        return;
    // fontconfig makes its configuration current with an atomic swap, so a second reader at worst
    // wastes its work.
    Prefetched() = std::async(std::launch::async, [] { FcInit(); });
}

void AwaitFontConfig() {
    if (Prefetched().valid())
        Prefetched().get();
}
