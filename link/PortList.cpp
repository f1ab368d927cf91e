#include "PortList.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <future>

bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare by value without overflow: strip leading zeros, then length, then digits.
            qsizetype si = i;
            qsizetype sj = j;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            for (; si < ei; ++si, ++sj) {
                if (a[si] != b[sj])
                    return a[si] < b[sj];
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return (a.size() - i) < (b.size() - j);
}

namespace {
std::future<QList<QSerialPortInfo>>& Prefetched() {
    static std::future<QList<QSerialPortInfo>> list;
    return list;
}
} // namespace

void PrefetchSerialPorts() {
    // Walking /sys/class/tty takes a while; the listing keeps no QObject state, so any thread may.
    if (!Prefetched().valid())
        Prefetched() = std::async(std::launch::async, [] { return QSerialPortInfo::availablePorts(); });
}

QList<PortEntry> ListSerialPorts(const QStringList& extraPaths) {
    QList<PortEntry> ports;
    const auto infos = Prefetched().valid() ? Prefetched().get() : QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        QStringList tip;
        for (const QString& part : {info.description(), info.manufacturer(), info.serialNumber()}) {
            if (!part.isEmpty())
                tip << part;
        }
        PortEntry entry;
        entry.text = info.portName();
        entry.path = info.systemLocation();
        entry.tooltip = tip.join(u'\n');
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            entry.vendorId = info.vendorIdentifier();
            entry.productId = info.productIdentifier();
        }
        ports.append(entry);
    }
    std::stable_sort(ports.begin(), ports.end(),
                     [](const PortEntry& x, const PortEntry& y) { return NaturalLess(x.text, y.text); });
    for (const QString& path : extraPaths) {
        PortEntry entry;
        entry.text = entry.path = entry.tooltip = path;
        ports.append(entry);
    }
    return ports;
}
