#pragma once

#include "VespiraHttp.h"

#include <QString>

// What a failed download tells the user: a title for the failing stage and one sentence of advice.
// Never the service's or the manager's own message. Translated in the context
// "VespiraDownloadFailurePolicy"; pure, GUI thread or any.
namespace ResourceCenterVespira {

// By stage, compared exactly: "discard", "extract", "verify", "save", "prepare", "download"; else "Task Failed".
QString failureTitle(const QString& stage);
// HTTP 401, then 403/404, then the codes, then the effective stage (errorStage), then a general sentence.
QString failureMessage(const Error& error);

} // namespace ResourceCenterVespira
