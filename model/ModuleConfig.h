// The module's whole configuration as a value: one named field per payload byte (frame bytes 9..35).
#pragma once

#include "Payload.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

struct ModuleConfig {
    // A default configuration is the write template: every write starts from it, and the pages
    // overwrite what they own. Of its bytes only data bits, stop bits and flow control always
    // reach the module; ACR2/ACR3, gap, identifier offset and length and TXID2/TXID3 do when the
    // page leaves them alone. The rest are what the window shows at start.
    BYTE baudCode = 4; // 9600
    BYTE dataBits = 0x08;
    BYTE stopBits = 0x01;
    BYTE parity = 0;
    BYTE flowControl = 0;
    BYTE btr0 = 0x81; // 200 kbit/s
    BYTE btr1 = 0x7A;
    BYTE filterMode = 0x08; // single
    std::array<BYTE, 4> acr{0x00, 0x00, 0x00, 0x00};
    std::array<BYTE, 4> amr{0x00, 0x1F, 0xFF, 0xFF};
    BYTE conversionMode = 0;
    BYTE direction = 3;
    BYTE gap = 2;
    BYTE idOffset = 0;
    BYTE idLength = 1;
    BYTE forwardFlags = 0;
    BYTE frameFormat = 0x00; // standard
    std::array<BYTE, 4> txId{0x00, 0x00, 0xFF, 0xFF};

    bool operator==(const ModuleConfig&) const = default;

    // Every byte is taken as it is: values no list knows survive a later encode.
    static ModuleConfig FromPayload(const Payload& payload);
    // The payload of a reply (or of a write frame): bytes 9..35.
    static ModuleConfig FromFrame(const BYTE* frame);

    Payload ToPayload() const;
    // Writes the payload into bytes 9..35 of a frame; nothing else is touched.
    void StoreInto(BYTE* frame) const;
    // The 38 bytes to send: head for a write, payload, checksum.
    WriteFrame EncodeWriteFrame() const;

    // "08 00 01 ..." : two upper-case hex digits per byte, single spaces between.
    QString PayloadHex() const;
    // Exactly 27 groups of two hex digits (either case) with single spaces between and nothing
    // around them. nullopt with an English reason in `error` otherwise.
    static std::optional<ModuleConfig> FromPayloadHex(QStringView text, QString* error = nullptr);
};
