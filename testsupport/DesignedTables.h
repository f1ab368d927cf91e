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
