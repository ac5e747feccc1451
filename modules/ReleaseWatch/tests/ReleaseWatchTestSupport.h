#pragma once

#include <AppSettingsManager.h>
#include <TestSupport.h>

#include <QFile>
#include <QSettings>

// Loads [Update] settings into the process's settings manager: service URL, app secret and whether
// automatic checks are on. An empty secret is written as present-but-empty (the build default applies).
inline void loadUpdateSettings(const QString& serviceUrl, const QString& appSecret, bool autoCheck = true)
{
    const QString path = tarsilon::test::tempRoot() + QStringLiteral("/releasewatch-settings.ini");
    QFile::remove(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        if (!serviceUrl.isEmpty())
            settings.setValue(QStringLiteral("Update/ServiceUrl"), serviceUrl);
        if (!appSecret.isEmpty())
            settings.setValue(QStringLiteral("Update/AppSecret"), appSecret);
        settings.setValue(QStringLiteral("Update/AutoUpdateCheckEnabled"), autoCheck);
    }
    QSettings settings(path, QSettings::IniFormat);
    AppSettingsManager::instance()->loadFromSettings(settings);
}
