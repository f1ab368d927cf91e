/*
 * Moves a configuration between the pages and the module, and words the result. A read and a write
 * both end in ExchangePages, which runs one job and reloads the pages from a good reply; a write
 * first collects the pages into a frame and stops if one refuses. MessageFor is a separate step:
 * the caller hands it the outcome and gets the box to show.
 */
#include "ConfigExchange.h"

#include "ExchangeLoop.h"
#include "OpenAdvice.h"

#include <QCoreApplication>

namespace {

// The text reaches translate() as a variable, which lupdate cannot extract, so callers mark their
// literals with QT_TRANSLATE_NOOP under this same context. Without a matching translation the
// Chinese source text comes back.
QString Say(const char* text) {
    return QCoreApplication::translate("CtolvarDlg", text);
}

// One exchange on the link's engine, one port, no deadline of its own: the window waits by the
// exchange's silence window alone. The window shows what the module replied with, which after a
// write is what it now holds.
Outcome ExchangePages(const PortExchange& job, PageList pages, const ExchangeRun& run) {
    const Outcome outcome = run ? run(job) : RunExchanges({job}).value(0).first;
    // Only a good reply is decoded. After any other cause the pages keep what they showed, so a
    // failed write does not lose the user's entries.
    if (outcome.cause == Cause::Ok)
        LoadPages(pages, ModuleConfig::FromFrame(outcome.reply.data()));
    return outcome;
}

Message Notice(const char* text, MsgIcon icon) {
    return Message{Say(text), NoticeCaption(), icon};
}

// Every cause has its designed box; the write's are worded for a write.
std::optional<Message> ReadMessage(const Outcome& o) {
    // No default label here or in WriteMessage, so the compiler can warn when a new Cause has no
    // box. The return after the switch only serves a value outside the enumerators.
    switch (o.cause) {
    case Cause::Ok:
        return Message{Say(QT_TRANSLATE_NOOP("CtolvarDlg", "获取设备的配置数据成功完成")), SuccessCaption(),
                       MsgIcon::None};
    case Cause::OpenFailed:
    case Cause::SendFailed:
    case Cause::NoReply:
    case Cause::ShortReply:
    case Cause::TooSlow: // the window sets no deadline
        return Notice(QT_TRANSLATE_NOOP("CtolvarDlg", "获取设备数据错误，请检查设备是否正确连接"),
                      MsgIcon::Error);
    case Cause::BadMagic:
        return Notice(QT_TRANSLATE_NOOP("CtolvarDlg", "错误的命令，请检查设备是否正确连接"),
                      MsgIcon::Exclamation);
    case Cause::BadCrc:
        return Notice(QT_TRANSLATE_NOOP("CtolvarDlg", "获取的数据CRC校验错误，请检查设备是否正确连接"),
                      MsgIcon::Exclamation);
    case Cause::Cancelled:
        return std::nullopt;
    }
    return std::nullopt;
}

// Groups the causes differently from ReadMessage: a failed open and a failed send have their own
// texts, while a missing, short or foreign reply shares one, because by then the data had been
// sent.
std::optional<Message> WriteMessage(const Outcome& o) {
    switch (o.cause) {
    case Cause::Ok:
        return Message{Say(QT_TRANSLATE_NOOP("CtolvarDlg", "写入配置到设备成功完成")), SuccessCaption(),
                       MsgIcon::None};
    case Cause::OpenFailed:
        return Notice(
            QT_TRANSLATE_NOOP("CtolvarDlg", "通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!"),
            MsgIcon::Error);
    case Cause::SendFailed:
        return Notice(QT_TRANSLATE_NOOP("CtolvarDlg", "写入配置到设备失败，请检查设备是否正确连接"),
                      MsgIcon::Error);
    case Cause::NoReply:
    case Cause::ShortReply:
    case Cause::TooSlow: // the window sets no deadline
    case Cause::BadMagic:
        return Notice(QT_TRANSLATE_NOOP("CtolvarDlg", "数据写入后返回的数据不正确，请检查设备是否正确连接"),
                      MsgIcon::Exclamation);
    // Same words as the case above but with the Error icon, so the two cannot be merged.
    case Cause::BadCrc:
        return Notice(QT_TRANSLATE_NOOP("CtolvarDlg", "数据写入后返回的数据不正确，请检查设备是否正确连接"),
                      MsgIcon::Error);
    case Cause::Cancelled:
        return std::nullopt;
    }
    return std::nullopt;
}

// A context of its own: a string marked for "OpenFailure" would not be found through Say.
QString SayOpen(const char* text) {
    return QCoreApplication::translate("OpenFailure", text);
}

} // namespace

std::optional<ModuleConfig> StorePages(PageList pages) {
    // A local object, so when a page refuses halfway, the values stored by earlier pages are
    // dropped with it.
    ModuleConfig config;
    for (IConfigPage* page : pages) {
        if (!page->StoreToFrame(config))
            return std::nullopt;
    }
    return config;
}

void LoadPages(PageList pages, const ModuleConfig& config) {
    for (IConfigPage* page : pages)
        page->LoadFromFrame(config);
}

Outcome ReadPages(const QString& port, PageList pages, const ExchangeRun& run) {
    return ExchangePages(PortExchange::Read(port), pages, run);
}

std::optional<Outcome> WritePages(const QString& port, PageList pages, const ExchangeRun& run) {
    const std::optional<ModuleConfig> config = StorePages(pages);
    if (!config)
        return std::nullopt;
    // The frame is encoded before `run` is called, and `run` receives the job without the pages,
    // so these are touched on this thread only.
    return ExchangePages(PortExchange::Write(port, config->EncodeWriteFrame()), pages, run);
}

std::optional<Message> MessageFor(Operation operation, const Outcome& outcome) {
    std::optional<Message> message =
        operation == Operation::Read ? ReadMessage(outcome) : WriteMessage(outcome);
    // The cause and its fix in plain sight; "Show Details..." keeps the system's own words.
    if (message && outcome.cause == Cause::OpenFailed) {
        // `why` is read for OpenFailed alone; boxes for other causes keep the two fields as they
        // were built.
        message->informative = OpenFailureCause(outcome.why);
        message->detail = outcome.why.systemText;
    }
    return message;
}

QString OpenFailureCause(const OpenFailure& why) {
    // Texts with %1 or %2 are handed over with the markers still in them, so a translation has to
    // keep them.
    OpenWords words;
    words.noDevice = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "设备不存在（已拔出？）"));
    words.busy = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "串口正被其他程序占用"));
    words.heldBy = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "：%1（PID %2）"));
    words.notSerialPort = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "不是串口"));
    words.other = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "无法打开串口"));
    words.noPermission = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "没有打开串口的权限。"));
    words.joinGroup = SayOpen(QT_TRANSLATE_NOOP(
        "OpenFailure", "请把当前用户加入 %1 组（sudo usermod -aG %1 $USER），然后重新登录。"));
    words.onlyRoot = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "只有 root 可以打开它。"));
    words.onlyRootAndOwner = SayOpen(QT_TRANSLATE_NOOP("OpenFailure", "只有 root 和用户 %1 可以打开它。"));
    return ExplainOpenFailure(why, words);
}
