#include "Exchange.h"

std::optional<Message> MessageFor(ExchangeResult result) {
    const QString kReadFailed = QStringLiteral("获取设备数据错误，请检查设备是否正确连接");
    const QString kWriteReplyBad = QStringLiteral("数据写入后返回的数据不正确，请检查设备是否正确连接");
    switch (result) {
    case ExchangeResult::Refused:
        return std::nullopt;
    case ExchangeResult::ReadNoReply:
        return Message{kReadFailed, kCaptionNotice, MsgIcon::Error};
    case ExchangeResult::ReadBadMagic:
        return Message{QStringLiteral("错误的命令，请检查设备是否正确连接"), kCaptionNotice,
                       MsgIcon::Exclamation};
    case ExchangeResult::ReadBadCrc:
        return Message{QStringLiteral("获取的数据CRC校验错误，请检查设备是否正确连接"), kCaptionNotice,
                       MsgIcon::Exclamation};
    case ExchangeResult::ReadOk:
        return Message{QStringLiteral("获取设备的配置数据成功完成"), kCaptionSuccess, MsgIcon::None};
    case ExchangeResult::WriteOpenFailed:
        return Message{QStringLiteral("通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"),
                       kCaptionNotice, MsgIcon::Error};
    case ExchangeResult::WriteShort:
        return Message{QStringLiteral("写入配置到设备失败，请检查设备是否正确连接"), kCaptionNotice,
                       MsgIcon::Error};
    case ExchangeResult::WriteBadReply:
        return Message{kWriteReplyBad, kCaptionNotice, MsgIcon::Exclamation};
    case ExchangeResult::WriteBadCrc:
        return Message{kWriteReplyBad, kCaptionNotice, MsgIcon::Error};
    case ExchangeResult::WriteOk:
        return Message{QStringLiteral("写入配置到设备成功完成"), kCaptionSuccess, MsgIcon::None};
    }
    return std::nullopt;
}

bool RequestConfig(CSerialCom& com, const LineFiller& fill, BYTE* frame) {
    fill(com);
    if (!com.Open())
        return false;
    // A request that did not go out shows up as a missing reply.
    com.Write(ReadRequest.data(), frame::kRequestSize);
    const int received = com.ReadReply(kReadWindowSeconds, frame);
    com.Close();
    return received == frame::kReplySize;
}

ExchangeResult ReadConfig(const LineFiller& fill, PageList pages) {
    CSerialCom com;
    ConfigFrame reply{};
    if (!RequestConfig(com, fill, reply.data()))
        return ExchangeResult::ReadNoReply;
    if (!MatchMagic(reply.data()))
        return ExchangeResult::ReadBadMagic;
    if (!CrcMatches(reply.data(), frame::kReplyCrcLow))
        return ExchangeResult::ReadBadCrc;
    for (IFramePage* page : pages)
        page->LoadFromFrame(reply.data());
    return ExchangeResult::ReadOk;
}

ExchangeResult WriteConfig(const LineFiller& fill, PageList pages) {
    ConfigFrame buffer = WriteFrameTemplate();
    for (IFramePage* page : pages) {
        if (!page->StoreToFrame(buffer.data()))
            return ExchangeResult::Refused;
    }
    CSerialCom com;
    PlaceCrc(buffer.data(), frame::kWriteCrcLow);
    fill(com);
    if (!com.Open())
        return ExchangeResult::WriteOpenFailed;
    if (com.Write(buffer.data(), frame::kWriteSize) != frame::kWriteSize) {
        com.Close();
        return ExchangeResult::WriteShort;
    }
    // The reply overwrites the frame just sent.
    const int received = com.ReadReply(kWriteWindowSeconds, buffer.data());
    com.Close();
    if (received != frame::kReplySize || !MatchMagic(buffer.data()))
        return ExchangeResult::WriteBadReply;
    if (!CrcMatches(buffer.data(), frame::kReplyCrcLow))
        return ExchangeResult::WriteBadCrc;
    for (IFramePage* page : pages)
        page->LoadFromFrame(buffer.data());
    return ExchangeResult::WriteOk;
}
