/*
 * Gives the download storage Request and Result records equality operators that compare the fields
 * listed below one by one, and registers Port as a Qt meta type.
 */
#include "TarsilonDownloadStorage.h"

namespace TarsilonDownloadStorage {

bool Request::operator==(const Request& o) const
{
    return operation == o.operation && directoryPath == o.directoryPath
        && targetDirectoryPath == o.targetDirectoryPath && kind == o.kind && transactionId == o.transactionId
        && removalToken == o.removalToken && recordId == o.recordId && completionId == o.completionId
        && metadata == o.metadata && expectedRevision == o.expectedRevision && recordHistory == o.recordHistory;
}

bool Result::operator==(const Result& o) const
{
    return ok == o.ok && changed == o.changed && legacyMigrationPending == o.legacyMigrationPending
        && records == o.records && error == o.error;
}

void registerMetaType()
{
    // The name is registered with its namespace so that signal signatures spelling out
    // "TarsilonDownloadStorage::Port" can be queued.
    qRegisterMetaType<Port>("TarsilonDownloadStorage::Port");
}

} // namespace TarsilonDownloadStorage
