#pragma once

#include <QLoggingCategory>

// The cloud plug-in's category for the application log.
Q_DECLARE_LOGGING_CATEGORY(lcVespira)
