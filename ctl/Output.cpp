#include "Output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include <unistd.h>

void Out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
}

void Progress(const CtlOptions& options, const QString& text) {
    if (!options.quiet)
        Err(QStringLiteral("tolvarctl: ") + text);
}

void PrintJson(const QJsonValue& value) {
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fputs(doc.toJson(QJsonDocument::Indented).constData(), stdout);
}

bool UseColour(ColorMode mode) {
    switch (mode) {
    case ColorMode::Always:
        return true;
    case ColorMode::Never:
        return false;
    case ColorMode::Auto:
        return ::isatty(STDOUT_FILENO) != 0 && qEnvironmentVariableIsEmpty("NO_COLOR") &&
               qEnvironmentVariable("TERM") != u"dumb";
    }
    return false;
}

QString Paint(const CtlOptions& options, const QString& text, bool good) {
    if (!UseColour(options.color))
        return text;
    return QStringLiteral("\x1b[%1m%2\x1b[0m").arg(good ? QStringLiteral("32") : QStringLiteral("1;31"), text);
}

QString Seconds(qint64 ms) {
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString Count(qsizetype n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}
