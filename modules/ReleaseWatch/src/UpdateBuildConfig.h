#pragma once

#include <QString>
#include <QStringList>

// What identifies this build to the update service. Built afresh on every call: the version comes from
// product/product.xml beside the host, the app key and secret from the [Update] settings (whose defaults
// are the built-in values), the rest are build constants.
struct UpdateBuildConfig
{
    QString version;
    QString versionDate;
    QString versionType;
    QString productName;
    QString organizationName;
    QString copyRightInfo;
    QString markName;
    QString language;
    QString appKey;
    QString appSecret; // never logged
    QString testMarkName;
    int timeOut = 0;
    bool isTestEnvironment = false;
    QString deviceSn;

    bool operator==(const UpdateBuildConfig& other) const;
};

UpdateBuildConfig updateBuildConfig();

// True when markName, appKey and appSecret are all non-blank; the blank ones are named in `missingFields`
// (when given) in that order.
bool isUpdateBuildConfigReady(const UpdateBuildConfig& config, QStringList* missingFields = nullptr);
