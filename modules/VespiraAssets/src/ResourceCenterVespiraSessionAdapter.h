#pragma once

#include "AccountSessionPort.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace ResourceCenterVespira {

struct LoginContext
{
    QString accountName;
    QString tokenType;
    QString accessToken;
    QDateTime expiresAtUtc;
    SessionSnapshot snapshot;
};

} // namespace ResourceCenterVespira

// The account session and the one HTTP client of the cloud plug-in. JSON requests and thumbnails go to
// the API base URL over https, trusting the system's authorities (and TARSILON_TEST_CA_FILE's, see
// TarsilonTestTrust); certificate and host-name checks always hold. JSON requests are bounded
// (transfer time-out, body size) and follow redirects only within the API origin, so neither token nor
// password reaches another host. The access token lives in memory only. GUI thread only; every
// callback runs exactly once on the event loop (never inside the call), except where noted.
class ResourceCenterVespiraSessionAdapter : public AccountSessionPort
{
    Q_OBJECT
public:
    static constexpr int DefaultJsonTransferTimeoutMs = 30000;
    static constexpr qint64 DefaultJsonBodyLimit = 32 * 1024 * 1024;
    static constexpr int ThumbnailTransferTimeoutMs = 15000;
    static constexpr qint64 ThumbnailBodyLimit = 8388608;
    static constexpr int ThumbnailRedirects = 5;

    explicit ResourceCenterVespiraSessionAdapter(QObject* parent = nullptr);
    ~ResourceCenterVespiraSessionAdapter() override;

    // The override of apiBaseUrlOverride() when set, else China's regional base URL.
    static QString defaultApiBaseUrl();

    // Switches region and base URL; false (nothing changed) for an invalid URL, a scheme other than
    // https (http only when allowed), a region other than 2..5, or unless signed out with no token and
    // no pending login.
    bool setServiceEndpoint(int region, const QString& apiBaseUrl, bool allowHttp);
    QString apiBaseUrl() const { return m_apiBaseUrl; }
    int serviceRegion() const { return m_serviceRegion; }

    // Authorised GET / unauthenticated POST of a relative path ("/user-infos") or an absolute URL.
    void getJson(const QString& path, const QUrlQuery& query, const QString& organizationCode,
                 ResourceCenterVespira::JsonReplyCallback callback);
    void postJson(const QString& path, const QJsonObject& body, ResourceCenterVespira::JsonReplyCallback callback);
    void requestThumbnail(const QString& urlOrPath, const QUrlQuery& query, quint64 generation,
                          ResourceCenterVespira::ThumbnailCallback callback);

    quint64 sessionGeneration() const { return m_generation; }
    // Empty when a request may be sent; AUTH_REQUIRED / AUTH_EXPIRED otherwise (changing the state).
    ResourceCenterVespira::Error sessionError();

    // Test hooks: the JSON transfer time-out and body limit.
    void setJsonLimits(int transferTimeoutMs, qint64 bodyLimit);

    ResourceCenterVespira::SessionSnapshot sessionSnapshot() const override { return m_snapshot; }
    QString operationIdFor(const QString& requestedId) override;
    QString requestPasswordLogin(const QString& userName, const QString& password, const QString& operationId) override;
    void cancelLogin(const QString& operationId) override;
    // Signs out and cancels every pending login (each answers loginFinished with REQUEST_CANCELED).
    void signOut() override;
    QString queryOrganizations() override;
    ResourceCenterVespira::OrganizationSelectionResult selectOrganization(const QString& organizationCode) override;

signals:
    void sessionGenerationChanged(quint64 generation);

private:
    static QString newOperationId();
    QNetworkRequest buildRequest(const QString& path, const QUrlQuery& query, bool withAuthorization,
                                 const QString& organizationCode) const;
    void sendJson(QNetworkReply* reply, bool markExpiry, ResourceCenterVespira::JsonReplyCallback callback);
    void finishJsonReply(QNetworkReply* reply, quint64 generation, bool markExpiry,
                         const ResourceCenterVespira::JsonReplyCallback& callback);
    void sendThumbnail(const QUrl& url, quint64 generation, int redirectsLeft, bool authorised,
                       ResourceCenterVespira::ThumbnailCallback callback);
    void finishThumbnailReply(QNetworkReply* reply, quint64 generation, int redirectsLeft, bool authorised,
                              const ResourceCenterVespira::ThumbnailCallback& callback);
    void handleLoginReply(const QString& operationId, const QString& userName,
                          const ResourceCenterVespira::LoginContext& context, const QJsonObject& root,
                          const ResourceCenterVespira::Error& error);
    void restore(const ResourceCenterVespira::LoginContext& context);
    void bumpSessionGeneration();
    // Organization query steps (ResourceCenterVespiraSessionOrganizations.cpp).
    struct OrganizationQuery;
    void handleOrganizationsReply(const OrganizationQuery& query, const QJsonObject& root,
                                  const ResourceCenterVespira::Error& error);
    void handleUserInfoFallbackReply(OrganizationQuery query, const QJsonObject& root,
                                     const ResourceCenterVespira::Error& error);
    void handleOrganizationsRetryReply(const OrganizationQuery& query, const QJsonObject& root,
                                       const ResourceCenterVespira::Error& error);
    void storeOrganizationCode(const QString& code);
    void finishOrganizationQuery(const OrganizationQuery& query, int status,
                                 const QList<ResourceCenterVespira::Organization>& organizations,
                                 const ResourceCenterVespira::Organization& selected,
                                 const ResourceCenterVespira::Error& error);
    void markExpiredOnAuthFailure();
    void setState(int state);

    QString m_apiBaseUrl;
    int m_serviceRegion = ResourceCenterVespira::None;
    QString m_accountName;
    QString m_tokenType;
    QString m_accessToken;
    QDateTime m_expiresAtUtc;
    ResourceCenterVespira::SessionSnapshot m_snapshot;
    quint64 m_generation = 0;
    QHash<QString, ResourceCenterVespira::LoginContext> m_pendingLogins;
    QSet<QString> m_canceledLogins;
    QHash<QNetworkReply*, quint64> m_thumbnailReplies;
    QSslConfiguration m_tls;
    int m_jsonTimeoutMs = DefaultJsonTransferTimeoutMs;
    qint64 m_jsonBodyLimit = DefaultJsonBodyLimit;
    QNetworkAccessManager m_network; // last: destroyed first, with its replies
};
