// Logging of the device link; quiet unless QT_LOGGING_RULES="tolvar.link.debug=true".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
