/*
 * Declares the lcPatchAgent logging category that the agent's warnings are written to.
 */
#pragma once

#include <QLoggingCategory>

namespace mervik::updater {
Q_DECLARE_LOGGING_CATEGORY(lcPatchAgent)
}
