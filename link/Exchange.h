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
// Runs an exchange's port I/O and returns when it is done. Empty: right here, on this thread.
// The window hands it to a worker so that it keeps painting meanwhile.
using PortRunner = std::function<void(const std::function<void()>& io)>;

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

// The message box that ends an exchange; none when a page refused. `why` adds the system's
// reason as the detail when the port did not open.
std::optional<Message> MessageFor(ExchangeResult result, const OpenFailure& why = {});
// The window's wording of why a port did not open; empty when there is nothing to say.
QString OpenFailureDetail(const OpenFailure& why);
// The same in English for the command line, one line; empty when there is nothing to say.
QString OpenFailureText(const OpenFailure& why);

// Sends the read request on `port` and collects the reply; true when exactly 43 bytes arrived.
bool RequestConfig(CSerialCom& com, const QString& port, const LineSettings& line, BYTE* frame);

// The port I/O of each exchange, with no page involved, so any thread may run it on a `com`
// whose settings are filled. Each opens, sends, collects and closes.
bool TransferRead(CSerialCom& com, BYTE* reply);
// Sends the 38-byte frame in `buffer`, then collects the reply into it. Gives WriteOpenFailed,
// WriteShort, or WriteOk for "sent", with the reply's byte count in `received`.
ExchangeResult TransferWrite(CSerialCom& com, BYTE* buffer, int& received);
// The checks on what came back, in the exchanges' order: count, magic, CRC.
ExchangeResult CheckReadReply(bool complete, const BYTE* reply);
ExchangeResult CheckWriteReply(int received, const BYTE* reply);

// Both exchanges close the port before they return, so the caller can report at once.
// Pages are stored before and loaded after the port I/O, on the calling thread; `run` decides
// where the I/O itself runs. `why` receives the reason when the port did not open.
ExchangeResult ReadConfig(const QString& port, const LineSettings& line, PageList pages,
                          const PortRunner& run = {}, OpenFailure* why = nullptr);
ExchangeResult WriteConfig(const QString& port, const LineSettings& line, PageList pages,
                           const PortRunner& run = {}, OpenFailure* why = nullptr);
