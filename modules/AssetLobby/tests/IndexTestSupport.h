#pragma once

// Fixtures of the resource index tests: database paths below the run's temporary root, a raw
// connection for building and inspecting files, summaries and a warning catcher.

#include "ResourceIndexRepository.h"

#include <QSqlDatabase>
#include <gtest/gtest.h>

#include <memory>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace indextest {

// "<temp root>/<name>/Index/resource-index.db"; the folders are removed, not created.
QString freshDatabasePath(const QString& name);

QByteArray readAll(const QString& path);
bool writeAll(const QString& path, const QByteArray& bytes);

// Files in the database's folder whose names start with `prefix`.
QStringList filesStartingWith(const QString& databasePath, const QString& prefix);

// A second connection to a file, for fixtures written with raw statements and for checks.
class RawDb
{
public:
    explicit RawDb(const QString& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    // Runs each statement; fails the test on an error.
    void exec(const QStringList& statements);
    QVariant scalar(const QString& sql);
    QStringList column(const QString& sql);
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

ResourceIndexRepository::LocalModelSummary localSummary(const QString& path,
                                                        const QString& fingerprint = QStringLiteral("size=1;mtime=1"),
                                                        qint64 sizeBytes = 0);
ResourceIndexRepository::VespiraLocalModelSummary vespiraSummary(const QString& path, const QString& version,
                                                                 const QString& fingerprint = QStringLiteral("sha-1"),
                                                                 qint64 sizeBytes = 0);

// A repository opened on a fresh file named `name` for each test.
class RepositoryTest : public ::testing::Test
{
protected:
    explicit RepositoryTest(const char* name) : m_name(QString::fromLatin1(name)) {}
    void SetUp() override;
    // The first column of the first row of `sql`, read through a second connection.
    int count(const QString& sql);

    QString path;
    std::unique_ptr<ResourceIndexRepository> repo;

private:
    QString m_name;
};

// Records warning texts while it lives.
class WarningCatcher
{
public:
    WarningCatcher();
    ~WarningCatcher();
    QStringList messages() const;
};

} // namespace indextest
