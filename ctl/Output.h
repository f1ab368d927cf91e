// Where tolvarctl's words go: results to standard output, progress and errors to standard error.
#pragma once

#include "Duration.h"
#include "Options.h"

#include <QJsonValue>
#include <QString>

void Out(const QString& text);
void Err(const QString& text);
// A progress line on standard error; -q drops it.
void Progress(const CtlOptions& options, const QString& text);
// The one JSON style of every command, the profile's: two spaces a level, keys in reading order,
// one document, a final newline.
void PrintJson(const QJsonValue& value);
// The same on one line, without the newline: one record of a stream (ports --watch).
QString JsonLine(const QJsonValue& value);

// Colour when asked for, or (auto) when standard output is a terminal, NO_COLOR is empty and
// TERM is not "dumb".
bool UseColour(ColorMode mode);
QString Paint(const CtlOptions& options, const QString& text, bool good);

// "1 port", "3 ports"
QString Count(qsizetype n, const QString& one, const QString& many);
