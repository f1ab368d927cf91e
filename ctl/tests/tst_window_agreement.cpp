// For random module replies, what the window sends after loading the reply equals what tolvarctl
// sends for the profile read from it, except the bytes the window writes from elsewhere; those are
// named below and checked for what the window puts there.
#include "CanRegisters.h"
#include "CaptureReporter.h"
#include "Choices.h"
#include "Dlg_page_1.h"
#include "Dlg_page_2.h"
#include "Dlg_page_3.h"
#include "FrameDriver.h"
#include "Payload.h"
#include "Profile.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

bool Listed(const ChoiceList& list, BYTE value) {
    return list.IndexOfData(value).has_value();
}

// A reply whose list bytes are often outside their lists and whose register bytes hold what the
// CAN page can show: identifiers, codes and masks as the controller takes them, plus noise in the
// bytes no field shows.
ConfigFrame RandomReply(QRandomGenerator& rng) {
    ConfigFrame f{};
    for (BYTE& b : f)
        b = static_cast<BYTE>(rng.bounded(256));
    const auto listOrNoise = [&](int offset, const ChoiceList& list) {
        if (rng.bounded(3) != 0)
            f[offset] = static_cast<BYTE>(list[static_cast<int>(rng.bounded(list.Size()))].data);
    };
    using namespace choices;
    listOrNoise(payload::kBaudIndex, BaudRates());
    listOrNoise(payload::kParity, Parities());
    listOrNoise(payload::kConvMode, ConversionModes());
    listOrNoise(payload::kConvDirection, Directions());
    listOrNoise(payload::kFrameGap, Gaps());
    listOrNoise(payload::kIdOffset, IdOffsets());
    listOrNoise(payload::kIdLength, IdLengths());

    const bool extended = rng.bounded(2) == 1;
    const bool single = rng.bounded(2) == 1;
    f[payload::kFrameFormat] = extended ? can::kExtendedFrame : can::kStandardFrame;
    f[payload::kFilterMode] = single ? can::kSingleFilter : can::kDualFilter;
    const auto value = [&](int bits) { return rng.generate() & ((1u << bits) - 1u); };
    const int idBits = extended ? 29 : 11;
    can::Store(can::IdLayout(extended, false), value(idBits), &f[payload::kTxId0]);
    const bool custom = rng.bounded(2) == 1;
    std::array<BYTE, 4> amr = can::ClearBoxMask(f[payload::kFilterMode], f[payload::kFrameFormat]);
    if (single) {
        can::Store(can::IdLayout(extended, false), value(idBits), &f[payload::kAcr0]);
        if (custom)
            can::Store(can::IdLayout(extended, true), value(idBits), amr.data());
    } else {
        const can::Layout code = can::DualLayout(extended, false);
        const int bits = extended ? 16 : 11;
        can::Store(code, value(bits), &f[payload::kAcr0]);
        can::Store(code, value(bits), &f[payload::kAcr0 + 2]);
        if (custom) {
            can::Store(can::DualLayout(extended, true), value(bits), amr.data());
            can::Store(can::DualLayout(extended, true), value(bits), amr.data() + 2);
        }
    }
    std::copy(amr.begin(), amr.end(), f.begin() + payload::kAmr0);
    // With standard frames and a single filter, bytes 23 and 24 are outside every field.
    if (single && !extended) {
        f[payload::kAmr0 + 2] = static_cast<BYTE>(rng.bounded(256));
        f[payload::kAmr0 + 3] = static_cast<BYTE>(rng.bounded(256));
    }
    PlaceCrc(f.data(), frame::kReplyCrcLow);
    return f;
}

struct Exception {
    const char* why;
    BYTE windowByte;
};

// Where the window writes something other than the reply's byte, and what it writes there.
std::optional<Exception> WindowWritesElsewhere(int offset, const ConfigFrame& reply,
                                               const ConfigFrame& tmpl) {
    using namespace choices;
    const BYTE r = reply[offset];
    const bool extended = reply[payload::kFrameFormat] == can::kExtendedFrame;
    const bool single = reply[payload::kFilterMode] == can::kSingleFilter;
    const auto unlisted = [&](const ChoiceList& list, const char* why) -> std::optional<Exception> {
        if (Listed(list, r))
            return std::nullopt;
        // The list keeps the selection it started with.
        return Exception{why, static_cast<BYTE>(list[list.Initial()].data)};
    };
    switch (offset) {
    case payload::kDataBits:
    case payload::kStopBits:
    case payload::kFlowControl:
        return Exception{"template byte: no page writes it", tmpl[offset]};
    case payload::kBaudIndex:
        return unlisted(BaudRates(), "baud code outside the list");
    case payload::kParity:
        return unlisted(Parities(), "parity outside the list");
    case payload::kConvMode:
        return unlisted(ConversionModes(), "mode outside the list");
    case payload::kConvDirection:
        return unlisted(Directions(), "direction outside the list");
    case payload::kFrameGap:
    case payload::kIdOffset:
    case payload::kIdLength: {
        // Disabled unless the mode is "with identifier": the template's byte goes out. Enabled,
        // an unlisted value leaves the first entry, which is the template's value too.
        const bool enabled = reply[payload::kConvMode] == kTransparentWithId;
        const ChoiceList list = offset == payload::kFrameGap   ? Gaps()
                                : offset == payload::kIdOffset ? IdOffsets()
                                                               : IdLengths();
        if (!enabled)
            return Exception{"disabled list keeps the template's byte", tmpl[offset]};
        if (!Listed(list, r))
            return Exception{"value outside the list", tmpl[offset]};
        return std::nullopt;
    }
    case payload::kForwardFlags:
        return Exception{"only the two flag bits are written", static_cast<BYTE>(r & 0x03)};
    case payload::kTxId0 + 2:
    case payload::kTxId0 + 3:
        if (!extended)
            return Exception{"standard identifier: template's bytes", tmpl[offset]};
        return std::nullopt;
    case payload::kAcr0 + 2:
    case payload::kAcr0 + 3:
        if (single && !extended)
            return Exception{"single standard filter: template's code bytes", tmpl[offset]};
        return std::nullopt;
    case payload::kAmr0 + 2:
    case payload::kAmr0 + 3:
        if (single && !extended)
            return Exception{"single standard filter: mask bytes always FF", 0xFF};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

class TstWindowAgreement : public QObject {
    Q_OBJECT
private slots:
    void sameBytesAsTheWindow();
};

void TstWindowAgreement::sameBytesAsTheWindow() {
    CaptureReporter reporter;
    QRandomGenerator rng(4242);
    const ConfigFrame tmpl = framedriver::TemplateFrame();
    QMap<QString, int> exceptionsSeen;
    for (int n = 0; n < 400; ++n) {
        const ConfigFrame reply = RandomReply(rng);

        // The window: fresh pages, as after start-up, load the reply and store into the template.
        CDlg_page_1 p1;
        CDlg_page_2 p2;
        CDlg_page_3 p3;
        QVERIFY(p1.Create(nullptr) && p2.Create(nullptr) && p3.Create(nullptr));
        IConfigPage* pages[] = {&p1, &p2, &p3};
        for (IConfigPage* page : pages)
            framedriver::Load(*page, reply);
        ConfigFrame window = tmpl;
        for (IConfigPage* page : pages)
            QVERIFY(framedriver::Store(*page, window));

        // tolvarctl: the profile read from the same reply.
        const QByteArray text = profile::ToText(ModuleConfig::FromFrame(reply.data()));
        const profile::Parsed parsed = profile::FromJson(text);
        QVERIFY2(parsed.errors.isEmpty(), qPrintable(parsed.errors.join(u'\n')));
        const WriteFrame ctl = parsed.config->EncodeWriteFrame();

        for (int i = 0; i < frame::kPayloadFirst; ++i)
            QCOMPARE(ctl[i], window[i]);
        for (int i = frame::kPayloadFirst; i <= frame::kPayloadLast; ++i) {
            // tolvarctl writes back what it read.
            QCOMPARE(ctl[i], reply[i]);
            const std::optional<Exception> e = WindowWritesElsewhere(i, reply, tmpl);
            const BYTE expected = e ? e->windowByte : ctl[i];
            QVERIFY2(window[i] == expected,
                     qPrintable(QStringLiteral("reply %1: byte %2 (%3): window %4, expected %5\n%6")
                                    .arg(n)
                                    .arg(i)
                                    .arg(QLatin1String(e ? e->why : "same as tolvarctl"))
                                    .arg(window[i], 2, 16, QLatin1Char('0'))
                                    .arg(expected, 2, 16, QLatin1Char('0'))
                                    .arg(QString::fromUtf8(text))));
            if (e && window[i] != ctl[i])
                ++exceptionsSeen[QLatin1String(e->why)];
        }
        QVERIFY(reporter.shown.isEmpty());
    }
    // Every named exception actually came up, so none of the rules above is idle.
    QCOMPARE(exceptionsSeen.size(), 11);
}

QTEST_MAIN(TstWindowAgreement)
#include "tst_window_agreement.moc"
