// The organization side of the account session: listing, the user-information fallback and the
// explicit selection.
#include "ResourceCenterVespiraSessionAdapter.h"

#include "VespiraNavigationLog.h"
#include "VespiraOrganizations.h"
#include "VespiraPresentation.h"

#include <QCoreApplication>
#include <QPointer>

using namespace ResourceCenterVespira;

namespace {

// Wraps a value with VespiraNavigationLog::quote so that every field in the organization log lines
// is quoted the same way.
QString q(const QString& value)
{
    return VespiraNavigationLog::quote(value);
}

// The same path serves the first organization listing and the retry that follows the
// user-information fallback. Both are sent as authorised GETs, and their replies are parsed as
// organization lists.
const QString SelectPath = QStringLiteral("/organizations/actions/select");

} // namespace

// Request state of one query, carried by its reply handlers; the adapter keeps none.
struct ResourceCenterVespiraSessionAdapter::OrganizationQuery
{
    // Generated once per query and echoed in every result and log line, so a listener can match
    // the finished signal to the id it was returned.
    QString operationId;
    // The session's organization code when the query started. It is kept so that the choice is
    // compared against the code at request time, even if the selection has changed since.
    QString requestCode;
    // Filled only on the fallback path, from the session's organization code at the moment the
    // first listing failed.
    QString preferredCode;
    // The first listing's failure. When the fallback cannot finish, this error is reported instead
    // of the fallback's own error.
    Error firstError;
    // The organization parsed from /user-infos. It becomes the organization code of the retry and
    // the single-row list when the retry yields nothing.
    Organization userOrganization;
};

// Default for ports without a session. It emits an AUTH_REQUIRED failure inside the call, so
// listeners see the result before the caller receives the id.
QString AccountSessionPort::queryOrganizations()
{
    const QString id = operationIdFor(QString());
    OrganizationQueryResult result;
    result.operationId = id;
    result.error = makeError(QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again."));
    emit organizationsQueryFinished(result);
    return id;
}

// Default for ports without a session. It changes nothing and returns the current snapshot with
// AUTH_REQUIRED.
OrganizationSelectionResult AccountSessionPort::selectOrganization(const QString&)
{
    OrganizationSelectionResult result;
    result.snapshot = sessionSnapshot();
    result.error = makeError(QStringLiteral("AUTH_REQUIRED"), QStringLiteral("Please sign in again."));
    return result;
}

namespace {

// Logs which candidate was chosen and why. An empty reason is replaced by one derived from the
// rows and the codes, and the process id and executable path are included in the entry.
void logDecision(const QString& operationId, const QString& flow, const QString& requestCode,
                 const QString& preferredCode, const QList<Organization>& rows, const QString& selectedCode,
                 const QString& reason)
{
    navLog(QStringLiteral("session.organizationSelectionDecision operationId=%1 flow=%2 processId=%3 appPath=%4 "
                          "requestOrgCode=%5 preferredOrgCode=%6 candidates=%7 selectedOrgCode=%8 reason=%9")
               .arg(q(operationId), q(flow), QString::number(QCoreApplication::applicationPid()),
                    q(QCoreApplication::applicationFilePath()), q(requestCode), q(preferredCode),
                    q(describeOrganizations(rows)), q(selectedCode),
                    q(reason.isEmpty() ? organizationSelectionReason(rows, requestCode, preferredCode, selectedCode)
                                       : reason)));
}

} // namespace

// Lists organizations in up to three steps: the direct listing, then /user-infos if the listing
// needs an organization context, then a retry under the user's organization. Every path ends in
// one organizationsQueryFinished carrying the returned id.
QString ResourceCenterVespiraSessionAdapter::queryOrganizations()
{
    OrganizationQuery query;
    query.operationId = newOperationId();
    query.requestCode = m_snapshot.organizationCode;
    navLog(QStringLiteral("session.queryOrganizationsRequested operationId=%1").arg(query.operationId));
    // sessionError may move the session to required or expired. In that case the failure is
    // emitted before the id is returned, and no request is sent.
    const Error auth = sessionError();
    if (auth.isFailure()) {
        navLog(QStringLiteral("session.queryOrganizationsAuthFailed operationId=%1 code=%2")
                   .arg(query.operationId, auth.code));
        OrganizationQueryResult result;
        result.operationId = query.operationId;
        result.error = auth;
        emit organizationsQueryFinished(result);
        return query.operationId;
    }
    // The reply can arrive after the adapter is gone. The guard then drops it, and no result is
    // emitted.
    QPointer<ResourceCenterVespiraSessionAdapter> self(this);
    getJson(SelectPath, QUrlQuery(), m_snapshot.organizationCode,
            [self, query](const QJsonObject& root, const Error& error, int) {
                if (self)
                    self->handleOrganizationsReply(query, root, error);
            });
    return query.operationId;
}

// Trims the code and bumps the session generation only on a real change. For example, storing " A
// " while the code is already "A" does nothing.
void ResourceCenterVespiraSessionAdapter::storeOrganizationCode(const QString& code)
{
    const QString trimmed = code.trimmed();
    if (trimmed == m_snapshot.organizationCode)
        return;
    m_snapshot.organizationCode = trimmed;
    bumpSessionGeneration();
}

// Reads accountScopeId at finish time, not at request time.
void ResourceCenterVespiraSessionAdapter::finishOrganizationQuery(const OrganizationQuery& query, int status,
                                                                  const QList<Organization>& organizations,
                                                                  const Organization& selected, const Error& error)
{
    OrganizationQueryResult result;
    result.operationId = query.operationId;
    result.status = status;
    result.accountScopeId = m_snapshot.accountScopeId;
    result.organizations = organizations;
    result.selectedOrganization = selected;
    result.error = error;
    emit organizationsQueryFinished(result);
}

// Only ORGANIZATION_CONTEXT_REQUIRED starts the fallback. Every other failure ends the query with
// its own error.
void ResourceCenterVespiraSessionAdapter::handleOrganizationsReply(const OrganizationQuery& query,
                                                                   const QJsonObject& root, const Error& error)
{
    if (error.isFailure()) {
        navLog(QStringLiteral("session.queryOrganizationsFailed operationId=%1 code=%2 http=%3")
                   .arg(query.operationId, error.code, QString::number(error.httpStatus)));
        if (error.code != QLatin1String("ORGANIZATION_CONTEXT_REQUIRED")) {
            finishOrganizationQuery(query, OperationFailed, {}, {}, error);
            return;
        }
        // The copy carries the state forward, because the adapter itself stores nothing about the
        // query between replies.
        OrganizationQuery fallback = query;
        fallback.firstError = error;
        fallback.preferredCode = m_snapshot.organizationCode;
        QPointer<ResourceCenterVespiraSessionAdapter> self(this);
        getJson(QStringLiteral("/user-infos"), QUrlQuery(), m_snapshot.organizationCode,
                [self, fallback](const QJsonObject& r, const Error& e, int) {
                    if (self)
                        self->handleUserInfoFallbackReply(fallback, r, e);
                });
        return;
    }
    // On success the session's current code is preferred, the request-time code is passed as well,
    // and the chosen code is stored as the session's selection.
    const QList<Organization> rows = parseOrganizationList(root);
    const QString preferred = m_snapshot.organizationCode;
    const Organization chosen = chooseOrganization(rows, preferred, query.requestCode);
    logDecision(query.operationId, QStringLiteral("directOrganizationList"), query.requestCode, preferred, rows,
                chosen.orgCode, QString());
    storeOrganizationCode(chosen.orgCode);
    navLog(QStringLiteral("session.queryOrganizationsSucceeded operationId=%1 count=%2 selectedOrgCode=%3")
               .arg(query.operationId, QString::number(rows.size()), chosen.orgCode));
    finishOrganizationQuery(query, OperationSucceeded, rows, chosen, Error());
}

// A failed or organization-less user-information reply ends the query with the first listing's
// error, so the caller sees why the direct listing failed.
void ResourceCenterVespiraSessionAdapter::handleUserInfoFallbackReply(OrganizationQuery query, const QJsonObject& root,
                                                                      const Error& error)
{
    if (error.isFailure()) {
        navLog(QStringLiteral("session.queryOrganizationsFallbackFailed operationId=%1 code=%2")
                   .arg(query.operationId, error.code));
        finishOrganizationQuery(query, OperationFailed, {}, {}, query.firstError);
        return;
    }
    query.userOrganization = parseUserInfoOrganization(root);
    if (query.userOrganization.orgCode.isEmpty()) {
        navLog(QStringLiteral("session.queryOrganizationsFallbackInvalid operationId=%1").arg(query.operationId));
        finishOrganizationQuery(query, OperationFailed, {}, {}, query.firstError);
        return;
    }
    navLog(QStringLiteral("session.queryOrganizationsRetryWithUserOrg operationId=%1 requestOrgCode=%2 "
                          "preferredOrgCode=%3")
               .arg(query.operationId, query.userOrganization.orgCode, query.preferredCode));
    QPointer<ResourceCenterVespiraSessionAdapter> self(this);
    // The retry is sent under the user's own organization code, supplying the context that the
    // first listing lacked.
    getJson(SelectPath, QUrlQuery(), query.userOrganization.orgCode,
            [self, query](const QJsonObject& r, const Error& e, int) {
                if (self)
                    self->handleOrganizationsRetryReply(query, r, e);
            });
}

// Even a failed retry succeeds with the single user organization. The retry's error code is only
// logged.
void ResourceCenterVespiraSessionAdapter::handleOrganizationsRetryReply(const OrganizationQuery& query,
                                                                        const QJsonObject& root, const Error& error)
{
    const Organization& user = query.userOrganization;
    if (error.isFailure()) {
        const QList<Organization> rows{user};
        logDecision(query.operationId, QStringLiteral("retryFailedUserInfoFallback"), user.orgCode,
                    query.preferredCode, rows, user.orgCode, QStringLiteral("userInfoFallback"));
        storeOrganizationCode(user.orgCode);
        navLog(QStringLiteral("session.queryOrganizationsFallbackSucceeded operationId=%1 orgCode=%2 retryCode=%3")
                   .arg(query.operationId, user.orgCode, error.code));
        finishOrganizationQuery(query, OperationSucceeded, rows, user, Error());
        return;
    }
    QList<Organization> rows = parseOrganizationList(root);
    // An empty list is replaced by the user organization, so that chooseOrganization always has at
    // least one candidate.
    const bool substituted = rows.isEmpty();
    if (substituted)
        rows = {user};
    // Here the user's code takes the request-code role and the code saved at the first failure is
    // the preference.
    const Organization chosen = chooseOrganization(rows, query.preferredCode, user.orgCode);
    if (substituted)
        logDecision(query.operationId, QStringLiteral("retryEmptyUserInfoFallback"), user.orgCode,
                    query.preferredCode, rows, chosen.orgCode, QStringLiteral("userInfoFallback"));
    else
        logDecision(query.operationId, QStringLiteral("retryOrganizationList"), user.orgCode, query.preferredCode,
                    rows, chosen.orgCode, QString());
    storeOrganizationCode(chosen.orgCode);
    navLog(QStringLiteral("session.queryOrganizationsRetrySucceeded operationId=%1 count=%2 selectedOrgCode=%3")
               .arg(query.operationId, QString::number(rows.size()), chosen.orgCode));
    finishOrganizationQuery(query, OperationSucceeded, rows, chosen, Error());
}

// Selection is local and synchronous: no request is sent, and only the trimmed code is stored in
// the snapshot.
OrganizationSelectionResult ResourceCenterVespiraSessionAdapter::selectOrganization(const QString& organizationCode)
{
    OrganizationSelectionResult result;
    result.snapshot = m_snapshot;
    const Error auth = sessionError();
    if (auth.isFailure()) {
        result.snapshot = m_snapshot;
        result.error = auth;
        return result;
    }
    const QString code = organizationCode.trimmed();
    // A blank code, for example "  ", trims to empty and is rejected without touching the session.
    if (code.isEmpty()) {
        result.error = makeError(QStringLiteral("INVALID_ORGANIZATION_SELECTION"),
                                 QStringLiteral("Invalid organization selection."));
        return result;
    }
    // The previous code is captured before the store, so the log records the change from the
    // previous selection to the new one.
    const QString previous = m_snapshot.organizationCode;
    storeOrganizationCode(code);
    navLog(QStringLiteral("session.organizationSelectedExplicitly processId=%1 appPath=%2 previousOrgCode=%3 "
                          "selectedOrgCode=%4")
               .arg(QString::number(QCoreApplication::applicationPid()), q(QCoreApplication::applicationFilePath()),
                    q(previous), q(code)));
    result.status = OperationSucceeded;
    // The snapshot is re-read after the store, so it carries the new code and whatever the
    // generation bump changed.
    result.snapshot = m_snapshot;
    // Only orgCode is filled in, because selection does not look the organization up.
    result.organization.orgCode = code;
    return result;
}
