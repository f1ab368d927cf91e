// Any bytes as a record line read back at the start (what was assigned, for the values spent). The
// first byte picks the numbering: one key or two. A line is taken only when it names exactly the
// numbering's keys; the values it gives, written as the station writes a line, read back the same.
#include "FuzzCheck.h"
#include "JsonLine.h"
#include "StationPlan.h"

#include <QJsonObject>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    QList<station::Assign> assigns{{QStringLiteral("can.tx_id"), 0x100, 1}};
    if ((data[0] & 1) != 0)
        assigns.append({QStringLiteral("can.code"), 0, 1});
    const QByteArray line(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const std::optional<station::Assigned> values = station::RecordedValues(line, assigns);
    if (!values)
        return 0;
    FUZZ_CHECK(values->size() == assigns.size(), QString::fromUtf8(line));
    QJsonObject assigned;
    for (qsizetype i = 0; i < values->size(); ++i) {
        FUZZ_CHECK(values->at(i).first == assigns[i].key, QString::fromUtf8(line));
        assigned[values->at(i).first] = values->at(i).second;
    }
    const QByteArray written = profile::JsonLine({{QStringLiteral("assigned"), assigned}});
    const std::optional<station::Assigned> back = station::RecordedValues(written, assigns);
    FUZZ_CHECK(back && station::ValuesKey(*back) == station::ValuesKey(*values), QString::fromUtf8(written));
    return 0;
}
