// ports: the system's serial ports.
#include "Commands.h"
#include "Common.h"
#include "Output.h"
#include "PortList.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QString UsbId(const PortEntry& p) {
    if (p.vendorId == 0 && p.productId == 0)
        return {};
    return QString::asprintf("%04x:%04x", p.vendorId, p.productId);
}

// Every key is present; null where the system does not say.
QJsonValue OrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

} // namespace

int RunPorts(const CtlOptions& options) {
    if (!options.positional.isEmpty())
        return Usage(QStringLiteral("ports takes no argument"), options.commandName);
    const QList<PortEntry> ports = ListSerialPorts({});
    if (options.json) {
        QJsonArray list;
        for (const PortEntry& p : ports) {
            QJsonObject o;
            o[QStringLiteral("name")] = p.text;
            o[QStringLiteral("path")] = p.path;
            o[QStringLiteral("description")] = OrNull(p.description);
            o[QStringLiteral("manufacturer")] = OrNull(p.manufacturer);
            o[QStringLiteral("serial_number")] = OrNull(p.serialNumber);
            o[QStringLiteral("usb_id")] = OrNull(UsbId(p));
            list.append(o);
        }
        PrintJson(list);
        return kOk;
    }
    if (ports.isEmpty())
        Err(QStringLiteral("tolvarctl: no serial ports found"));
    for (const PortEntry& p : ports) {
        QStringList parts{p.path};
        for (const QString& s : {p.description, p.manufacturer, p.serialNumber, UsbId(p)}) {
            if (!s.isEmpty())
                parts << s;
        }
        Out(parts.join(QStringLiteral("  ")));
    }
    return kOk;
}
