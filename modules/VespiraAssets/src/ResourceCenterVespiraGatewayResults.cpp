// The gateway's splat results: the results of a data set, the hydration of data-set listings, the
// data-file query and the resolution of a data set's downloadable file.
#include "ResourceCenterVespiraGatewayAdapter.h"

#include "ResourceCenterVespiraSessionAdapter.h"
#include "VespiraGatewayJson.h"
#include "VespiraGatewayLog.h"
#include "VespiraIdentity.h"
#include "VespiraPresentation.h"

#include <QUrlQuery>

using namespace ResourceCenterVespira;

// State of one hydration run, shared by every detail and fallback reply. The invariant is
// completed == succeeded + failed, and inFlight never exceeds MaxHydrationRequests.
struct ResourceCenterVespiraGatewayAdapter::DataSetEntryHydrationState
{
    EntryQuery query;
    QList<Entry> entries;
    // Indices into entries of the data sets that need details. requested is the position of the
    // next one to send.
    QList<int> candidates;
    int requested = 0;
    int inFlight = 0;
    int completed = 0;
    int succeeded = 0;
    int failed = 0;
    // Holds the first not-found failure, either RESOURCE_DELETED or HTTP 404. Such a failure does
    // not stop dispatching.
    Error deletedError;
    // Holds the first failure of any other kind. It stops new requests and is reported before
    // deletedError.
    Error fatalError;
    // Cleared just before it is called, so it runs at most once.
    HydrationCompletion completion;
};

namespace {

struct DataFilePackagesQueryState
{
    QList<DataPackage> packages;
    Error error;
    // Counts down the per-type requests still owed a reply. The one that takes it to zero invokes
    // the callback.
    int remaining = 0;
};

// The package type code treated as the splat result throughout this file.
const QString Splat = QStringLiteral("210");

// Builds a result entry (kind 2) carrying the folder context of the query. Only a downloadable
// entry gets candidateFiles and downloadFile, so any other entry's downloadState is judged on an
// empty DataFile.
Entry makeResultEntry(const DataPackage& package, const DataFile& file, bool downloadable, int n,
                      const EntryQuery& query, const QString& dataSetId)
{
    Entry e;
    e.parentEntryId = query.parentEntryId;
    e.kind = 2;
    e.serviceRegion = query.serviceRegion;
    e.accountScopeId = query.accountScopeId;
    e.orgCode = query.orgCode;
    e.orgName = query.orgName;
    e.siteId = query.siteId;
    e.siteName = query.siteName;
    e.dataSetName = query.dataSetName;
    e.dataSetId = dataSetId;
    e.status = package.status;
    e.resultTypes = QStringList{package.type};
    e.packageStatuses = QStringList{package.status};
    // Uses the file size when it is at least 1, otherwise the package size.
    e.size = file.size >= 1 ? file.size : package.size;
    e.dataPackage = package;
    e.dataFile = file;
    if (downloadable) {
        e.candidateFiles = QList<DataFile>{file};
        e.downloadFile = file;
    }
    if (!file.fid.trimmed().isEmpty()) {
        e.entryId = makeResultEntryId(dataSetId, file.fid);
    } else {
        const QString packageId = package.packageId.trimmed();
        // Fallback id when the file has no fid. For data set "ds1", type "T", a blank package id
        // and n 3, the id is "result:ds1:package:T:3".
        e.entryId = QStringLiteral("%1%2:package:%3:%4")
                        .arg(QStringLiteral("result:"), dataSetId, package.type,
                             packageId.isEmpty() ? QString::number(n) : packageId);
    }
    // The name falls back from the file name to the package type, then to the entry id.
    e.name = !file.name.isEmpty() ? file.name : !package.type.isEmpty() ? package.type : e.entryId;
    e.downloadState = isDownloadableResultFile(e.downloadFile) ? 1 : 0;
    return e;
}

} // namespace

QList<Entry> ResourceCenterVespiraGatewayAdapter::buildResultEntries(const QList<DataPackage>& packages,
                                                                    const EntryQuery& query, const QString& dataSetId)
{
    QList<Entry> entries;
    int n = 0;
    for (const DataPackage& package : packages) {
        // A splat package yields one downloadable entry per downloadable file, or none (only
        // logged). It still advances n.
        if (package.type == Splat) {
            const QList<DataFile> files = downloadableFiles(package);
            if (files.isEmpty())
                gatewayLog(QStringLiteral("gateway.result3dgsWithoutDownloadableFile operationId=%1 dataSetId=%2 "
                                          "packageId=%3")
                               .arg(query.operationId, dataSetId, package.packageId));
            for (const DataFile& file : files)
                entries.append(makeResultEntry(package, file, true, n, query, dataSetId));
            ++n;
            continue;
        }
        const QString status = package.status.trimmed();
        // A package of any other type is kept only when its trimmed status is blank or "06".
        // Skipped packages do not advance n.
        if (!status.isEmpty() && status != QLatin1String("06"))
            continue;
        entries.append(makeResultEntry(package, preferredDownloadFile(package), false, n, query, dataSetId));
        ++n;
    }
    return entries;
}

void ResourceCenterVespiraGatewayAdapter::queryResultsByDataSet(const EntryQuery& query, const QString& dataSetId)
{
    gatewayLog(QStringLiteral("gateway.queryResultsByDataSet operationId=%1 dataSetId=%2")
                   .arg(query.operationId, dataSetId));
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    // The data set id is percent-encoded so it forms a single path segment.
    m_session->getJson(
        QStringLiteral("/data-sets/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(dataSetId))), QUrlQuery(),
        m_session->sessionSnapshot().organizationCode,
        [self, query, dataSetId](const QJsonObject& root, const Error& error, int) {
            if (!self)
                return;
            EntryQueryResult result;
            result.operationId = query.operationId;
            result.query = query;
            if (error.isFailure()) {
                result.error = error;
                emit self->entriesQueryFinished(result);
                return;
            }
            const QList<Entry> built = buildResultEntries(parseDetailPackages(root), query, dataSetId);
            gatewayLog(QStringLiteral("gateway.parseResultPackages operationId=%1 dataSetId=%2 count=%3")
                           .arg(query.operationId, dataSetId, QString::number(built.size())));
            const QList<Entry> published = filterPublishedEntries(query, built);
            // A published detail result ends the query here. An empty one, even if packages were
            // parsed but filtered out, falls back to the data-file listing.
            if (!published.isEmpty()) {
                result.entries = published;
                result.total = published.size();
                result.status = OperationSucceeded;
                gatewayLog(QStringLiteral("gateway.resultsSucceeded operationId=%1 dataSetId=%2 count=%3 source=detail")
                               .arg(query.operationId, dataSetId, QString::number(published.size())));
                emit self->entriesQueryFinished(result);
                return;
            }
            QStringList types = normalizeResultTypeCodes(query.packageTypes);
            // An empty or splat-only type list is widened to every known result type for the
            // fallback.
            if (types.isEmpty() || types == QStringList{Splat})
                types = knownResultTypeCodes();
            self->queryDataSetFilePackages(
                query, dataSetId, types, [self, result, dataSetId](const QList<DataPackage>& packages, const Error& e) mutable {
                    if (!self)
                        return;
                    if (e.isFailure()) {
                        result.error = e;
                    } else {
                        result.entries =
                            filterPublishedEntries(result.query, buildResultEntries(packages, result.query, dataSetId));
                        result.total = result.entries.size();
                        result.status = OperationSucceeded;
                        gatewayLog(QStringLiteral("gateway.resultsSucceeded operationId=%1 dataSetId=%2 count=%3 "
                                                  "source=data-files")
                                       .arg(result.operationId, dataSetId, QString::number(result.entries.size())));
                    }
                    emit self->entriesQueryFinished(result);
                });
        });
}

void ResourceCenterVespiraGatewayAdapter::queryDataSetFilePackages(const EntryQuery& query, const QString& dataSetId,
                                                                   const QStringList& packageTypes,
                                                                   PackagesCallback callback)
{
    const QStringList types = normalizeResultTypeCodes(packageTypes);
    // With no types, or no session, the callback runs synchronously with no packages and no error.
    if (types.isEmpty() || !m_session) {
        callback({}, Error());
        return;
    }
    auto state = std::make_shared<DataFilePackagesQueryState>();
    state->remaining = types.size();
    const QString id = query.operationId;
    gatewayLog(QStringLiteral("gateway.queryDataSetFilePackages operationId=%1 dataSetId=%2 packageTypes=%3")
                   .arg(id, dataSetId, types.join(QLatin1Char(','))));
    // The callback is shared by all per-type replies and invoked by the last one.
    auto shared = std::make_shared<PackagesCallback>(std::move(callback));
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    for (const QString& type : types) {
        QUrlQuery params;
        params.addQueryItem(QStringLiteral("dataSetId"), dataSetId);
        params.addQueryItem(QStringLiteral("dataPackageType"), type);
        // orgCode is sent as a parameter only when it is non-blank. Each type is fetched as a
        // single page of up to 1000 records.
        if (!query.orgCode.trimmed().isEmpty())
            params.addQueryItem(QStringLiteral("orgCode"), query.orgCode);
        params.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
        params.addQueryItem(QStringLiteral("size"), QStringLiteral("1000"));
        m_session->getJson(
            QStringLiteral("/data-files"), params, query.orgCode,
            [self, state, shared, id, dataSetId, type](const QJsonObject& root, const Error& error, int) {
                // Once the adapter is gone, replies return before counting down, so the callback
                // does not run.
                if (!self)
                    return;
                if (error.isFailure()) {
                    gatewayLog(QStringLiteral("gateway.queryDataSetFilePackagesFailed operationId=%1 dataSetId=%2 "
                                              "packageType=%3 code=%4 http=%5")
                                   .arg(id, dataSetId, type, error.code, QString::number(error.httpStatus)));
                    // The first error is kept, while packages from the types that succeeded still
                    // accumulate. Both are handed to the callback together.
                    if (!state->error.isFailure())
                        state->error = error;
                } else {
                    const QList<DataPackage> packages = groupFilesIntoPackages(root, type);
                    state->packages += packages;
                    gatewayLog(QStringLiteral("gateway.queryDataSetFilePackagesSucceeded operationId=%1 dataSetId=%2 "
                                              "packageType=%3 recordCount=%4 packageCount=%5")
                                   .arg(id, dataSetId, type, QString::number(replyRecords(root).size()),
                                        QString::number(packages.size())));
                }
                if (--state->remaining > 0)
                    return;
                gatewayLog(QStringLiteral("gateway.queryDataSetFilePackagesFinished operationId=%1 dataSetId=%2 "
                                          "packageCount=%3 error=%4")
                               .arg(id, dataSetId, QString::number(state->packages.size()), state->error.code));
                (*shared)(state->packages, state->error);
            });
    }
}

void ResourceCenterVespiraGatewayAdapter::hydrateDataSetEntries(const EntryQuery& query, const QList<Entry>& entries,
                                                                HydrationCompletion completion)
{
    QList<int> candidates;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries.at(i);
        // Candidates are data sets (kind 1) with no known result types, or with splat among them.
        if (e.kind == 1 && (e.resultTypes.isEmpty() || e.resultTypes.contains(Splat)))
            candidates.append(i);
    }
    // With no candidates, the completion runs synchronously with the entries unchanged.
    if (candidates.isEmpty()) {
        completion(entries, Error());
        return;
    }
    gatewayLog(QStringLiteral("gateway.hydrateDataSet3dgsDetailsRequested operationId=%1 count=%2")
                   .arg(query.operationId)
                   .arg(candidates.size()));
    auto state = std::make_shared<DataSetEntryHydrationState>();
    state->query = query;
    state->entries = entries;
    state->candidates = std::move(candidates);
    state->completion = std::move(completion);
    dispatchDataSetEntryHydrationRequests(state);
}

void ResourceCenterVespiraGatewayAdapter::dispatchDataSetEntryHydrationRequests(
    const std::shared_ptr<DataSetEntryHydrationState>& state)
{
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    // This tops up to MaxHydrationRequests (8) concurrent requests in candidate order. It is
    // called once at the start and again after every completed request, and it sends nothing
    // further after a fatal error.
    while (m_session && !state->fatalError.isFailure() && state->inFlight < MaxHydrationRequests
           && state->requested < state->candidates.size()) {
        const int index = state->candidates.at(state->requested);
        ++state->requested;
        ++state->inFlight;
        const QString dataSetId = state->entries.at(index).dataSetId;
        m_session->getJson(
            QStringLiteral("/data-sets/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(dataSetId))), QUrlQuery(),
            m_session->sessionSnapshot().organizationCode,
            [self, state, index, dataSetId](const QJsonObject& root, const Error& error, int) {
                // If the adapter is gone, nothing is counted. The state lives only as long as
                // pending lambdas hold it.
                if (!self)
                    return;
                const QString id = state->query.operationId;
                if (error.isFailure()) {
                    gatewayLog(QStringLiteral("gateway.hydrateDataSet3dgsDetailFailed operationId=%1 dataSetId=%2 "
                                              "code=%3 http=%4")
                                   .arg(id, dataSetId, error.code, QString::number(error.httpStatus)));
                    self->completeHydrationRequest(state, error);
                    return;
                }
                // After another request failed fatally, a late success is discarded but counted as
                // succeeded.
                if (state->fatalError.isFailure()) {
                    self->completeHydrationRequest(state, Error());
                    return;
                }
                const Entry hydrated = self->hydrateEntryFromPackages(state->entries.at(index), parseDetailPackages(root),
                                                                      state->query, QStringLiteral("detail"));
                // The detail reply suffices when it yielded splat candidate files.
                if (!hydrated.candidateFiles.isEmpty()) {
                    state->entries[index] = hydrated;
                    self->completeHydrationRequest(state, Error());
                    return;
                }
                // Otherwise the splat data-file listing is tried, starting from the
                // detail-hydrated copy.
                self->queryDataSetFilePackages(
                    state->query, dataSetId, {Splat},
                    [self, state, index, dataSetId, hydrated](const QList<DataPackage>& packages, const Error& e) {
                        if (!self)
                            return;
                        const QString id = state->query.operationId;
                        // On fallback failure the stored entry keeps its pre-hydration content,
                        // and the error is still counted.
                        if (!e.isFailure()) {
                            state->entries[index] =
                                self->hydrateEntryFromPackages(hydrated, packages, state->query, QStringLiteral("data-files"));
                        } else {
                            gatewayLog(QStringLiteral("gateway.hydrateDataSet3dgsFallbackFailed operationId=%1 "
                                                      "dataSetId=%2 code=%3 http=%4")
                                           .arg(id, dataSetId, e.code, QString::number(e.httpStatus)));
                        }
                        gatewayLog(QStringLiteral("gateway.hydrateDataSet3dgsFallbackFinished operationId=%1 "
                                                  "dataSetId=%2 error=%3")
                                       .arg(id, dataSetId, e.code));
                        self->completeHydrationRequest(state, e);
                    });
            });
    }
}

void ResourceCenterVespiraGatewayAdapter::completeHydrationRequest(
    const std::shared_ptr<DataSetEntryHydrationState>& state, const Error& error)
{
    --state->inFlight;
    ++state->completed;
    if (error.isFailure()) {
        ++state->failed;
        // A trimmed code of RESOURCE_DELETED in any case, or HTTP 404, counts as deleted. Every
        // other failure is fatal.
        const bool deleted =
            error.code.trimmed().compare(QLatin1String("RESOURCE_DELETED"), Qt::CaseInsensitive) == 0
            || error.httpStatus == 404;
        Error& slot = deleted ? state->deletedError : state->fatalError;
        if (!slot.isFailure())
            slot = error;
    } else {
        ++state->succeeded;
    }
    // Done when every candidate has completed, or after a fatal error once no request is still in
    // flight.
    const bool done = state->completed == state->candidates.size()
                      || (state->fatalError.isFailure() && state->inFlight == 0);
    if (!done) {
        dispatchDataSetEntryHydrationRequests(state);
        return;
    }
    if (!state->completion)
        return;
    Error reported = state->fatalError;
    // A fatal error wins. A deleted error is reported only when nothing succeeded. With 5
    // candidates, 2 deleted and 3 succeeded, no error is reported; with all 5 deleted, the deleted
    // error is.
    if (!reported.isFailure() && state->succeeded == 0 && state->failed > 0)
        reported = state->deletedError;
    gatewayLog(QStringLiteral("gateway.hydrateDataSet3dgsDetailsFinished operationId=%1 requested=%2 completed=%3 "
                              "succeeded=%4 failed=%5 error=%6")
                   .arg(state->query.operationId, QString::number(state->requested), QString::number(state->completed),
                        QString::number(state->succeeded), QString::number(state->failed), reported.code));
    // Moving the completion out and clearing it means any later arrival returns at the check
    // above.
    const HydrationCompletion completion = std::move(state->completion);
    state->completion = nullptr;
    completion(state->entries, reported);
}

Entry ResourceCenterVespiraGatewayAdapter::hydrateEntryFromPackages(const Entry& entry,
                                                                   const QList<DataPackage>& packages,
                                                                   const EntryQuery& query, const QString& source)
{
    // Statuses, candidates and the download choice are reset, but resultTypes is only extended.
    Entry e = entry;
    e.packageStatuses.clear();
    e.candidateFiles.clear();
    e.downloadFile = DataFile();
    e.downloadState = 0;
    qint64 sum = 0;
    for (const DataPackage& p : packages) {
        if (!p.status.isEmpty() && !e.packageStatuses.contains(p.status))
            e.packageStatuses.append(p.status);
        if (!p.type.isEmpty() && !e.resultTypes.contains(p.type))
            e.resultTypes.append(p.type);
        if (p.type == Splat) {
            // Only downloadable splat packages contribute candidate files. Others are logged.
            if (isDownloadableSplatPackage(p))
                e.candidateFiles += p.files;
            else
                gatewayLog(QStringLiteral("gateway.dataSet3dgsWithoutDownloadableFile operationId=%1 dataSetId=%2 "
                                          "packageId=%3")
                               .arg(query.operationId, e.dataSetId, p.packageId));
        }
        if (p.size > 0)
            sum = saturatingAdd(sum, p.size);
    }
    e.downloadFile = selectPreferredDataFile(e.candidateFiles);
    // downloadState is 1 exactly when the selected file has a non-blank fid.
    e.downloadState = e.downloadFile.fid.trimmed().isEmpty() ? 0 : 1;
    if (sum > 0)
        e.size = sum;
    gatewayLog(QStringLiteral("gateway.hydrateDataSet3dgsDetailSucceeded operationId=%1 dataSetId=%2 source=%3 "
                              "packageCount=%4 candidate3dgsFiles=%5 packageTypes=%6")
                   .arg(query.operationId, e.dataSetId, source, QString::number(packages.size()),
                        QString::number(e.candidateFiles.size()), e.resultTypes.join(QLatin1Char(','))));
    return e;
}

void ResourceCenterVespiraGatewayAdapter::resolveDataSet3dgsFile(const QString& operationId,
                                                                 const QString& accountScopeId, const QString& orgCode,
                                                                 const QString& dataSetId)
{
    DataSet3dgsResolution resolution;
    resolution.operationId = operationId;
    resolution.accountScopeId = accountScopeId;
    resolution.orgCode = orgCode;
    resolution.dataSetId = dataSetId;
    // Without a usable session, the resolution is emitted at once with the auth error.
    const Error auth = sessionUsable();
    if (auth.isFailure()) {
        resolution.error = auth;
        emit dataSet3dgsResolved(resolution);
        return;
    }
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    m_session->getJson(
        QStringLiteral("/data-sets/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(dataSetId))), QUrlQuery(),
        orgCode, [self, resolution](const QJsonObject& root, const Error& error, int) mutable {
            if (!self)
                return;
            if (error.isFailure()) {
                resolution.error = error;
                emit self->dataSet3dgsResolved(resolution);
                return;
            }
            resolution.files += collectDownloadableFiles(parseDetailPackages(root));
            // The selection is made even when there are no files. An empty list triggers the
            // data-file fallback below.
            resolution.selectedFile = selectPreferredDataFile(resolution.files);
            if (!resolution.files.isEmpty()) {
                emit self->dataSet3dgsResolved(resolution);
                return;
            }
            // The fallback query carries only the operation id, the scope and the organisation
            // that queryDataSetFilePackages reads.
            EntryQuery query;
            query.operationId = resolution.operationId;
            query.accountScopeId = resolution.accountScopeId;
            query.orgCode = resolution.orgCode;
            self->queryDataSetFilePackages(query, resolution.dataSetId, {Splat},
                                           [self, resolution](const QList<DataPackage>& packages, const Error& e) mutable {
                                               if (!self)
                                                   return;
                                               // The fallback's error is copied as is, which is a
                                               // non-failure on success. The resolution is emitted
                                               // either way.
                                               resolution.error = e;
                                               if (!e.isFailure()) {
                                                   resolution.files += collectDownloadableFiles(packages);
                                                   resolution.selectedFile = selectPreferredDataFile(resolution.files);
                                               }
                                               emit self->dataSet3dgsResolved(resolution);
                                           });
        });
}
