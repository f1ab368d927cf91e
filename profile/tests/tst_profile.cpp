// The profile codec as a library: round trip, edits over the payload, and every kind of error.
#include "ModuleConfig.h"
#include "Profile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The sim's default module: transparent with identifier, 125 kbit/s, standard frames, single filter.
const char* const kBase = "04 08 01 00 00 03 1C 08 00 00 00 00 00 1F FF FF 01 03 03 01 02 01 00 24 60 FF FF";

// The parse result is dereferenced unchecked, so `hex` must be a payload that `FromPayloadHex`
// accepts.
ModuleConfig Config(const char* hex) {
    return *ModuleConfig::FromPayloadHex(QString::fromLatin1(hex));
}

// Goes through the text the codec writes, so the tests edit exactly the keys and values a written
// profile has.
QJsonObject Json(const ModuleConfig& c) {
    return QJsonDocument::fromJson(profile::ToText(c)).object();
}

// Sets "section.key" to a value, or removes it when the value is undefined.
void Set(QJsonObject& root, const QString& key, const QJsonValue& value) {
    // Only the first dot separates section from key; a name without one addresses the top level,
    // as "payload" and "version" do.
    const qsizetype dot = key.indexOf(u'.');
    if (dot < 0) {
        if (value.isUndefined())
            root.remove(key);
        else
            root[key] = value;
        return;
    }
    // `toObject` returns a copy, so the edited section has to be stored back below or the change
    // would be lost. Removing the last key leaves an empty section, not a missing one.
    QJsonObject section = root[key.left(dot)].toObject();
    if (value.isUndefined())
        section.remove(key.mid(dot + 1));
    else
        section[key.mid(dot + 1)] = value;
    root[key.left(dot)] = section;
}

// The object is serialised afresh, so a key can appear only once and numbers lose their original
// spelling. Tests that need duplicates or odd spellings, such as `hostileTexts`, edit the text
// itself instead.
profile::Parsed Parse(const QJsonObject& root) {
    return profile::FromJson(QJsonDocument(root).toJson());
}

using Edits = QList<QPair<QString, QJsonValue>>;
using Bytes = QList<QPair<int, int>>; // frame offset, expected byte

} // namespace

// Qt Test runs each private slot as a test; a slot with a partner ending in `_data` runs once for
// each row that partner adds, and fetches the columns by name and type. The two names, and the
// column names in both, must therefore stay in step. A failed QVERIFY or QCOMPARE returns from the
// slot at once, which is what keeps later dereferences of an empty `config` from being reached.
class TstProfile : public QObject {
    Q_OBJECT
private slots:
    void roundTripRandomPayloads();
    void fieldsAloneRebuildFromTemplate();
    void editedFieldWins_data();
    void editedFieldWins();
    void bitRateWithoutPair_data();
    void bitRateWithoutPair();
    void errors_data();
    void errors();
    void disagreeingTimingNamesWaysOut_data();
    void disagreeingTimingNamesWaysOut();
    void everyErrorIsReported();
    void hostileTexts_data();
    void hostileTexts();
    void sizeLimit();
    void compareNamesDifferingFields();
};

void TstProfile::roundTripRandomPayloads() {
    // Half fully random (values no list knows, lossy register bits), half drawn near the lists.
    QRandomGenerator rng(20261216);
    // The generator has a fixed seed, so every run draws the same 2000 payloads and a failure can
    // be repeated.
    for (int n = 0; n < 2000; ++n) {
        Payload p{};
        for (BYTE& b : p)
            b = static_cast<BYTE>(rng.bounded(256));
        // Odd rounds redraw all bytes from 0 to 11, small enough to hit listed codes often; even
        // rounds keep the full range from 0 to 255.
        if (n % 2 == 1) {
            for (BYTE& b : p)
                b = static_cast<BYTE>(rng.bounded(12));
            // The filter mode and frame format are set to one of two values each, because 0x80
            // could never come from a draw below 12.
            p[payload::Index(payload::kFilterMode)] = rng.bounded(2) ? 0x08 : 0x00;
            p[payload::Index(payload::kFrameFormat)] = rng.bounded(2) ? 0x80 : 0x00;
        }
        const ModuleConfig config = ModuleConfig::FromPayload(p);
        const QByteArray text = profile::ToText(config);
        const profile::Parsed parsed = profile::FromJson(text);
        // The failing profile is printed with the errors, since the row has no name that would
        // identify the payload.
        QVERIFY2(parsed.errors.isEmpty(),
                 qPrintable(parsed.errors.join(u'\n') + u'\n' + QString::fromUtf8(text)));
        // Compares every byte, so a bit that no named field can express must still survive by way
        // of the payload key.
        QCOMPARE(parsed.config->PayloadHex(), config.PayloadHex());
        // The text is what the codec itself writes: the same again.
        QCOMPARE(profile::ToText(*parsed.config), text);
    }
}

void TstProfile::fieldsAloneRebuildFromTemplate() {
    // Without a payload the template is the start; the named fields rebuild a configuration the
    // window could have written, byte for byte.
    const ModuleConfig config = Config(kBase);
    // With the payload key gone, only the named fields carry kBase's values into the parser; a
    // field the codec forgot to write or read would show up as a byte left at the template's
    // value, if the two differ.
    QJsonObject root = Json(config);
    root.remove(QStringLiteral("payload"));
    const profile::Parsed parsed = Parse(root);
    QVERIFY2(parsed.errors.isEmpty(), qPrintable(parsed.errors.join(u'\n')));
    QCOMPARE(parsed.config->PayloadHex(), config.PayloadHex());
}

void TstProfile::editedFieldWins_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<Edits>("edits");
    // Offsets count from the start of the frame, not of the payload: payload byte 0 is offset 9
    // and payload byte 21 is offset 30. Bytes not listed here are expected to stay as they were.
    QTest::addColumn<Bytes>("changed");
    const QString base = QString::fromLatin1(kBase);
    const QJsonValue gone(QJsonValue::Undefined);
    // The byte holds the position in the list of rates, not the rate: 9600 is entry 4, the 04 that
    // opens kBase, and 115200 is entry 9.
    QTest::newRow("baud") << base << Edits{{"serial.baud", 115200}} << Bytes{{9, 9}};
    QTest::newRow("parity") << base << Edits{{"serial.parity", "even"}} << Bytes{{12, 2}};
    QTest::newRow("direction") << base << Edits{{"conversion.direction", "can_to_serial"}} << Bytes{{26, 2}};
    QTest::newRow("gap") << base << Edits{{"conversion.gap", 10}} << Bytes{{27, 10}};
    // Each flag is its own bit; bits no field names stay.
    QString oddFlags = base;
    // Each byte takes three characters in the hex text, so character 63 starts payload byte 21,
    // the flags. 05 has bits 0 and 2 set; switching on the frame information adds bit 1 and must
    // give 07, with bit 2 untouched.
    oddFlags.replace(63, 2, QStringLiteral("05"));
    QTest::newRow("flag keeps other bits")
        << oddFlags << Edits{{"conversion.forward_frame_info", true}} << Bytes{{30, 0x07}};
    // Pair and rate are changed together, because a rate that contradicts the pair is an error.
    // The sample point can stay: 00 1C gives 87.5 % just as 03 1C does.
    QTest::newRow("btr with its rate")
        << base << Edits{{"can.btr", "00 1C"}, {"can.bitrate", 500000}} << Bytes{{14, 0x00}, {15, 0x1C}};
    // The pair and the sample point are both removed, so the rate alone selects the listed pair.
    // Leaving the point in would ask for a pair at 87.5 %, which 01 67 does not have.
    QTest::newRow("listed rate alone")
        << base << Edits{{"can.btr", gone}, {"can.sample_point", gone}, {"can.bitrate", 250000}}
        << Bytes{{14, 0x01}, {15, 0x67}};
    // A standard identifier has 11 bits and sits at the top of two bytes, shifted left by 5: 0x7FF
    // becomes 0xFFE0, that is FF E0.
    QTest::newRow("tx id") << base << Edits{{"can.tx_id", "07 FF"}} << Bytes{{32, 0xFF}, {33, 0xE0}};
    // The mask is shifted like an identifier and the unused low bits are filled with ones: 0x7F0
    // shifted by 5 is 0xFE00, and with the five low ones it is FE 1F. The last two bytes stay FF.
    QTest::newRow("custom mask") << base << Edits{{"can.mask", "07 F0"}}
                                 << Bytes{{21, 0xFE}, {22, 0x1F}, {23, 0xFF}, {24, 0xFF}};
    // Extended identifiers have 29 bits and are shifted left by 3: 0x12345678 becomes 0x91A2B3C0,
    // in the transmit identifier and in the code alike. A zero mask keeps its three unused low
    // bits set, hence the final 07. All three values must change with the format, since extended
    // frames take four bytes where the standard ones had two.
    QTest::newRow("extended frames") << base
                                     << Edits{{"can.frame_format", "extended"},
                                              {"can.tx_id", "12 34 56 78"},
                                              {"can.code", "12 34 56 78"},
                                              {"can.mask", "00 00 00 00"}}
                                     << Bytes{{31, 0x80}, {32, 0x91}, {33, 0xA2}, {34, 0xB3}, {35, 0xC0},
                                              {17, 0x91}, {18, 0xA2}, {19, 0xB3}, {20, 0xC0}, {21, 0x00},
                                              {22, 0x00}, {23, 0x00}, {24, 0x07}};
    // The single filter's code and mask are removed, and the two codes share the four code bytes:
    // 0x123 shifted by 5 is 24 60 and 0x456 is 8A C0. No masks are given, and each half of the
    // mask bytes is expected as zero with the five unused bits set, 00 1F.
    QTest::newRow("dual filters") << base
                                  << Edits{{"can.filter", "dual"},
                                           {"can.code", gone},
                                           {"can.mask", gone},
                                           {"can.code1", "01 23"},
                                           {"can.code2", "04 56"}}
                                  << Bytes{{16, 0x00}, {17, 0x24}, {18, 0x60}, {19, 0x8A}, {20, 0xC0},
                                           {21, 0x00}, {22, 0x1F}, {23, 0x00}, {24, 0x1F}};
}

void TstProfile::editedFieldWins() {
    QFETCH(QString, payload);
    QFETCH(Edits, edits);
    QFETCH(Bytes, changed);
    const ModuleConfig before = *ModuleConfig::FromPayloadHex(payload);
    QJsonObject root = Json(before);
    // Edits are applied in the order of the row, on top of the complete profile, so the old
    // payload is still present and contradicts the edited fields.
    for (const auto& [key, value] : edits)
        Set(root, key, value);
    const profile::Parsed parsed = Parse(root);
    QVERIFY2(parsed.errors.isEmpty(), qPrintable(parsed.errors.join(u'\n')));
    // The expectation starts from the original payload and only the listed bytes are replaced, so
    // a side effect on another byte fails the test too. An offset of 14 becomes index 5, since the
    // payload begins at 9.
    Payload expected = before.ToPayload();
    for (const auto& [offset, value] : changed)
        expected[static_cast<std::size_t>(offset - frame::kPayloadFirst)] = static_cast<BYTE>(value);
    QCOMPARE(parsed.config->PayloadHex(), ModuleConfig::FromPayload(expected).PayloadHex());
}

void TstProfile::bitRateWithoutPair_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<QJsonValue>("point");
    QTest::addColumn<int>("printedRate"); // what the chosen pair decodes to, rounded as printed
    QTest::addColumn<double>("printedPoint");
    QTest::addColumn<QString>("pair"); // empty: any pair that decodes so
    const QJsonValue none(QJsonValue::Undefined);
    // The expected figures follow from 8 MHz divided by the prescaler and by the quanta in a bit.
    // For 05 1C the prescaler is 5 + 1 = 6 and the bit has 1 + 13 + 2 = 16 quanta, so the rate is
    // 83333.3 bit/s, printed as 83333; sampling after 14 of 16 quanta gives 87.5 %.
    QTest::newRow("83333 at the default point") << 83333 << none << 83333 << 87.5 << "05 1C";
    QTest::newRow("83333 at 75 %") << 83333 << QJsonValue(75) << 83333 << 75.0 << QString();
    // No pair within 1 % has 80 %: the best rate, at the nearest point.
    QTest::newRow("83333 at 80 %") << 83333 << QJsonValue(80) << 83333 << 81.25 << QString();
    // A listed rate without a point gets its listed pair even though its point is 56.25 %; 01 1C
    // would reach the same rate at 87.5 %.
    QTest::newRow("listed rate keeps its pair") << 250000 << none << 250000 << 56.25 << "01 67";
    // Only the low six bits of BF are the prescaler: 63 + 1 = 64. With 1 + 16 + 8 = 25 quanta the
    // rate is 8000000 / 64 / 25 = 5000, sampled at 17 / 25 = 68 %.
    QTest::newRow("lowest listed rate") << 5000 << none << 5000 << 68.0 << "BF FF";
    // An explicit point overrides the listed pair, so the row checks only the rate and the point
    // that come out.
    QTest::newRow("listed rate at another point") << 500000 << QJsonValue(75) << 500000 << 75.0 << QString();
    // Not a listed rate: the best pair, not the listed 1000000's; at the default point above
    // 800 kbit/s (75 %) that is the listed pair again.
    QTest::newRow("within 1 % of a listed rate") << 999999 << QJsonValue(87.5) << 1000000 << 87.5 << "00 05";
    QTest::newRow("within 1 % of a listed rate, default point")
        << 999999 << none << 1000000 << 75.0 << "00 14";
    // 00 17 has 1 + 8 + 2 = 11 quanta: 8000000 / 11 is 727272.7, printed as 727273, and 9 / 11 is
    // printed as 81.82 %.
    QTest::newRow("unlisted rate above 500 kbit/s") << 727273 << none << 727273 << 81.82 << "00 17";
}

void TstProfile::bitRateWithoutPair() {
    QFETCH(int, rate);
    QFETCH(QJsonValue, point);
    QFETCH(int, printedRate);
    QFETCH(double, printedPoint);
    QFETCH(QString, pair);
    QJsonObject root = Json(Config(kBase));
    // The pair has to go first of all, or it would be compared with the new rate and reported as a
    // contradiction. An undefined `point` likewise removes the old sample point rather than
    // keeping kBase's 87.5.
    Set(root, QStringLiteral("can.btr"), QJsonValue(QJsonValue::Undefined));
    Set(root, QStringLiteral("can.bitrate"), rate);
    Set(root, QStringLiteral("can.sample_point"), point);
    const profile::Parsed parsed = Parse(root);
    QVERIFY2(parsed.errors.isEmpty(), qPrintable(parsed.errors.join(u'\n')));
    // What the configuration's pair decodes to, as a profile prints it.
    const QJsonObject can = Json(*parsed.config)[QStringLiteral("can")].toObject();
    // `toInteger` gives 0 for a number with a fraction, so this also requires the rate to be
    // printed as a whole number.
    QCOMPARE(can[QStringLiteral("bitrate")].toInteger(), printedRate);
    QCOMPARE(can[QStringLiteral("sample_point")].toDouble(), printedPoint);
    if (!pair.isEmpty())
        QCOMPARE(can[QStringLiteral("btr")].toString(), pair);
    // Nothing else moved.
    Payload expected = Config(kBase).ToPayload();
    // The two timing bytes are meant to differ, so they are copied from the expectation before the
    // comparison; what remains must be equal byte for byte.
    Payload got = parsed.config->ToPayload();
    for (const int offset : {payload::kBtr0, payload::kBtr1})
        got[static_cast<std::size_t>(offset - frame::kPayloadFirst)] =
            expected[static_cast<std::size_t>(offset - frame::kPayloadFirst)];
    QVERIFY(got == expected);
}

void TstProfile::errors_data() {
    QTest::addColumn<Edits>("edits");
    // Messages are compared as beginnings, so a row may stop before a long list of known keys or a
    // hint. Every row must cause exactly one error, which is why some of them change more keys
    // than the one under test.
    QTest::addColumn<QString>("message");
    const QJsonValue gone(QJsonValue::Undefined);
    QTest::newRow("unknown top key") << Edits{{"colour", "red"}} << "colour: unknown key";
    QTest::newRow("unknown section key")
        << Edits{{"serial.speed", 9600}} << "serial.speed: unknown key (known: baud";
    QTest::newRow("baud not listed")
        << Edits{{"serial.baud", 12345}}
        << "serial.baud: 12345 is not one of 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200";
    QTest::newRow("baud as text") << Edits{{"serial.baud", "9600"}} << "serial.baud: expected a whole number";
    QTest::newRow("parity word") << Edits{{"serial.parity", "mark"}}
                                 << "serial.parity: \"mark\" is not one of none, odd, even, two_stop_bits";
    QTest::newRow("flag not bool") << Edits{{"conversion.forward_can_id", 1}}
                                   << "conversion.forward_can_id: expected true or false";
    // 08 00 is the first value beyond 11 bits; 07 FF is the largest one allowed.
    QTest::newRow("tx id too wide") << Edits{{"can.tx_id", "08 00"}}
                                    << "can.tx_id: \"08 00\" is too wide for standard frames (at most 07 FF)";
    // The code and mask are given four bytes each so that only the transmit identifier is wrong;
    // left at two bytes they would add errors of their own.
    QTest::newRow("extended id too wide")
        << Edits{{"can.frame_format", "extended"},
                 {"can.tx_id", "20 00 00 00"},
                 {"can.code", "00 00 00 00"},
                 {"can.mask", "00 00 00 00"}}
        << "can.tx_id: \"20 00 00 00\" is too wide for extended frames (at most 1F FF FF FF)";
    QTest::newRow("code too wide") << Edits{{"can.code", "FF FF"}} << "can.code: \"FF FF\" is too wide";
    // Here the code and mask fit the new format and the transmit identifier alone keeps its two
    // bytes from kBase.
    QTest::newRow("tx id short for extended")
        << Edits{{"can.frame_format", "extended"}, {"can.code", "00 00 00 00"}, {"can.mask", "00 00 00 00"}}
        << "can.tx_id: \"01 23\" has 2 bytes; extended frames take 4";
    QTest::newRow("hex form") << Edits{{"can.tx_id", "0123"}} << "can.tx_id: \"0123\" is not hex bytes";
    // Only the rate contradicts the pair; the sample point of 87.5 is still what 03 1C gives, so a
    // second error does not appear.
    QTest::newRow("bitrate disagrees")
        << Edits{{"can.bitrate", 250000}}
        << "can.bitrate: 250000 disagrees with can.btr \"03 1C\", which gives 125000 bit/s";
    QTest::newRow("sample point disagrees")
        << Edits{{"can.sample_point", 75}} << "can.sample_point: 75 disagrees with can.btr \"03 1C\"";
    // Two rows use 300000: this one checks just the opening of the message, the later one the full
    // list of rates and the reason that no pair comes close enough.
    QTest::newRow("rate not listed") << Edits{{"can.btr", gone}, {"can.bitrate", 300000}}
                                     << "can.bitrate: 300000 is not one of the listed rates";
    QTest::newRow("bit rate too low") << Edits{{"can.btr", gone}, {"can.bitrate", 1000}}
                                      << "can.bitrate: 1000 is outside 5000 to 1000000 bit/s";
    QTest::newRow("bit rate too high") << Edits{{"can.btr", gone}, {"can.bitrate", 2000000}}
                                       << "can.bitrate: 2000000 is outside 5000 to 1000000 bit/s";
    QTest::newRow("bit rate no pair reaches")
        << Edits{{"can.btr", gone}, {"can.bitrate", 300000}}
        << "can.bitrate: 300000 is not one of the listed rates (5000, 9604, 10000, 12500, 20000, 40000, "
           "50000, "
           "80000, 100000, 125000, 200000, 250000, 400000, 500000, 666667, 800000, 1000000), and no BTR pair "
           "comes within 1 % of 300000 bit/s";
    QTest::newRow("bit rate as text") << Edits{{"can.btr", gone}, {"can.bitrate", "83333"}}
                                      << "can.bitrate: expected a whole number of bit/s, got \"83333\"";
    QTest::newRow("bit rate with a fraction") << Edits{{"can.btr", gone}, {"can.bitrate", 83333.5}}
                                              << "can.bitrate: expected a whole number of bit/s, got 83333.5";
    // The upper bound is excluded: 100 itself is refused.
    QTest::newRow("sample point out of range")
        << Edits{{"can.btr", gone}, {"can.bitrate", 83333}, {"can.sample_point", 100}}
        << "can.sample_point: 100 is not between 0 and 100 %";
    QTest::newRow("dual key with single filter")
        << Edits{{"can.code1", "00 01"}} << "can.code1: only with can.filter dual";
    // The second code is supplied and the single filter's keys are removed, leaving the first code
    // as the only thing missing.
    QTest::newRow("dual needs its codes")
        << Edits{{"can.filter", "dual"}, {"can.code", gone}, {"can.mask", gone}, {"can.code2", "00 00"}}
        << "can.code1: required with can.filter dual";
    QTest::newRow("payload short") << Edits{{"payload", "04 08"}} << "payload has 2 bytes, expected 27";
    QTest::newRow("other format") << Edits{{"format", "something-else"}}
                                  << "format: expected \"tolvar-profile\"";
    QTest::newRow("newer version") << Edits{{"version", 2}} << "version: expected 1, got 2";
    // A mode must be stated when there is no payload to take it from; the other fields are still
    // present, so this is the only error.
    QTest::newRow("no payload, no mode") << Edits{{"payload", gone}, {"conversion.mode", gone}}
                                         << "conversion.mode: required when the profile has no payload";
}

void TstProfile::errors() {
    QFETCH(Edits, edits);
    QFETCH(QString, message);
    QJsonObject root = Json(Config(kBase));
    for (const auto& [key, value] : edits)
        Set(root, key, value);
    const profile::Parsed parsed = Parse(root);
    // A profile with an error yields no configuration at all, not one with the good fields
    // applied.
    QVERIFY(!parsed.config);
    QVERIFY2(parsed.errors.size() == 1, qPrintable(parsed.errors.join(u'\n')));
    QVERIFY2(parsed.errors[0].startsWith(message), qPrintable(parsed.errors[0]));
}

void TstProfile::disagreeingTimingNamesWaysOut_data() {
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QString>("message");
    // The message offers two ways out, and the remaining columns describe both so that the test
    // can carry them out. A row with nothing to drop offers none, and its last columns are not
    // used.
    QTest::addColumn<QStringList>("dropped"); // the first way out: remove these keys...
    QTest::addColumn<QString>("dropPair");    // ...which gives this pair
    QTest::addColumn<Edits>("taken");         // the second: the best pair and what it gives
    const QJsonValue gone(QJsonValue::Undefined);
    // Only the rate edited in a profile as read: its sample point goes with the old pair.
    QTest::newRow("rate edited")
        << Edits{{"can.bitrate", 250000}}
        << "can.bitrate: 250000 disagrees with can.btr \"03 1C\", which gives 125000 bit/s; remove can.btr "
           "and "
           "can.sample_point to take the pair from can.bitrate, or set can.btr, can.bitrate and "
           "can.sample_point to a pair that \"tolvarctl btr --bitrate 250000\" lists: the best is \"01 1C\", "
           "250000 bit/s at 87.5 %"
        << QStringList{"can.btr", "can.sample_point"} << "01 67" << Edits{{"can.btr", "01 1C"}};
    // Either way the window's own "1000" entry, not its custom one.
    QTest::newRow("rate edited to 1 Mbit/s")
        << Edits{{"can.bitrate", 1000000}}
        << "can.bitrate: 1000000 disagrees with can.btr \"03 1C\", which gives 125000 bit/s; remove can.btr "
           "and "
           "can.sample_point to take the pair from can.bitrate, or set can.btr, can.bitrate and "
           "can.sample_point to a pair that \"tolvarctl btr --bitrate 1000000\" lists: the best is \"00 "
           "14\", "
           "1000000 bit/s at 75 %"
        << QStringList{"can.btr", "can.sample_point"} << "00 14"
        << Edits{{"can.btr", "00 14"}, {"can.sample_point", 75}};
    // 83333 at 75 %: the point is wanted, and the best names the one it really has.
    QTest::newRow("rate and point edited")
        << Edits{{"can.bitrate", 83333}, {"can.sample_point", 75}}
        << "can.bitrate: 83333 disagrees with can.btr \"03 1C\", which gives 125000 bit/s; remove can.btr to "
           "take the pair from can.bitrate, or set can.btr, can.bitrate and can.sample_point to a pair that "
           "\"tolvarctl btr --bitrate 83333 --sample-point 75\" lists: the best is \"05 3A\", 83333 bit/s at "
           "75 %\n"
           "can.sample_point: 75 disagrees with can.btr \"03 1C\", which gives 87.5 %"
        << QStringList{"can.btr"} << "05 3A" << Edits{{"can.btr", "05 3A"}};
    // At 125000 bit/s a bit of 16 quanta can be sampled at 13 / 16 = 81.25 %, but not at 80 %. The
    // second way must therefore set the point to 81.25 as well, or it would go on disagreeing with
    // the pair.
    QTest::newRow("point edited, not reached")
        << Edits{{"can.sample_point", 80}}
        << "can.sample_point: 80 disagrees with can.btr \"03 1C\", which gives 87.5 %; remove can.btr to "
           "take "
           "the pair from can.bitrate and can.sample_point, or set can.btr, can.bitrate and can.sample_point "
           "to "
           "a pair that \"tolvarctl btr --bitrate 125000 --sample-point 80\" lists: the best is \"03 2B\", "
           "125000 bit/s at 81.25 %"
        << QStringList{"can.btr"} << "03 2B" << Edits{{"can.btr", "03 2B"}, {"can.sample_point", 81.25}};
    // With no rate in the profile the advice takes 125000 from the pair itself. Dropping the point
    // leaves the old pair standing, so the first way gives 03 1C again.
    QTest::newRow("point edited, no rate")
        << Edits{{"can.bitrate", gone}, {"can.sample_point", 75}}
        << "can.sample_point: 75 disagrees with can.btr \"03 1C\", which gives 87.5 %; remove "
           "can.sample_point, "
           "or set can.btr and can.sample_point to a pair that \"tolvarctl btr --bitrate 125000 "
           "--sample-point "
           "75\" lists: the best is \"03 3A\", 125000 bit/s at 75 %"
        << QStringList{"can.sample_point"} << "03 1C" << Edits{{"can.btr", "03 3A"}};
    // 02 06 gives 8000000 / 3 / 9 = 296296.3 bit/s, which is 1.23 % below the wanted rate and thus
    // outside the 1 % allowed. There is no pair to recommend, so no way out is listed.
    QTest::newRow("rate no pair reaches")
        << Edits{{"can.bitrate", 300000}}
        << "can.bitrate: 300000 disagrees with can.btr \"03 1C\", which gives 125000 bit/s; no BTR pair "
           "comes "
           "within 1 % of 300000 bit/s; the nearest, 02 06, gives 296296.3 bit/s (-1.23 %)"
        << QStringList{} << QString() << Edits{};
    // The contradiction is still reported first, followed by the permitted range instead of a
    // suggestion.
    QTest::newRow("rate out of range") << Edits{{"can.bitrate", 2000000}}
                                       << "can.bitrate: 2000000 disagrees with can.btr \"03 1C\", which "
                                          "gives 125000 bit/s; can.bitrate takes "
                                          "5000 to 1000000 bit/s"
                                       << QStringList{} << QString() << Edits{};
}

// The message names its ways out, and each of them gives a profile that writes.
void TstProfile::disagreeingTimingNamesWaysOut() {
    QFETCH(Edits, edits);
    QFETCH(QString, message);
    QFETCH(QStringList, dropped);
    QFETCH(QString, dropPair);
    QFETCH(Edits, taken);
    QJsonObject root = Json(Config(kBase));
    for (const auto& [key, value] : edits)
        Set(root, key, value);
    // The whole text is compared, including the order of several errors, unlike in `errors`, where
    // the beginning is enough.
    QCOMPARE(Parse(root).errors.join(u'\n'), message);
    if (dropped.isEmpty())
        return;
    // Dereferences `config`, so each call must come after the check that the profile parsed.
    const auto pairOf = [](const profile::Parsed& p) {
        return QString::asprintf("%02X %02X", p.config->btr0, p.config->btr1);
    };
    // Both ways start from their own copy of the faulty profile, so the second does not profit
    // from keys the first removed.
    QJsonObject withoutKeys = root;
    for (const QString& key : dropped)
        Set(withoutKeys, key, QJsonValue(QJsonValue::Undefined));
    const profile::Parsed first = Parse(withoutKeys);
    QVERIFY2(first.config, qPrintable(first.errors.join(u'\n')));
    QCOMPARE(pairOf(first), dropPair);
    QJsonObject withPair = root;
    for (const auto& [key, value] : taken)
        Set(withPair, key, value);
    const profile::Parsed second = Parse(withPair);
    QVERIFY2(second.config, qPrintable(second.errors.join(u'\n')));
    // The first entry of `taken` has to be can.btr, because its value is what the resulting pair
    // is compared with.
    QCOMPARE(pairOf(second), taken[0].second.toString());
}

void TstProfile::everyErrorIsReported() {
    // Five independent mistakes go into one profile; a parser that stopped at the first, or at the
    // first in each section, would return fewer keys.
    QJsonObject root = Json(Config(kBase));
    Set(root, QStringLiteral("serial.baud"), 12345);
    Set(root, QStringLiteral("conversion.gap"), 11);
    Set(root, QStringLiteral("can.tx_id"), QStringLiteral("08 00"));
    Set(root, QStringLiteral("can.bitrate"), 1);
    Set(root, QStringLiteral("can.extra"), true);
    const profile::Parsed parsed = Parse(root);
    QVERIFY(!parsed.config);
    QStringList keys;
    // Keeps what stands before the first colon, the key. Sorting afterwards makes the test
    // independent of the order in which errors are found.
    for (const QString& e : parsed.errors)
        keys << e.section(u':', 0, 0);
    keys.sort();
    QCOMPARE(keys, (QStringList{"can.bitrate", "can.extra", "can.tx_id", "conversion.gap", "serial.baud"}));

    const profile::Parsed notJson = profile::FromJson("{\n  \"format\": ,\n}");
    QCOMPARE(notJson.errors.size(), 1);
    QVERIFY2(notJson.errors[0].contains(QStringLiteral("line 2")), qPrintable(notJson.errors[0]));
}

void TstProfile::hostileTexts_data() {
    // Each text is kBase's profile with one part replaced; the errors are all that is reported.
    QTest::addColumn<QByteArray>("from");
    // The replaced part has to match the written text exactly, spaces and commas included, so a
    // change to the output format shows up here first.
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("section twice") << QByteArray("\"serial\": {")
                                   << QByteArray("\"serial\": {},\n  \"serial\": {")
                                   << QStringList{"serial: given more than once"};
    QTest::newRow("key twice, spelled with an escape")
        << QByteArray("\"btr\": \"03 1C\",") << QByteArray("\"btr\": \"03 1C\", \"b\\u0074r\": \"03 1C\",")
        << QStringList{"can.btr: given more than once"};
    // The path in the message leaves out the array between x and y. The string value contains a
    // quote and a closing brace, which must not end the object early. The duplicate is expected
    // before the unknown key, since messages are compared by position.
    QTest::newRow("twice deep inside an unknown key")
        << QByteArray("\"version\": 1,")
        << QByteArray("\"version\": 1, \"x\": [{\"y\": {\"z\": 1, \"z\": \"\\\"}\"}}],")
        << QStringList{"x.y.z: given more than once", "x: unknown key"};
    // The added key is one string that merely contains the word mode, quotes and a colon. It must
    // be reported as unknown, not as a second mode.
    QTest::newRow("a key in a string is no key")
        << QByteArray("\"mode\": \"transparent_with_id\",")
        << QByteArray("\"mode\": \"transparent_with_id\", \"mode, \\\"mode\\\": 1\": 2,")
        << QStringList{"conversion.mode, \"mode\": 1: unknown key"};
    QTest::newRow("huge baud as written") << QByteArray("\"baud\": 9600") << QByteArray("\"baud\": 1e308")
                                          << QStringList{"serial.baud: 1e308 is not one of 600,"};
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would turn into
    // 9007199254740992. Seeing the written digits in the message shows that they come from the
    // text and not from the converted number.
    QTest::newRow("whole beyond 2^53") << QByteArray("\"gap\": 3") << QByteArray("\"gap\": 9007199254740993")
                                       << QStringList{"conversion.gap: 9007199254740993 is not one of"};
    // The trailing zero matters: printed from a double the value would read 1.5.
    QTest::newRow("fraction as written")
        << QByteArray("\"id_offset\": 1") << QByteArray("\"id_offset\": 1.50")
        << QStringList{"conversion.id_offset: expected a whole number, got 1.50"};
    QTest::newRow("huge bit rate as written")
        << QByteArray("\"bitrate\": 125000") << QByteArray("\"bitrate\": -1e300")
        << QStringList{"can.bitrate: -1e300 is far beyond any bit rate"};
    // 1E+1 is 10, but the message has to repeat the spelling used in the file.
    QTest::newRow("version as written") << QByteArray("\"version\": 1") << QByteArray("\"version\": 1E+1")
                                        << QStringList{"version: expected 1, got 1E+1"};
}

void TstProfile::hostileTexts() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, messages);
    QByteArray text = profile::ToText(Config(kBase));
    // Without this check a part that is not found would give position -1, and the replacement
    // would not test what the row describes.
    QVERIFY(text.contains(from));
    text.replace(text.indexOf(from), from.size(), to);
    const profile::Parsed parsed = profile::FromJson(text);
    QVERIFY(!parsed.config);
    QVERIFY2(parsed.errors.size() == messages.size(), qPrintable(parsed.errors.join(u'\n')));
    for (qsizetype i = 0; i < messages.size(); ++i)
        QVERIFY2(parsed.errors[i].startsWith(messages[i]), qPrintable(parsed.errors[i]));
}

void TstProfile::sizeLimit() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.json"));
    // The file is flushed and closed when the lambda returns, so the read that follows sees all of
    // the text; truncating removes whatever the previous call wrote.
    const auto put = [&path](const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    };
    QByteArray text = profile::ToText(Config(kBase));
    // Pads the profile to exactly the limit, which must still be read in full and parse.
    text.append(profile::kMaxBytes - text.size(), ' '); // white space is still JSON
    QVERIFY(put(text));
    const profile::Source read = profile::ReadFile(path);
    QVERIFY(read.text && !read.tooLarge);
    QCOMPARE(read.text->size(), profile::kMaxBytes);
    QVERIFY(profile::FromJson(*read.text).config);

    // One byte more is the smallest text that has to be refused.
    text.append(' ');
    QVERIFY(put(text));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const profile::Source refused = profile::ReadDescriptor(fd);
    // The position is read after `ReadDescriptor` returns and before the close, so this also
    // relies on the descriptor being left open: on a closed one `lseek` would return -1 and the
    // comparison below would fail.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    QVERIFY(!refused.text && refused.tooLarge);
    QVERIFY2(refused.error.contains(QStringLiteral("1 MiB")), qPrintable(refused.error));
    // One byte past the limit is enough to tell a file that is too large from one that just fits.
    QCOMPARE(at, off_t(profile::kMaxBytes + 1)); // read no further than needed to know

    // A device without end.
    QVERIFY(profile::ReadFile(QStringLiteral("/dev/zero")).tooLarge);
    // A file that cannot be opened gives an error without the size flag, so callers can tell the
    // two failures apart.
    const profile::Source missing = profile::ReadFile(QStringLiteral("/nonexistent/p.json"));
    QVERIFY(!missing.text && !missing.tooLarge && !missing.error.isEmpty());
}

void TstProfile::compareNamesDifferingFields() {
    const ModuleConfig a = Config(kBase);
    ModuleConfig b = a;
    // Code 9 is 115200, and a first timing byte of 00 divides by 1 instead of 4, which raises the
    // rate from 125000 to 500000.
    b.baudCode = 9;
    b.btr0 = 0x00;
    QList<profile::Difference> d = profile::Compare(a, b);
    QCOMPARE(d.size(), 3); // baud, btr, bitrate; the sample point of 00 1C is 87.5 % too
    QCOMPARE(d[0].key, QStringLiteral("serial.baud"));
    // The first argument's value is in `module` and the second one's in `profile`, so swapping the
    // arguments of `Compare` would swap the two columns.
    QCOMPARE(d[0].module, QStringLiteral("9600"));
    QCOMPARE(d[0].profile, QStringLiteral("115200"));
    QCOMPARE(d[1].key, QStringLiteral("can.btr"));
    QVERIFY(profile::Compare(a, a).isEmpty());
    // Bytes no field shows still count: the payload says how.
    b = a;
    // 24 61 shifted right by 5 is still 0x123, the same as 24 60, so the identifier field shows no
    // difference.
    b.txId[1] = 0x61; // below the identifier bits
    d = profile::Compare(a, b);
    QCOMPARE(d.size(), 1);
    QCOMPARE(d[0].key, QStringLiteral("payload"));
}

// Starts the tests with a core application only, so no display is needed. The include after it
// brings in the code moc generates for a Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(TstProfile)
#include "tst_profile.moc"
