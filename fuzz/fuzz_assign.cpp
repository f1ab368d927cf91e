// Any text as --assign KEY=START[:STEP]. Accepted exactly when no error is given; what is accepted
// reads back the same from the form it is shown in, and numbers the module's start-up
// configuration either with a value the field shows as given or with a reason why not.
#include "FuzzCheck.h"
#include "ModuleConfig.h"
#include "StationPlan.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first eight bytes (when there are) pick the module's place in the numbering.
    quint64 n = 0;
    const std::size_t head = size >= 8 ? 8 : 0;
    std::memcpy(&n, data, head);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + head, static_cast<qsizetype>(size - head));
    QString error;
    const std::optional<station::Assign> a = station::ParseAssign(text, error);
    FUZZ_CHECK(a.has_value() == error.isEmpty(), text + u'\n' + error);
    if (!a)
        return 0;
    QString again;
    const std::optional<station::Assign> back = station::ParseAssign(station::AssignText(*a), again);
    FUZZ_CHECK(back && *back == *a, station::AssignText(*a) + u'\n' + again);
    const station::Applied applied = station::Apply(ModuleConfig(), {*a}, n);
    FUZZ_CHECK(applied.config.has_value() == applied.error.isEmpty(), applied.error);
    FUZZ_CHECK(!applied.config || (applied.values.size() == 1 && applied.values[0].first == a->key), text);
    return 0;
}
