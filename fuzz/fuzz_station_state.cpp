// Any bytes as a station's state file. What is accepted is written again as the station writes it
// and reads back the same; what is refused says why.
#include "FuzzCheck.h"
#include "StationPlan.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<station::State> state = station::ParseState(text, error);
    FUZZ_CHECK(state.has_value() == error.isEmpty(), error);
    if (state) {
        const QByteArray written = station::StateText(*state);
        QString again;
        const std::optional<station::State> back = station::ParseState(written, again);
        FUZZ_CHECK(back && back->reserved == state->reserved && back->assigns == state->assigns,
                   QString::fromUtf8(written) + again);
    }
    return 0;
}
