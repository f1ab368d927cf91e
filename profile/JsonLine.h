// One JSON object on one line, members in the order given: the form of every stream of one record a
// line (the station's record, ports --watch --json). Spaced as the profile's documents are, ", "
// between members and ": " after a key; a nested object or array is written compact.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace profile {

using JsonMembers = QList<QPair<QString, QJsonValue>>;

QByteArray JsonLine(const JsonMembers& members);

} // namespace profile
