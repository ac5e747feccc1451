/*
 * Gives each test a private resource index database and its download-storage port, and installs a
 * wrapper port as the plug-in's port. The wrapper passes each request to `intercept` first and
 * forwards it to `direct` when no answer comes back. The store, find and list helpers call
 * `direct` themselves, so a test's interception never touches its own setup or checks. TearDown
 * removes the wrapper and clears the path prober before the service is destroyed.
 * setMigrationPending edits the settings table over a second, separately named SQLite connection.
 */
#include "DownloadStoreFixture.h"

#include "ResourceIndexService.h"
#include "TestSupport.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

using namespace TarsilonDownloadStorage;

DownloadStoreTest::DownloadStoreTest() = default;
DownloadStoreTest::~DownloadStoreTest() = default;

void DownloadStoreTest::SetUp()
{
    // A UUID folder per test keeps databases from ever being shared between tests or runs.
    databasePath = tarsilon::test::tempRoot() + QStringLiteral("/index-")
                   + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("/resource-index.db");
    // The database's parent folder is created here, before the service opens the file inside it.
    QDir().mkpath(QFileInfo(databasePath).absolutePath());
    m_service = std::make_unique<ResourceIndexService>(databasePath, nullptr);
    QString error;
    ASSERT_TRUE(m_service->start(nullptr, &error)) << error.toStdString();
    direct = m_service->getDownloadStoragePort();
    Port port;
    // `intercept` is read on each call rather than captured, so a test can set it after SetUp. An
    // interceptor that returns nullopt lets the request through to the real port.
    port.invoke = [this](const Request& request) {
        if (intercept) {
            if (std::optional<Result> answer = intercept(request))
                return *answer;
        }
        return direct.invoke(request);
    };
    installPort(port);
}

void DownloadStoreTest::TearDown()
{
    // The wrapper is removed before `m_service` is reset, so the slot no longer holds a port that
    // forwards to a destroyed service.
    installPort(Port());
    CloudDownloadHistoryStore::setPathProber({});
    m_service.reset();
}

void DownloadStoreTest::storeCopy(const QString& directory, const QJsonObject& metadata, bool history)
{
    Request r;
    r.operation = StoreCopy;
    r.directoryPath = directory;
    r.metadata = metadata;
    r.recordHistory = history;
    // Goes through `direct`, so an installed `intercept` cannot fail the fixture's own writes.
    const Result result = direct.invoke(r);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
}

QJsonObject DownloadStoreTest::storedRecord(const QString& directory)
{
    Request r;
    r.operation = FindCopy;
    r.directoryPath = directory;
    const Result result = direct.invoke(r);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    // Gives an empty object when no copy is stored, otherwise the "metadata" object of the first
    // record.
    return result.records.isEmpty() ? QJsonObject() : result.records.first().value(QLatin1String("metadata")).toObject();
}

void DownloadStoreTest::storeTransaction(const QString& kind, const QString& id, const QJsonObject& metadata)
{
    Request r;
    r.operation = StoreTransaction;
    r.kind = kind;
    r.transactionId = id;
    r.metadata = metadata;
    const Result result = direct.invoke(r);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
}

QList<QJsonObject> DownloadStoreTest::transactions(const QString& kind)
{
    Request r;
    r.operation = ListTransactions;
    r.kind = kind;
    const Result result = direct.invoke(r);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    return result.records;
}

void DownloadStoreTest::setMigrationPending(bool pending)
{
    const QString name = QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // A fresh connection name each call avoids clashing with any connection the service holds
        // open.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE download_settings SET value='%1' WHERE key='legacy_migration_pending'")
                               .arg(pending ? 1 : 0)));
    }
    QSqlDatabase::removeDatabase(name);
}

QJsonObject DownloadStoreTest::manifest(const QString& resource, const QString& root)
{
    // The resource id and the optional managed root are the only fields that vary between calls.
    QJsonObject m{{"serviceRegion", "europe"}, {"accountScopeId", "scope-1"}, {"cloudResourceId", resource},
                  {"cloudVersion", "md5=abc|size=3"}, {"fid", "fid-1"}, {"state", "Downloaded"}};
    // An empty root leaves the key out entirely, rather than storing an empty path.
    if (!root.isEmpty())
        m.insert(QStringLiteral("managedRootPath"), root);
    return m;
}
