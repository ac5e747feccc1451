#pragma once

// The real download-storage port over a fresh resource index database, installed in the plug-in's
// slot for each test. `intercept` runs before each request: it may answer the request itself (a
// failing operation) or act on the disk first (a second process).

#include "CloudDownloadHistoryStore.h"

#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

class ResourceIndexService;

class DownloadStoreTest : public ::testing::Test
{
protected:
    DownloadStoreTest();
    ~DownloadStoreTest() override;
    void SetUp() override;
    void TearDown() override;

    // Stores a copy record for `directory` through the port (no interception).
    void storeCopy(const QString& directory, const QJsonObject& metadata, bool history = true);
    QJsonObject storedRecord(const QString& directory);
    void storeTransaction(const QString& kind, const QString& id, const QJsonObject& metadata);
    QList<QJsonObject> transactions(const QString& kind);
    void setMigrationPending(bool pending);

    // A manifest of one downloaded version.
    static QJsonObject manifest(const QString& resource = QStringLiteral("res-1"), const QString& root = QString());

    std::function<std::optional<TarsilonDownloadStorage::Result>(const TarsilonDownloadStorage::Request&)> intercept;
    TarsilonDownloadStorage::Port direct;
    QString databasePath;

private:
    std::unique_ptr<ResourceIndexService> m_service;
};
