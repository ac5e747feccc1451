#pragma once

#include "VespiraHttp.h"
#include "VespiraRecords.h"
#include "VespiraRegions.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace ResourceCenterVespira {

enum SessionState : int {
    SignedOut = 0,
    SigningIn = 1,
    SignedIn = 2,
    Expired = 3,
};

struct SessionSnapshot
{
    int state = SignedOut;
    int serviceRegion = None;
    QString apiBaseUrl;
    QString accountScopeId;
    QString accountName;
    QString displayName;
    QString organizationCode;

    bool operator==(const SessionSnapshot& o) const
    {
        return state == o.state && serviceRegion == o.serviceRegion && apiBaseUrl == o.apiBaseUrl
               && accountScopeId == o.accountScopeId && accountName == o.accountName && displayName == o.displayName
               && organizationCode == o.organizationCode;
    }
};

struct LoginResult
{
    QString operationId;
    int status = 3; // OperationStatus: 2 succeeded, 3 failed
    SessionSnapshot snapshot;
    Error error;
};

// The answer of an organization query: the account's organizations and the one chosen.
struct OrganizationQueryResult
{
    QString operationId;
    int status = 3; // OperationStatus
    QString accountScopeId;
    QList<Organization> organizations;
    Organization selectedOrganization;
    Error error;
};

// The answer of an explicit organization selection (only orgCode of `organization` is filled).
struct OrganizationSelectionResult
{
    int status = 3; // OperationStatus
    SessionSnapshot snapshot;
    Organization organization;
    Error error;
};

// "vespira-user-sha256:<hex>" of the trimmed user name, ASCII and Latin-1 capitals folded byte-wise.
QString accountScopeIdForUser(const QString& userName);

} // namespace ResourceCenterVespira

Q_DECLARE_METATYPE(ResourceCenterVespira::SessionSnapshot)
Q_DECLARE_METATYPE(ResourceCenterVespira::LoginResult)
Q_DECLARE_METATYPE(ResourceCenterVespira::OrganizationQueryResult)
Q_DECLARE_METATYPE(ResourceCenterVespira::OrganizationSelectionResult)

// Who is signed in to which Vespira server. GUI thread only.
class AccountSessionPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual ResourceCenterVespira::SessionSnapshot sessionSnapshot() const = 0;
    // `requestedId` when non-empty, else a new operation id.
    virtual QString operationIdFor(const QString& requestedId) = 0;
    // Starts a password sign-in; the outcome arrives in loginFinished. Returns the operation id.
    virtual QString requestPasswordLogin(const QString& userName, const QString& password,
                                         const QString& operationId) = 0;
    virtual void cancelLogin(const QString& operationId) = 0;
    virtual void signOut() = 0;
    // Lists the account's organizations and keeps one selected; the outcome arrives in
    // organizationsQueryFinished (for an unusable session before this returns). Returns the operation id.
    // A port without organizations answers AUTH_REQUIRED.
    virtual QString queryOrganizations();
    // Selects an organization by code at once (not checked against any list); status 3 with
    // INVALID_ORGANIZATION_SELECTION for a blank code.
    virtual ResourceCenterVespira::OrganizationSelectionResult selectOrganization(const QString& organizationCode);

signals:
    void sessionSnapshotChanged(const ResourceCenterVespira::SessionSnapshot& snapshot);
    void loginFinished(const ResourceCenterVespira::LoginResult& result);
    void organizationsQueryFinished(const ResourceCenterVespira::OrganizationQueryResult& result);
};
