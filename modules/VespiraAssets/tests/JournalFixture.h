#pragma once

// A download root below a fresh folder, the real download-storage port, and small file helpers for the
// deletion journal, replacement and task tests.

#include "DownloadStoreFixture.h"
#include "ResourceCenterDownloadDeletionJournal.h"
#include "TestArchives.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QUuid>

#include <TestFiles.h>
#include <TestSupport.h>

#include <iostream>
#include <string>

namespace J = ResourceCenterDownloadDeletionJournal;

namespace lockholder {

// The body of a helper test: holds the lock file TARSILON_TEST_HELPER_PATH until its input closes.
inline void holdUntilInputCloses()
{
    QLockFile lock(qEnvironmentVariable("TARSILON_TEST_HELPER_PATH"));
    ASSERT_TRUE(lock.tryLock(0));
    std::cout << "locked" << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

// Starts `helperTest` of this program on the lock file `path`; true once it holds the lock.
inline bool start(QProcess& helper, const QString& path, const QString& helperTest)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    helper.setProcessEnvironment(testhelper::helperEnvironment("hold", {{"TARSILON_TEST_HELPER_PATH", path}}));
    helper.start(QCoreApplication::applicationFilePath(), testhelper::helperArguments(helperTest));
    if (!helper.waitForStarted(5000))
        return false;
    while (helper.waitForReadyRead(10000)) {
        if (helper.readAll().contains("locked"))
            return true;
    }
    return false;
}

} // namespace lockholder

class JournalTest : public DownloadStoreTest
{
protected:
    void SetUp() override
    {
        DownloadStoreTest::SetUp();
        base = QDir::cleanPath(tarsilon::test::tempRoot() + QStringLiteral("/j-")
                               + QUuid::createUuid().toString(QUuid::WithoutBraces));
        root = base + QStringLiteral("/root");
        QDir().mkpath(root);
    }

    static void writeFile(const QString& path, const QByteArray& content = "data")
    {
        ASSERT_TRUE(tarsilon::test::writeFile(path, content)) << path.toStdString();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A result folder below the root with one file, and its journal entry (not written).
    J::Entry folderEntry(const QString& name = QStringLiteral("Org/result"), bool replacement = false)
    {
        const QString folder = root + QLatin1Char('/') + name;
        writeFile(folder + QStringLiteral("/scene.ply"));
        return J::createEntry(root, folder, folder + QStringLiteral("/download-manifest.json"), QString(),
                              QStringLiteral("Result"), QStringLiteral("entry-1"), QStringLiteral("scope"),
                              QStringLiteral("res-1"), QStringLiteral("md5=a|size=4"), replacement);
    }
    // Moves the entry's folder into its backup place.
    static void takeOver(const J::Entry& e)
    {
        QDir().mkpath(QFileInfo(e.deletingDirPath).absolutePath());
        ASSERT_TRUE(QDir().rename(e.sourceDirPath, e.deletingDirPath));
    }
    QList<QJsonObject> deletionRecords() { return transactions(QStringLiteral("deletion")); }

    // A completed, openable copy "<root>/<name>/scene.ply"; answers its row key.
    QString addCompleted(const QString& name, const QString& resource, const QString& scope = QStringLiteral("scope-1"),
                         const QString& under = QString())
    {
        const QString base = under.isEmpty() ? root : under;
        const QString dir = base + QLatin1Char('/') + name;
        writeFile(dir + QStringLiteral("/scene.ply"), QByteArray(2048, 'x'));
        QJsonObject m = manifest(resource, base);
        m.insert(QStringLiteral("accountScopeId"), scope);
        m.insert(QStringLiteral("fileName"), name + QStringLiteral(".ply"));
        m.insert(QStringLiteral("relativeOpenablePath"), QStringLiteral("scene.ply"));
        m.insert(QStringLiteral("relativeDataPath"), QStringLiteral("scene.ply"));
        m.insert(QStringLiteral("materializationState"), QStringLiteral("Ready"));
        m.insert(QStringLiteral("sizeBytes"), 2048);
        m.insert(QStringLiteral("downloadCompletionId"), QStringLiteral("completion-") + name);
        storeCopy(dir, m, true);
        TarsilonDownloadStorage::Request find;
        find.operation = TarsilonDownloadStorage::FindCopy;
        find.directoryPath = dir;
        const auto found = direct.invoke(find);
        return found.records.isEmpty() ? QString()
                                       : QStringLiteral("history:")
                                             + found.records.first().value(QStringLiteral("recordId")).toVariant().toString();
    }

    QString base;
    QString root;
};
