// The read and write exchanges with the module, free of any window.
#pragma once

#include "Frame.h"
#include "Message.h"
#include "SerialCom.h"

#include <functional>
#include <optional>
#include <span>

// What every tab page offers the exchanges. Pages run in the order conversion, serial, CAN.
class IFramePage {
public:
    virtual ~IFramePage() = default;
    // Writes the page's bytes; false after the page has told the user why.
    virtual bool StoreToFrame(BYTE* frame) = 0;
    // Shows the page's bytes of a reply that passed every check.
    virtual void LoadFromFrame(const BYTE* frame) = 0;
};

using PageList = std::span<IFramePage* const>;
// Sets port name and line settings of a fresh CSerialCom, right before Open.
using LineFiller = std::function<void(CSerialCom&)>;

enum class ExchangeResult {
    Refused, // a page refused its values and said so itself
    ReadNoReply,
    ReadBadMagic,
    ReadBadCrc,
    ReadOk,
    WriteOpenFailed,
    WriteShort,
    WriteBadReply,
    WriteBadCrc,
    WriteOk,
};

inline constexpr int kReadWindowSeconds = 3;
inline constexpr int kWriteWindowSeconds = 5;

// The message box that ends an exchange; none when a page refused.
std::optional<Message> MessageFor(ExchangeResult result);

// Sends the read request and collects the reply; true when exactly 43 bytes arrived.
bool RequestConfig(CSerialCom& com, const LineFiller& fill, BYTE* frame);

// Both exchanges close the port before they return, so the caller can report at once.
ExchangeResult ReadConfig(const LineFiller& fill, PageList pages);
ExchangeResult WriteConfig(const LineFiller& fill, PageList pages);
