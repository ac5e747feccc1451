/*
 * Assembles the record that identifies this build to the update service and checks that its
 * credentials are present. updateBuildConfig builds a fresh record on each call: the version comes
 * from the product version lookup, the key and secret from the settings at call time, and the rest
 * from fixed constants. isUpdateBuildConfigReady decides whether a cloud request may be made.
 */
#include "UpdateBuildConfig.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>

namespace {
const char* const kVersionDate = "20260915";
const char* const kVersionType = "release";
const char* const kProductName = "Tarsilon";
const char* const kOrganizationName = "Tarsilon";
const char* const kCopyRightInfo = "Copyright (C) 2026 Tarsilon. All rights reserved.";
const char* const kMarkName = "Tarsilon-ZH";
const char* const kLanguage = "zh-CN";
// Milliseconds; copied into timeOut and passed to the upgrade configuration.
const int kTimeOutMs = 3500;
const char* const kDeviceSn = "a1f08d6c42b9e7305d8c61fa9b2e4c70";
} // namespace

bool UpdateBuildConfig::operator==(const UpdateBuildConfig& o) const
{
    // Compares every field, including the secret, so two records are equal only when all fourteen
    // fields match.
    return version == o.version && versionDate == o.versionDate && versionType == o.versionType
           && productName == o.productName && organizationName == o.organizationName
           && copyRightInfo == o.copyRightInfo && markName == o.markName && language == o.language
           && appKey == o.appKey && appSecret == o.appSecret && testMarkName == o.testMarkName
           && timeOut == o.timeOut && isTestEnvironment == o.isTestEnvironment && deviceSn == o.deviceSn;
}

UpdateBuildConfig updateBuildConfig()
{
    UpdateBuildConfig config;
    config.version = DirAtlas::getProductVersion();
    config.versionDate = QString::fromLatin1(kVersionDate);
    config.versionType = QString::fromLatin1(kVersionType);
    config.productName = QString::fromLatin1(kProductName);
    config.organizationName = QString::fromLatin1(kOrganizationName);
    config.copyRightInfo = QString::fromLatin1(kCopyRightInfo);
    config.markName = QString::fromLatin1(kMarkName);
    config.language = QString::fromLatin1(kLanguage);
    const AppSettingsManager* settings = AppSettingsManager::instance();
    // Read on every call, so a changed key or secret takes effect at the next build of the record.
    config.appKey = settings->getUpdateAppKey();
    config.appSecret = settings->getUpdateAppSecret();
    config.timeOut = kTimeOutMs;
    // testMarkName is never assigned here and stays empty.
    config.isTestEnvironment = false;
    config.deviceSn = QString::fromLatin1(kDeviceSn);
    return config;
}

bool isUpdateBuildConfigReady(const UpdateBuildConfig& config, QStringList* missingFields)
{
    QStringList missing;
    // Trimming treats whitespace-only as missing: appKey " " with an empty appSecret gives
    // {"appKey","appSecret"} and false.
    if (config.markName.trimmed().isEmpty())
        missing << QStringLiteral("markName");
    if (config.appKey.trimmed().isEmpty())
        missing << QStringLiteral("appKey");
    if (config.appSecret.trimmed().isEmpty())
        missing << QStringLiteral("appSecret");
    // The output list is overwritten even when nothing is missing, so a ready config leaves it
    // empty.
    if (missingFields)
        *missingFields = missing;
    return missing.isEmpty();
}
