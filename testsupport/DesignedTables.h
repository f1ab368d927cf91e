// The CAN bit-rate list as designed, written out once for every test that checks against it:
// entry text and item data (BTR0 << 8 | BTR1; -1 for the custom entry).
#pragma once

#include <QList>
#include <QStringList>

struct DesignedRate {
    const char16_t* text;
    int data;
};

inline constexpr DesignedRate kDesignedBitRates[] = {
    {u"5", 0xBFFF},   {u"9.6", 0x30AC},  {u"10", 0x27AF},  {u"12.5", 0x1FAF}, {u"20", 0x53AF},
    {u"40", 0x87FF},  {u"50", 0x091C},   {u"80", 0x837F},  {u"100", 0x041C},  {u"125", 0x031C},
    {u"200", 0x817A}, {u"250", 0x0167},  {u"400", 0x802F}, {u"500", 0x001C},  {u"666", 0x0018},
    {u"800", 0x0016}, {u"1000", 0x0014}, {u"自定义", -1},
};

inline QStringList DesignedRateTexts() {
    QStringList texts;
    for (const DesignedRate& r : kDesignedBitRates)
        texts << QString::fromUtf16(r.text);
    return texts;
}

inline QList<int> DesignedRateData() {
    QList<int> data;
    for (const DesignedRate& r : kDesignedBitRates)
        data << r.data;
    return data;
}

// "0123" -> "01 23": how a well-formed field shows a digit string.
inline QString Grouped(const QString& digits) {
    QString out;
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 2 == 0)
            out += u' ';
        out += digits[i];
    }
    return out;
}

// The CAN page's worked examples at 125 kbit/s: the page as typed (plain hex digits, no spaces),
// and the bytes the module receives for it.
struct CanWorkedExample {
    const char* name;
    bool extended;
    bool dual;
    bool customMask;
    const char* txId;
    const char* codes[2]; // the single filter's code in [0]
    const char* masks[2]; // typed only while the box is checked
    const char* bytes14to24;
    int byte31;
    const char* bytes32to35;
};

inline constexpr CanWorkedExample kCanWorkedExamples[] = {
    {"std single", false, false, false, "0123", {"0123", nullptr}, {}, "031C0824600000001FFFFF", 0x00, "2460FFFF"},
    {"std single mask", false, false, true, "0123", {"0123", nullptr}, {"07F0", nullptr},
     "031C0824600000FE1FFFFF", 0x00, "2460FFFF"},
    {"ext single", true, false, false, "12345678", {"12345678", nullptr}, {}, "031C0891A2B3C000000007", 0x80,
     "91A2B3C0"},
    {"ext single mask", true, false, true, "12345678", {"12345678", nullptr}, {"000000FF", nullptr},
     "031C0891A2B3C0000007FF", 0x80, "91A2B3C0"},
    {"std dual", false, true, false, "0123", {"0123", "0456"}, {}, "031C0024608AC0001F001F", 0x00, "2460FFFF"},
    {"std dual mask", false, true, true, "0123", {"0123", "0456"}, {"000F", "07FF"}, "031C0024608AC001FFFFFF",
     0x00, "2460FFFF"},
    {"ext dual", true, true, false, "12345678", {"1234", "ABCD"}, {}, "031C001234ABCD00000000", 0x80,
     "91A2B3C0"},
    {"ext dual mask", true, true, true, "12345678", {"1234", "ABCD"}, {"00FF", "FF00"}, "031C001234ABCD00FFFF00",
     0x80, "91A2B3C0"},
};

// The typed strings of a worked example's filter fields, in field order.
inline QStringList WorkedTexts(const char* const (&texts)[2]) {
    QStringList out;
    for (const char* t : texts) {
        if (t)
            out << QString::fromLatin1(t);
    }
    return out;
}
