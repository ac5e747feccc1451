#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// What the title-bar button shows.
enum class UpdateUiState : int {
    Idle = 0,
    Checking = 1,
    UpdateAvailable = 2,
    Downloading = 3,
    DownloadFailed = 4,
    ReadyToInstall = 5,
    Installing = 6,
};

// The package found by the last check.
struct UpdateRemoteVersionInfo
{
    QString version;
    QString fileName;
    QString remark;
    qint64 fileSize = 0;
    int versionCode = 0;
};

// The last update error. `sourceText` is the untranslated source of `message` (empty when the message was
// not translated), kept so that the text can be translated again.
struct UpdateErrorInfo
{
    QString code;
    QString message;
    QByteArray sourceText;
};

Q_DECLARE_METATYPE(UpdateUiState)
Q_DECLARE_METATYPE(UpdateRemoteVersionInfo)
Q_DECLARE_METATYPE(UpdateErrorInfo)
