/*
 * Puts a port's outcome into words: CauseText gives a phrase for people and CauseWord a constant
 * token for the same Verdict. CauseText fills in byte counts and the deadline from the outcome,
 * and passes open failures to OpenFailureText, which supplies the phrases for ExplainOpenFailure.
 * A new Verdict needs a case in both switches, or its text comes out empty.
 */
#include "BatchWording.h"

#include "OpenAdvice.h"

QString OpenFailureText(const OpenFailure& why) {
    // Answered first, as none of the phrases below covers a missing name.
    if (why.error == OpenError::NoPort)
        return QStringLiteral("no port named");
    OpenWords words;
    words.noDevice = QStringLiteral("no such device (unplugged?)");
    words.busy = QStringLiteral("busy: another program holds it");
    // The numbered places stay open here and are left for ExplainOpenFailure, so a reworded phrase
    // must keep them.
    words.heldBy = QStringLiteral(" (%1, PID %2)");
    words.notSerialPort = QStringLiteral("not a serial port");
    words.other = QStringLiteral("cannot open");
    words.noPermission = QStringLiteral("no permission");
    words.beforeFix = QStringLiteral(": ");
    words.joinGroup = QStringLiteral("join the %1 group (sudo usermod -aG %1 $USER) and log in again");
    words.onlyRoot = QStringLiteral("only root may open it");
    words.onlyRootAndOwner = QStringLiteral("only root and user %1 may open it");
    // The system's own text is only ever an addition: with no explanation before it, the result
    // stays empty.
    QString text = ExplainOpenFailure(why, words);
    if (!text.isEmpty() && !why.systemText.isEmpty())
        text += QStringLiteral("; system: ") + why.systemText;
    return text;
}

QString CauseText(const PortOutcome& o) {
    switch (o.cause) {
    case Verdict::Ok:
        return QStringLiteral("ok");
    case Verdict::OpenFailed:
        return QStringLiteral("cannot open: ") + OpenFailureText(o.why);
    case Verdict::SendFailed:
        return QStringLiteral("the frame did not go out in full");
    case Verdict::NoReply:
        return QStringLiteral("no reply (is a module connected and powered?)");
    case Verdict::ShortReply:
        return QStringLiteral("short reply: %1 of %2 bytes").arg(o.received).arg(frame::kReplySize);
    case Verdict::BadMagic:
        return QStringLiteral("reply does not start with TOSKEV (wrong device?)");
    case Verdict::BadCrc:
        return QStringLiteral("the reply's checksum is wrong (noise on the line?)");
    case Verdict::Mismatch:
        return QStringLiteral("the module replied with a different configuration");
    // The difference matters after a write: once the frame is out, the module may have taken the
    // new settings although no reply was seen.
    case Verdict::Cancelled:
        return o.sent ? QStringLiteral("interrupted after sending, before the reply")
                      : QStringLiteral("interrupted before sending");
    // The deadline is shown in seconds without trailing zeros: 1500 ms reads "1.5 s" and 2000 ms
    // reads "2 s".
    case Verdict::TooSlow:
        return QStringLiteral("module too slow: %1 of %2 bytes by the %3 deadline")
            .arg(o.received)
            .arg(frame::kReplySize)
            .arg(QString::number(static_cast<double>(o.deadlineMs) / 1000.0, 'g', 6) + QStringLiteral(" s"));
    }
    return {};
}

// Carries no counts or system text, so equal verdicts give equal words and a program can compare
// them.
QString CauseWord(Verdict cause) {
    switch (cause) {
    case Verdict::Ok:
        return QStringLiteral("ok");
    case Verdict::OpenFailed:
        return QStringLiteral("open_failed");
    case Verdict::SendFailed:
        return QStringLiteral("send_failed");
    case Verdict::NoReply:
        return QStringLiteral("no_reply");
    case Verdict::TooSlow:
        return QStringLiteral("too_slow");
    case Verdict::ShortReply:
        return QStringLiteral("short_reply");
    case Verdict::BadMagic:
        return QStringLiteral("bad_magic");
    case Verdict::BadCrc:
        return QStringLiteral("bad_crc");
    case Verdict::Mismatch:
        return QStringLiteral("mismatch");
    case Verdict::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}
