/*
 * Holds the update-service addresses and the help-site host in one process-wide, mutex-guarded
 * store, which starts from build-time macros and can be replaced at run time. The
 * CloudServiceConfig constructor reads the production or test URL from it once, so later changes
 * affect only configs built afterwards. It also builds help-site document links from the help
 * host.
 */
#include <PatchAgent/CloudServiceConfig.h>

#include <QMutex>
#include <QMutexLocker>


namespace mervik::updater {

namespace {

// Process-wide store; every read and write of its three strings takes mutex.
struct Addresses
{
    QMutex mutex;
    QString production = QStringLiteral(TARSILON_UPDATE_SERVICE_URL);
    QString test = QStringLiteral(TARSILON_UPDATE_TEST_SERVICE_URL);
    QString helpHost = QStringLiteral(TARSILON_HELP_SITE_HOST);
};

Addresses& addresses()
{
    // Created on first use, so the macros are read no earlier than the first call.
    static Addresses a;
    return a;
}

QString orDefault(const QString& value, const char* fallback)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}

} // namespace

// The timeout is split into whole seconds and the remaining milliseconds: 2500 ms gives timeoutSec
// 2 and timeoutMsec 500.
CloudServiceConfig::CloudServiceConfig(const QString& language, const QString& deviceSn, const QString& version,
                                       const QString& markName, const QString& appKey, const QString& appSecret,
                                       int timeOutMs, bool isTestEnvironment)
    : baseUrl(isTestEnvironment ? testServiceUrl() : productionServiceUrl())
    , serviceBaseUrl(baseUrl)
    , appKey(appKey)
    , appSecret(appSecret)
    , markName(markName)
    , language(language)
    , deviceSn(deviceSn)
    , softMark(markName)
    , version(version)
    , timeoutSec(timeOutMs / 1000)
    , timeoutMsec(timeOutMs % 1000)
    , isTestEnvironment(isTestEnvironment)
{
}

QString CloudServiceConfig::getCloudDocumentUrl(const QString& language, const QString& softMarkOrPlatform,
                                                CloudDocumentType type)
{
    const QString site = QStringLiteral("https://") + helpSiteHost();
    if (type == CloudDocumentType::VideoTutorial)
        return site + QStringLiteral("/video-tutorial/list?platform=") + softMarkOrPlatform;
    QString code = QStringLiteral("00");
    if (type == CloudDocumentType::HelpCenterGuide)
        code = QStringLiteral("01");
    else if (type == CloudDocumentType::HelpCenterFaq)
        code = QStringLiteral("02");
    return site + QStringLiteral("/help-center?softMark=") + softMarkOrPlatform + QStringLiteral("&catalogId=65&type=")
           + code + QStringLiteral("&language=") + language;
}

// Empty or blank arguments restore the build-time default instead of storing an empty URL.
void CloudServiceConfig::setServiceUrls(const QString& productionUrl, const QString& testUrl)
{
    Addresses& a = addresses();
    QMutexLocker lock(&a.mutex);
    a.production = orDefault(productionUrl, TARSILON_UPDATE_SERVICE_URL);
    a.test = orDefault(testUrl, TARSILON_UPDATE_TEST_SERVICE_URL);
}

void CloudServiceConfig::setHelpSiteHost(const QString& host)
{
    Addresses& a = addresses();
    QMutexLocker lock(&a.mutex);
    a.helpHost = orDefault(host, TARSILON_HELP_SITE_HOST);
}

QString CloudServiceConfig::productionServiceUrl()
{
    Addresses& a = addresses();
    QMutexLocker lock(&a.mutex);
    return a.production;
}

QString CloudServiceConfig::testServiceUrl()
{
    Addresses& a = addresses();
    QMutexLocker lock(&a.mutex);
    return a.test;
}

QString CloudServiceConfig::helpSiteHost()
{
    Addresses& a = addresses();
    QMutexLocker lock(&a.mutex);
    return a.helpHost;
}

} // namespace mervik::updater
