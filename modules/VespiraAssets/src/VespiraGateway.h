#pragma once

#include "VespiraRecords.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace ResourceCenterVespira {

// A thumbnail delivered for one entry: the image (null on failure) or the error.
struct EntryThumbnailResult
{
    QString accountScopeId;
    QString orgCode;
    QString entryId;
    QString iconUrl;
    QImage image;
    Error error;
};

// The downloadable splat files of one data set.
struct DataSet3dgsResolution
{
    QString operationId;
    QString accountScopeId;
    QString orgCode;
    QString dataSetId;
    QList<DataFile> files;
    DataFile selectedFile;
    Error error;
};

} // namespace ResourceCenterVespira

Q_DECLARE_METATYPE(ResourceCenterVespira::EntryThumbnailResult)
Q_DECLARE_METATYPE(ResourceCenterVespira::DataSet3dgsResolution)

// What the cloud page browses: one level of an organisation's tree at a time, entry thumbnails and
// the downloadable file of a data set. Every call answers through a signal, never blocking. GUI thread.
class VespiraGateway : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // Answers with exactly one entriesQueryFinished (early failures inside the call).
    virtual void queryEntries(const ResourceCenterVespira::EntryQuery& query) = 0;
    // Answers with entryThumbnailReady at most once, never inside the call; nothing for blank input.
    virtual void requestEntryThumbnail(const QString& entryId, const QString& iconUrl, bool forceReload) = 0;
    // Answers with exactly one dataSet3dgsResolved.
    virtual void resolveDataSet3dgsFile(const QString& operationId, const QString& accountScopeId,
                                        const QString& orgCode, const QString& dataSetId) = 0;

signals:
    void entriesQueryFinished(const ResourceCenterVespira::EntryQueryResult& result);
    void entryThumbnailReady(const ResourceCenterVespira::EntryThumbnailResult& result);
    void dataSet3dgsResolved(const ResourceCenterVespira::DataSet3dgsResolution& result);
};
