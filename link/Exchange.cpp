#include "Exchange.h"

namespace {
// One reason, said in the window's language or in the command line's.
struct OpenPhrases {
    const char16_t* noPort; // empty: nothing to add
    const char16_t* noDevice;
    const char16_t* busy;
    const char16_t* holder; // %1 program, %2 PID
    const char16_t* noPermission;
    const char16_t* notSerialPort;
    const char16_t* other;
    const char16_t* system;
};

constexpr OpenPhrases kChinese{
    u"",
    u"设备不存在（已拔出？）",
    u"串口正被其他程序占用",
    u"：%1（PID %2）",
    u"没有打开串口的权限。请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），然后重新登录。",
    u"不是串口",
    u"无法打开串口",
    u"\n系统信息：",
};

constexpr OpenPhrases kEnglish{
    u"no port named",
    u"no such device (unplugged?)",
    u"busy: another program holds it",
    u" (%1, PID %2)",
    u"no permission: join the dialout group (sudo usermod -aG dialout $USER) and log in again",
    u"not a serial port",
    u"cannot open",
    u"; system: ",
};

QString DescribeOpenFailure(const OpenFailure& why, const OpenPhrases& say) {
    QString text;
    switch (why.error) {
    case OpenError::None:
        return {};
    case OpenError::NoPort:
        return QString::fromUtf16(say.noPort);
    case OpenError::NoDevice:
        text = QString::fromUtf16(say.noDevice);
        break;
    case OpenError::Busy:
        text = QString::fromUtf16(say.busy);
        if (why.holderPid > 0) {
            const QString program = why.holderProgram.isEmpty() ? QStringLiteral("?") : why.holderProgram;
            text += QString::fromUtf16(say.holder).arg(program).arg(why.holderPid);
        }
        break;
    case OpenError::NoPermission:
        text = QString::fromUtf16(say.noPermission);
        break;
    case OpenError::NotSerialPort:
        text = QString::fromUtf16(say.notSerialPort);
        break;
    case OpenError::Other:
        text = QString::fromUtf16(say.other);
        break;
    }
    if (!why.systemText.isEmpty())
        text += QString::fromUtf16(say.system) + why.systemText;
    return text;
}
} // namespace

QString OpenFailureDetail(const OpenFailure& why) {
    return DescribeOpenFailure(why, kChinese);
}

QString OpenFailureText(const OpenFailure& why) {
    return DescribeOpenFailure(why, kEnglish);
}

namespace {
std::optional<Message> BaseMessage(ExchangeResult result) {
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
} // namespace

std::optional<Message> MessageFor(ExchangeResult result, const OpenFailure& why) {
    std::optional<Message> message = BaseMessage(result);
    if (message && (result == ExchangeResult::ReadNoReply || result == ExchangeResult::WriteOpenFailed))
        message->detail = OpenFailureDetail(why);
    return message;
}

namespace {
void Run(const PortRunner& run, const std::function<void()>& io) {
    if (run)
        run(io);
    else
        io();
}
} // namespace

bool TransferRead(CSerialCom& com, BYTE* reply) {
    if (!com.Open())
        return false;
    // A request that did not go out shows up as a missing reply.
    com.Write(ReadRequest.data(), frame::kRequestSize);
    const int received = com.ReadReply(kReadWindowSeconds, reply);
    com.Close();
    return received == frame::kReplySize;
}

ExchangeResult TransferWrite(CSerialCom& com, BYTE* buffer, int& received) {
    received = 0;
    if (!com.Open())
        return ExchangeResult::WriteOpenFailed;
    if (com.Write(buffer, frame::kWriteSize) != frame::kWriteSize) {
        com.Close();
        return ExchangeResult::WriteShort;
    }
    // The reply overwrites the frame just sent.
    received = com.ReadReply(kWriteWindowSeconds, buffer);
    com.Close();
    return ExchangeResult::WriteOk;
}

ExchangeResult CheckReadReply(bool complete, const BYTE* reply) {
    if (!complete)
        return ExchangeResult::ReadNoReply;
    if (!MatchMagic(reply))
        return ExchangeResult::ReadBadMagic;
    if (!CrcMatches(reply, frame::kReplyCrcLow))
        return ExchangeResult::ReadBadCrc;
    return ExchangeResult::ReadOk;
}

ExchangeResult CheckWriteReply(int received, const BYTE* reply) {
    if (received != frame::kReplySize || !MatchMagic(reply))
        return ExchangeResult::WriteBadReply;
    if (!CrcMatches(reply, frame::kReplyCrcLow))
        return ExchangeResult::WriteBadCrc;
    return ExchangeResult::WriteOk;
}

bool RequestConfig(CSerialCom& com, const QString& port, const LineSettings& line, BYTE* frame) {
    com.m_strPort = port;
    com.m_line = line;
    return TransferRead(com, frame);
}

ExchangeResult ReadConfig(const QString& port, const LineSettings& line, PageList pages,
                          const PortRunner& run, OpenFailure* why) {
    CSerialCom com;
    ConfigFrame reply{};
    com.m_strPort = port;
    com.m_line = line;
    bool complete = false;
    Run(run, [&] { complete = TransferRead(com, reply.data()); });
    if (why != nullptr)
        *why = com.LastOpenError();
    const ExchangeResult result = CheckReadReply(complete, reply.data());
    if (result == ExchangeResult::ReadOk) {
        for (IFramePage* page : pages)
            page->LoadFromFrame(reply.data());
    }
    return result;
}

ExchangeResult WriteConfig(const QString& port, const LineSettings& line, PageList pages,
                           const PortRunner& run, OpenFailure* why) {
    ConfigFrame buffer = WriteFrameTemplate();
    for (IFramePage* page : pages) {
        if (!page->StoreToFrame(buffer.data()))
            return ExchangeResult::Refused;
    }
    CSerialCom com;
    PlaceCrc(buffer.data(), frame::kWriteCrcLow);
    com.m_strPort = port;
    com.m_line = line;
    ExchangeResult sent = ExchangeResult::WriteOpenFailed;
    int received = 0;
    Run(run, [&] { sent = TransferWrite(com, buffer.data(), received); });
    if (why != nullptr)
        *why = com.LastOpenError();
    if (sent != ExchangeResult::WriteOk)
        return sent;
    const ExchangeResult result = CheckWriteReply(received, buffer.data());
    if (result == ExchangeResult::WriteOk) {
        for (IFramePage* page : pages)
            page->LoadFromFrame(buffer.data());
    }
    return result;
}
