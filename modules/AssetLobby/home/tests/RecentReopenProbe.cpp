// Another instance re-opening a model: records a local recent entry for a path in the index, as an
// open in a second viewer does, and prints "ok <resource id> <recent id>".
//   RecentReopenProbe <db> <path>
#include "ResourceIndexRepository.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    ResourceIndexRepository repository(args.at(1));
    ResourceIndexRepository::LocalModelSummary summary;
    summary.logicalLocator = args.at(2);
    summary.normalizedLocatorKey = ResourceIndexRepository::normalizedLocatorKey(args.at(2));
    summary.displayName = QFileInfo(args.at(2)).fileName();
    summary.dataTypeId = QStringLiteral("3DGS");
    summary.fileFormat = QFileInfo(args.at(2)).suffix();
    summary.fingerprint = QStringLiteral("size=1;mtime=1");
    ResourceIndexRepository::RecentUpsertResult result;
    QString error;
    if (!repository.ensureOpen(&error) || !repository.upsertLocalRecent(summary, &result, &error)) {
        std::printf("error: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("ok %s %s\n", qPrintable(result.resourceId), qPrintable(result.recentId));
    return 0;
}
