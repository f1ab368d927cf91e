// The rules: a profile's fields applied to a configuration by the pages' own store rules, so a
// profile writes what the window would, and only the bytes a changed field names.
#include "ProfileParts.h"

#include <algorithm>
#include <cmath>

namespace profile::detail {

// Carries the fields a Reader collected into a configuration. Each Apply function loads the base
// into a window form's terms, fills a form with the profile's values or else the loaded ones, and
// stores it into a scratch copy. It then moves across to `out` the bytes of fields that differ
// from the base, so bytes that match no list entry survive unless a field replaces them. ApplyCan
// has more to settle: ChooseTiming or the encoder fixes the bit timing pair, the frame format and
// filter fix the register layouts, and nothing is written while the Reader holds an error.
void ApplyConversion(Reader& r, const ModuleConfig& base, ModuleConfig& out) {
    const ConversionLoad shown = ConversionForm::Load(base);
    ConversionForm s;
    s.enabled = ConversionEnables{true, true, true, true, true}; // the profile names every byte
    // The form needs some entry for every list, so entry 0 stands in when the profile gives none
    // and the base byte matches none. That filler reaches only the scratch copy, because a field
    // that was not given never counts as edited.
    const auto pick = [](Selection given, Selection shownSel) {
        return given ? given : shownSel ? shownSel : 0;
    };
    s.mode = pick(r.Sel("conversion.mode"), shown.mode);
    s.direction = pick(r.Sel("conversion.direction"), shown.direction);
    s.idOffset = pick(r.Sel("conversion.id_offset"), shown.idOffset);
    s.idLength = pick(r.Sel("conversion.id_length"), shown.idLength);
    s.gap = pick(r.Sel("conversion.gap"), shown.gap);
    s.forwardFrameInfo = r.Bool("conversion.forward_frame_info").value_or(shown.forwardFrameInfo);
    s.forwardCanId = r.Bool("conversion.forward_can_id").value_or(shown.forwardCanId);
    // Store may rewrite all of these bytes, so it works on a copy from which the edited ones are
    // picked.
    ModuleConfig stored = base;
    s.Store(stored);

    const auto edited = [&r](const char* key, Selection shownSel) {
        const Selection g = r.Sel(key);
        // When the base byte matches no entry, `shownSel` is empty and any valid given value
        // counts as a change. A rejected value is an empty selection and counts as none.
        return g && g != shownSel;
    };
    if (edited("conversion.mode", shown.mode))
        out.conversionMode = stored.conversionMode;
    if (edited("conversion.direction", shown.direction))
        out.direction = stored.direction;
    if (edited("conversion.id_offset", shown.idOffset))
        out.idOffset = stored.idOffset;
    if (edited("conversion.id_length", shown.idLength))
        out.idLength = stored.idLength;
    if (edited("conversion.gap", shown.gap))
        out.gap = stored.gap;
    // Each flag is one bit; the byte's other bits stay as the payload has them.
    const auto flag = [&](const char* key, bool shownFlag, BYTE bit) {
        const std::optional<bool> g = r.Bool(key);
        // Works on `out`, not on the base, so the second flag keeps what the first one changed. As
        // an example with bit 0x01: flags of 0xA1 and a stored bit of 0 give 0xA0, leaving the
        // 0xA0 part alone.
        if (g && *g != shownFlag)
            out.forwardFlags = static_cast<BYTE>((out.forwardFlags & ~bit) | (stored.forwardFlags & bit));
    };
    flag("conversion.forward_frame_info", shown.forwardFrameInfo, payload::kForwardFrameInfo);
    flag("conversion.forward_can_id", shown.forwardCanId, payload::kForwardCanId);
}

void ApplySerial(Reader& r, const ModuleConfig& base, ModuleConfig& out) {
    const SerialLoad shown = SerialForm::Load(base);
    SerialForm s;
    const Selection baud = r.Sel("serial.baud");
    const Selection parity = r.Sel("serial.parity");
    // As in ApplyConversion, entry 0 only fills the form for a rate or parity the lists do not
    // know; the base byte stays in `out` unless the profile names a value.
    s.baudRate = baud ? baud : shown.baudRate ? shown.baudRate : 0;
    s.parity = parity ? parity : shown.parity ? shown.parity : 0;
    ModuleConfig stored = base;
    s.Store(stored);
    if (baud && baud != shown.baudRate)
        out.baudCode = stored.baudCode;
    if (parity && parity != shown.parity)
        out.parity = stored.parity;
    // Shown, never edited by the window: a list of one, which a profile can only restore.
    const auto fixed = [&r](const char* key, const ChoiceList& list, BYTE& byte) {
        // The selection is an index into the list that kKeys names for this key, so the same list
        // must be passed here. No comparison with the base is needed: writing the value it already
        // has changes nothing.
        if (const Selection sel = r.Sel(key))
            byte = static_cast<BYTE>(list[*sel].data);
    };
    fixed("serial.data_bits", choices::DataBits(), out.dataBits);
    fixed("serial.stop_bits", choices::StopBits(), out.stopBits);
    fixed("serial.flow_control", choices::FlowControls(), out.flowControl);
}

namespace {

// The bit timing registers, BTR0 in `b0` and BTR1 in `b1`. As one number, `b0` is the high byte.
struct Pair {
    BYTE b0;
    BYTE b1;
};

// The sample point as the profile writes it.
QString PointText(const Reader& r, double point) {
    // Shown finds the text by key, so `point` itself is printed only when the document's spelling
    // was not recorded.
    return r.Shown(QStringLiteral("can.sample_point"), QJsonValue(point));
}

// Without can.btr: a listed rate keeps the window's designed pair (when the sample point, if
// given, is the pair's); any other rate takes the encoder's best pair at the sample point, and is
// written under the custom entry.
std::optional<Pair> EncodedTiming(Reader& r, qint64 rate, std::optional<double> point) {
    const QString rateKey = QStringLiteral("can.bitrate");
    QStringList listed;
    for (const Choice& c : choices::CanBitRates().Items()) {
        if (c.data == choices::kCustomBitRate)
            continue;
        const Pair p{static_cast<BYTE>(c.data >> 8), static_cast<BYTE>(c.data)};
        const BitTiming t = DecodeBtr(p.b0, p.b1);
        if (RoundedBitRate(t) == rate && (!point || RoundedSamplePoint(t) == *point))
            return p;
        listed << QString::number(RoundedBitRate(t));
    }
    if (rate < kMinEncodedBitRate || rate > kMaxEncodedBitRate) {
        r.Error(rateKey, QStringLiteral("%1 is outside %2 to %3 bit/s; give can.btr for the pair itself")
                             .arg(rate)
                             .arg(kMinEncodedBitRate)
                             .arg(kMaxEncodedBitRate));
        return std::nullopt;
    }
    const double wanted = point.value_or(DefaultSamplePoint(static_cast<std::uint32_t>(rate)));
    QString why;
    const std::vector<BtrCandidate> found = EncodeBitRate(static_cast<std::uint32_t>(rate), wanted, 1, &why);
    if (found.empty()) {
        if (point && !(wanted > 0.0 && wanted < 100.0))
            r.Error(QStringLiteral("can.sample_point"),
                    QStringLiteral("%1 is not between 0 and 100 %").arg(PointText(r, wanted)));
        else
            r.Error(rateKey, QStringLiteral("%1 is not one of the listed rates (%2), and %3")
                                 .arg(rate)
                                 .arg(listed.join(QStringLiteral(", ")), why));
        return std::nullopt;
    }
    // Ranked by rate error first; the sample point only chooses among equally good rates, and a
    // printed profile shows the one the pair really has.
    return Pair{found.front().btr0, found.front().btr1};
}

// The ways out when can.bitrate or can.sample_point disagrees with can.btr: leave the pair to the
// other fields (`dropFirst`), or take a pair the encoder offers for `rate` at `wanted` (the rate's
// default when not given), and set the fields the profile has to what it gives. The best pair is
// named with its rate and sample point, since it may only come near the wanted ones.
QString BtrWaysOut(const QString& dropFirst, qint64 rate, bool rateGiven, bool pointGiven,
                   std::optional<double> wanted) {
    if (rate < kMinEncodedBitRate || rate > kMaxEncodedBitRate)
        return QStringLiteral("; can.bitrate takes %1 to %2 bit/s")
            .arg(kMinEncodedBitRate)
            .arg(kMaxEncodedBitRate);
    QString why;
    const std::vector<BtrCandidate> found = EncodeBitRate(static_cast<std::uint32_t>(rate), wanted, 1, &why);
    if (found.empty())
        return QStringLiteral("; ") + why;
    QString command = QStringLiteral("tolvarctl btr --bitrate %1").arg(rate);
    if (wanted)
        command += QStringLiteral(" --sample-point %1").arg(Trimmed(*wanted, 2));
    QStringList keys{QStringLiteral("can.btr")};
    if (rateGiven)
        keys << QStringLiteral("can.bitrate");
    if (pointGiven)
        keys << QStringLiteral("can.sample_point");
    const QString last = keys.takeLast();
    const QString named = keys.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    const BtrCandidate& best = found.front();
    return QStringLiteral("; %1, or set %2 to a pair that \"%3\" lists: the best is \"%4\", %5 bit/s at %6 %")
        .arg(dropFirst, named, command, best.PairText())
        .arg(RoundedBitRate(best.timing))
        .arg(RoundedSamplePoint(best.timing));
}

// Bit timing: can.btr, or the rate can.bitrate names; what the profile says of the pair must be
// what it decodes to. Nullopt when the pair is unknown, an error having been reported.
std::optional<Pair> ChooseTiming(Reader& r, const ModuleConfig& base) {
    const std::optional<qint64> rate = r.Integer("can.bitrate");
    const std::optional<double> point = r.Real("can.sample_point");
    Pair pair{base.btr0, base.btr1};
    if (const HexGiven* btr = r.Hex("can.btr")) {
        const auto value = r.Register(QStringLiteral("can.btr"), btr->text, btr->value, can::Layout::Plain16,
                                      QStringLiteral("BTR0 BTR1"));
        if (!value)
            return std::nullopt;
        pair = {static_cast<BYTE>(*value >> 8), static_cast<BYTE>(*value)};
    } else if (r.Has("can.btr")) {
        return std::nullopt;
    } else if (rate) {
        return EncodedTiming(r, *rate, point);
    }
    const BitTiming t = DecodeBtr(pair.b0, pair.b1);
    const bool rateDisagrees = rate && RoundedBitRate(t) != *rate;
    const bool pointDisagrees = point && std::abs(RoundedSamplePoint(t) - *point) > 0.005;
    // A sample point that only restates the old pair goes with it: the rate alone was changed, and
    // takes the sample point its own rate gets.
    if (rateDisagrees)
        r.Error(
            QStringLiteral("can.bitrate"),
            QStringLiteral("%1 disagrees with can.btr \"%2\", which gives %3 bit/s")
                    .arg(*rate)
                    .arg(PairText(pair.b0, pair.b1))
                    .arg(RoundedBitRate(t)) +
                BtrWaysOut(point && !pointDisagrees
                               ? QStringLiteral("remove can.btr and can.sample_point to take the pair from "
                                                "can.bitrate")
                               : QStringLiteral("remove can.btr to take the pair from can.bitrate"),
                           *rate, true, point.has_value(), pointDisagrees ? point : std::nullopt));
    // When the rate disagrees too, its message has already named the ways out.
    if (pointDisagrees)
        r.Error(QStringLiteral("can.sample_point"),
                QStringLiteral("%1 disagrees with can.btr \"%2\", which gives %3 %")
                        .arg(PointText(r, *point))
                        .arg(PairText(pair.b0, pair.b1))
                        .arg(RoundedSamplePoint(t)) +
                    (rateDisagrees ? QString()
                     : rate ? BtrWaysOut(QStringLiteral("remove can.btr to take the pair from can.bitrate "
                                                        "and can.sample_point"),
                                         *rate, true, true, point)
                            : BtrWaysOut(QStringLiteral("remove can.sample_point"), RoundedBitRate(t), false,
                                         true, point)));
    return pair;
}

bool NonZero(const can::FieldValue& v) {
    return std::any_of(v.bytes.begin(), v.bytes.end(), [](BYTE b) { return b != 0; });
}

} // namespace

// Handles the CAN fields as one unit, since the frame format and the filter decide how the ID,
// codes and masks are laid out. Those two are settled first, the hex fields are then checked
// against the resulting layouts, and the form is stored once. Until then `out` is untouched.
void ApplyCan(Reader& r, const ModuleConfig& base, ModuleConfig& out) {
    using namespace choices;
    const CanLoad shown = CanForm::Load(base, CanForm{});
    // A missing pair does not end the function here, so mistakes in the ID and filter fields are
    // reported in the same run.
    const std::optional<Pair> pair = ChooseTiming(r, base);

    const Selection formatGiven = r.Sel("can.frame_format");
    const Selection filterGiven = r.Sel("can.filter");
    // Entry 0 guarantees a value, as both selections are dereferenced below.
    const Selection format = formatGiven ? formatGiven : shown.frameFormat ? shown.frameFormat : 0;
    const Selection filter = filterGiven ? filterGiven : shown.filterMode ? shown.filterMode : 0;
    const bool formatEdited = formatGiven && formatGiven != shown.frameFormat;
    const bool filterEdited = filterGiven && filterGiven != shown.filterMode;
    // A new format or filter changes how codes and masks sit in the registers, so their bytes must
    // be rewritten even when their values were not edited.
    const bool layoutEdited = formatEdited || filterEdited;
    const bool extended = FrameFormats()[*format].data == can::kExtendedFrame;
    const bool dual = FilterModes()[*filter].data == can::kDualFilter;
    const QString frames = extended ? QStringLiteral("extended frames") : QStringLiteral("standard frames");
    const QString filterName = FilterModes()[*filter].Name();

    // One hex field into `into`: the profile's value, else what the payload shows when it shows that
    // field, else zero for a mask. True when the profile changes what the payload shows.
    bool ok = true;
    const auto take = [&](const char* key, const can::FieldValue& shownValue, bool shownHere, bool isMask,
                          can::Layout layout, const QString& context, can::FieldValue& into) {
        const HexGiven* given = r.Hex(key);
        if (given) {
            into = given->value;
        } else if (r.Has(key)) {
            ok = false; // already reported
            return false;
        } else if (shownHere) {
            into = shownValue;
        } else if (isMask) {
            // Sized to the layout, so that the default passes the byte count check below.
            into = can::FieldValue::Of(0, can::ByteCount(layout));
        } else {
            r.Error(QLatin1String(key), QStringLiteral("required with can.filter %1").arg(filterName));
            ok = false;
            return false;
        }
        // Values carried over from the payload are checked too, because a change of frame format
        // can leave an old ID with the wrong number of bytes. Register stands before `&& ok` so
        // that it runs, and reports, even after an earlier field failed.
        ok = r.Register(QLatin1String(key), given ? given->text : Grouped(into), into, layout, context) && ok;
        // Compares values, not text, so repeating what the payload already shows is no edit.
        return given != nullptr && (!shownHere || given->value != shownValue);
    };
    const auto misplaced = [&r](std::initializer_list<const char*> keys, const QString& why) {
        for (const char* key : keys) {
            if (r.Has(key))
                r.Error(QLatin1String(key), why);
        }
    };

    CanForm s;
    // The custom entry is chosen even for a listed rate, so that the pair settled above goes in
    // through `s.btr`.
    s.bitRate = CanBitRates().IndexOfData(kCustomBitRate);
    s.frameFormat = format;
    s.filterMode = filter;
    s.txIdBytes = s.codeBytes = s.maskBytes = extended ? 4 : 2;
    const can::Layout idLayout = can::IdLayout(extended, false);
    // The ID counts as shown whatever the filter, so it is never reported as required here;
    // FromJson asks for it when there is no payload.
    const bool txEdited = take("can.tx_id", shown.txId, true, false, idLayout, frames, s.txId);
    bool codeEdited = false, maskEdited = false;                   // single filter
    bool edited1[2] = {false, false}, edited2[2] = {false, false}; // dual: {code1, mask1}, {code2, mask2}
    if (!dual) {
        misplaced({"can.code1", "can.code2", "can.mask1", "can.mask2"},
                  QStringLiteral("only with can.filter dual; a single filter takes can.code and can.mask"));
        // A payload with dual filters shows no single code or mask. Switching it to single
        // therefore requires can.code, while an absent can.mask becomes zero.
        codeEdited = take("can.code", shown.code, !shown.dual, false, idLayout, frames, s.code);
        maskEdited = take("can.mask", shown.mask, !shown.dual, true, idLayout, frames, s.mask);
        // The custom mask option is derived, not given: any set bit in the mask turns it on.
        s.customMask = NonZero(s.mask);
    } else {
        misplaced({"can.code", "can.mask"},
                  QStringLiteral("only with can.filter single; dual filters take can.code1, can.code2, "
                                 "can.mask1 and can.mask2"));
        const can::Layout layout = can::DualLayout(extended, false);
        const QString context = QStringLiteral("dual filters with ") + frames;
        // The reverse of the single case: coming from a single filter, both codes are required and
        // absent masks become zero.
        edited1[0] = take("can.code1", shown.code1, shown.dual, false, layout, context, s.code1);
        edited2[0] = take("can.code2", shown.code2, shown.dual, false, layout, context, s.code2);
        edited1[1] = take("can.mask1", shown.mask1, shown.dual, true, layout, context, s.mask1);
        edited2[1] = take("can.mask2", shown.mask2, shown.dual, true, layout, context, s.mask2);
        s.customMask = NonZero(s.mask1) || NonZero(s.mask2);
    }
    // `ok` covers the hex fields and `pair` the timing. The error list adds misplaced keys, timing
    // disagreements and problems from the other sections.
    if (!ok || !pair || !r.errors.isEmpty())
        return;

    s.btr = can::FieldValue::Of(static_cast<std::uint32_t>(pair->b0 << 8 | pair->b1), 2);
    ModuleConfig stored = base;
    // The form has rules of its own and may still refuse. This is reported under the section's
    // name, with `out` unchanged.
    if (const Refusal refusal = s.Store(stored)) {
        r.Error(QStringLiteral("can"), QStringLiteral("refused (%1)").arg(refusal.Describe()));
        return;
    }
    // Copied without an edit test: when the profile gives no timing, the pair put into the form
    // was the base's own.
    out.btr0 = stored.btr0;
    out.btr1 = stored.btr1;
    if (formatEdited)
        out.frameFormat = stored.frameFormat;
    if (filterEdited)
        out.filterMode = stored.filterMode;
    // The ID's layout depends on the frame format but not on the filter, so a filter change alone
    // leaves these bytes as they are.
    if (formatEdited || txEdited)
        out.txId = stored.txId;
    if (!dual) {
        if (layoutEdited || codeEdited)
            out.acr = stored.acr;
        if (layoutEdited || maskEdited)
            out.amr = stored.amr;
        return;
    }
    // The two filters are separate halves: an edit of one leaves the other's bytes alone.
    const auto half = [&](std::array<BYTE, 4>& to, const std::array<BYTE, 4>& from, int first, bool edited) {
        // `first` is 0 for filter 1 and 2 for filter 2, so each call moves bytes 0 and 1 or bytes
        // 2 and 3. After a layout change both halves are copied.
        if (layoutEdited || edited)
            std::copy_n(from.begin() + first, 2, to.begin() + first);
    };
    // If can.code2 alone changed, bytes 2 and 3 of `acr` are taken from the scratch copy, and
    // bytes 0 and 1 and the whole of `amr` stay as the payload had them.
    half(out.acr, stored.acr, 0, edited1[0]);
    half(out.acr, stored.acr, 2, edited2[0]);
    half(out.amr, stored.amr, 0, edited1[1]);
    half(out.amr, stored.amr, 2, edited2[1]);
}

} // namespace profile::detail
