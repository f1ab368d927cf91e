// Any bytes as a profile. A profile is accepted exactly when no error is reported; what is accepted
// prints and re-reads to the same payload, and `show` and `write --dry-run` describe the same
// configuration. The first 27 bytes, as a payload, survive a print and a read.
#include "FuzzCheck.h"
#include "ModuleConfig.h"
#include "Profile.h"

#include <algorithm>
#include <cstdint>

namespace {

QString Lines(const QStringList& lines) {
    return lines.join(u'\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const profile::Parsed parsed = profile::FromJson(text);
    FUZZ_CHECK(parsed.config.has_value() == parsed.errors.isEmpty(), Lines(parsed.errors));
    if (parsed.config) {
        const ModuleConfig& config = *parsed.config;
        const QByteArray printed = profile::ToText(config);
        const profile::Parsed again = profile::FromJson(printed);
        FUZZ_CHECK(again.config && again.config->PayloadHex() == config.PayloadHex(),
                   QString::fromUtf8(printed) + Lines(again.errors));
        // `show` describes the configuration; `write --dry-run` prints the frame it encodes.
        const WriteFrame frame = config.EncodeWriteFrame();
        const ModuleConfig sent = ModuleConfig::FromFrame(frame.data());
        FUZZ_CHECK(profile::Describe(sent) == profile::Describe(config), Lines(profile::Describe(config)) +
                                                                             QStringLiteral("\n--\n") +
                                                                             Lines(profile::Describe(sent)));
    }
    if (size >= frame::kPayloadSize) {
        Payload payload{};
        std::copy_n(data, payload.size(), payload.begin());
        const ModuleConfig config = ModuleConfig::FromPayload(payload);
        const QByteArray printed = profile::ToText(config);
        const profile::Parsed back = profile::FromJson(printed);
        FUZZ_CHECK(back.config && back.config->EncodeWriteFrame() == config.EncodeWriteFrame(),
                   fuzz::Hex(data, payload.size()) + u'\n' + QString::fromUtf8(printed) + Lines(back.errors));
    }
    return 0;
}
