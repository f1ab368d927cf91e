/*
 * Joins key and value texts by hand to keep the list's order, since a QJsonObject would sort the
 * keys.
 */
#include "JsonLine.h"

#include "Profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace profile {

QByteArray JsonLine(const JsonMembers& members) {
    QByteArray out = "{";
    for (const auto& [key, value] : members) {
        // Size 1 is the brace alone, so the first member gets no comma.
        if (out.size() > 1)
            out += ", ";
        out += JsonValueText(key) + ": ";
        if (value.isObject())
            out += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        else if (value.isArray())
            out += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        else
            out += JsonValueText(value);
    }
    return out + '}';
}

} // namespace profile
