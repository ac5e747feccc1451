#pragma once

#include "VespiraHttp.h"

#include <QString>

// The sentences the cloud page shows for failures: its status line, the download dialog's folder hint
// and the recent-model download-again notice. Pure, GUI thread (translated in the context
// "ResourceCenterVespiraView"). Outside text (a service or transport message) is redacted first.
namespace ResourceCenterVespira {

// The status-line sentence of any cloud failure record; first match: stage "extract" or "save", then the
// code (compared exactly), then a general sentence.
QString userMessageForError(const Error& error);

// The inline hint of the download dialog for a folder health status; empty for 0.
QString downloadFolderHintText(int healthStatus);

// Title, text (with "%1" for a strong token, when `tokenized`) and kind of the recent-model
// download-again failure notice.
struct RecentDownloadFailureText
{
    QString title;
    QString text;
    bool tokenized = false;
    int kind = 3;
};
RecentDownloadFailureText recentDownloadFailureText(const QString& errorCode);

} // namespace ResourceCenterVespira
