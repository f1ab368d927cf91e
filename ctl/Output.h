// Where tolvarctl's words go: results to standard output, progress and errors to standard error.
#pragma once

#include "Duration.h"
#include "Options.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

void Out(const QString& text);
void Err(const QString& text);
// A progress line on standard error; -q drops it.
void Progress(const CtlOptions& options, const QString& text);
// The one JSON style of every command, the profile's: two spaces a level, keys in reading order,
// one document, a final newline.
void PrintJson(const QJsonValue& value);
// One object on one line in the same key order, without the newline: one record of a stream
// (ports --watch).
QString JsonLine(const QJsonObject& object);

// Colour when asked for, or (auto) when standard output is a terminal, NO_COLOR is empty and
// TERM is not "dumb".
bool UseColour(ColorMode mode);
QString Paint(const CtlOptions& options, const QString& text, bool good);

// "1 port", "3 ports"
QString Count(qsizetype n, const QString& one, const QString& many);
