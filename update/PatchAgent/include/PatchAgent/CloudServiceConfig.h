#pragma once

#include <QString>

namespace mervik::updater {

enum class CloudDocumentType : int {
    HelpCenter = 0,
    HelpCenterGuide = 1,
    HelpCenterFaq = 2,
    VideoTutorial = 3,
};

// Everything the update-service client needs to build and sign its requests. A plain value copied
// into every request thread.
//
// The service's production and test URLs and the help-site host are process-wide values (build
// defaults, replaced by the update-check plug-in from the settings); they are read when a
// configuration is constructed. The setters are thread-safe.
struct CloudServiceConfig
{
    CloudServiceConfig() = default;
    CloudServiceConfig(const QString& language, const QString& deviceSn, const QString& version,
                       const QString& markName, const QString& appKey, const QString& appSecret, int timeOutMs,
                       bool isTestEnvironment);

    QString getAppKey() const { return appKey; }
    QString getAppSecret() const { return appSecret; }
    static QString getVersionType() { return QStringLiteral("01"); }

    // Link to a help-centre page (types 0 to 2, any other value as 0) or the video-tutorial list (3) of
    // the product's help site. Nothing is URL-encoded.
    static QString getCloudDocumentUrl(const QString& language, const QString& softMarkOrPlatform,
                                       CloudDocumentType type);

    // Process-wide service addresses: absolute https URLs (a port and a path prefix are kept) and the
    // help-site host name. Empty values fall back to the build defaults.
    static void setServiceUrls(const QString& productionUrl, const QString& testUrl);
    static void setHelpSiteHost(const QString& host);
    static QString productionServiceUrl();
    static QString testServiceUrl();
    static QString helpSiteHost();

    QString baseUrl;
    QString serverHostsPath = QStringLiteral("/cloud/public/config/open-api/v1/server-hosts");
    QString dynamicUrlsPath = QStringLiteral("/cloud/public/config/open-api/v1/dynamic-urls");
    QString serverHostsType = QStringLiteral("01");
    QString serviceBaseUrl;
    QString proactiveUpgradePath = QStringLiteral("/cloud/public/iot/open-api/v1/ota/actions/proactive-upgrade");
    QString userAgent = QStringLiteral("CloudService/1.0");
    QString appKey;
    QString appSecret; // never logged
    QString markName;
    QString language;
    QString contentType = QStringLiteral("application/json");
    QString deviceSn;
    QString softMark;
    QString versionType = QStringLiteral("01");
    QString version;
    QString proactiveUpgradeReplyPath = QStringLiteral("/cloud/public/iot/open-api/v1/ota/actions/proactive-upgrade-reply");
    int timeoutSec = 0;
    int timeoutMsec = 0;
    bool isTestEnvironment = false;
};

} // namespace mervik::updater
