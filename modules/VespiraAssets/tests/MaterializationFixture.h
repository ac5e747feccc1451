/*
 * Builds downloaded results on disk, each with its data file and a stored manifest, for the
 * materialisation tests. SetUp names the working folder after the running test, so cases of one
 * suite never share files. downloaded() writes the data and stores the record, entryFor() turns
 * that folder into the Entry, and run() passes the Entry to materializeEntry together with an
 * optional repair plan.
 */
#pragma once

// Downloaded results on disk with their stored manifests, for the materialisation run and service tests.
#include "CloudMaterializationService.h"
#include "DownloadStoreFixture.h"
#include "TestArchives.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

class MaterializationFixture : public DownloadStoreTest
{
protected:
    void SetUp() override
    {
        DownloadStoreTest::SetUp();
        // Uses the test's own name in the folder path so each test starts from an empty base.
        base = tarsilon::test::freshDir(QStringLiteral("materialize/")
                                        + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    // A result folder base/Org/<name> holding the downloaded `dataName` (an archive of `items`, or the
    // raw `raw` bytes when items is empty) and its stored "Downloaded" manifest.
    QString downloaded(const QString& name, const QString& dataName, const QList<testarchives::Item>& items,
                       const QString& type = QStringLiteral("03"), const QByteArray& raw = QByteArray())
    {
        const QString root = base + QStringLiteral("/Org/") + name;
        QDir().mkpath(root);
        const QString data = root + QLatin1Char('/') + dataName;
        // An empty item list means a raw data file is written instead of a zip archive.
        if (items.isEmpty())
            EXPECT_TRUE(tarsilon::test::writeFile(data, raw));
        else
            EXPECT_TRUE(testarchives::write(data, QStringLiteral("zip"), items));
        // The resource id comes from the folder name; "zip" gives "res-zip".
        QJsonObject m = manifest(QStringLiteral("res-") + name, base);
        m.insert(QStringLiteral("relativeDataPath"), dataName);
        m.insert(QStringLiteral("dataFileType"), type);
        // The size is read back from the written file, so the record matches the bytes on disk; it
        // is stored as a string.
        m.insert(QStringLiteral("sizeBytes"), QString::number(QFileInfo(data).size()));
        m.insert(QStringLiteral("downloadCompletionId"), QStringLiteral("completion-1"));
        // Saves the manifest under the result folder, which storedRecord(root) later reads back.
        storeCopy(root, m);
        return root;
    }

    static ResourceCenterVespira::Entry entryFor(const QString& root)
    {
        ResourceCenterVespira::Entry e;
        // Id and name both come from the folder's last part; base/Org/zip gives "entry-zip" and
        // "zip".
        e.entryId = QStringLiteral("entry-") + QFileInfo(root).fileName();
        e.name = QFileInfo(root).fileName();
        e.localPath = root;
        return e;
    }

    static CloudMaterializationService::Result run(const QString& root, const QJsonObject& plan = QJsonObject())
    {
        // Every run uses the same operation id and an empty final argument.
        return materializeEntry(QStringLiteral("vespira-materialize-1"), entryFor(root), plan, {});
    }

    // Three files in two folders plus one at the top; model/scene.ply is the largest at 5000
    // bytes.
    static QList<testarchives::Item> threeEntries()
    {
        return {testarchives::file(QStringLiteral("model/scene.ply"), QByteArray(5000, 'p')),
                testarchives::file(QStringLiteral("data/info.json"), "{}"), testarchives::file(QStringLiteral("readme.txt"), "r")};
    }

    QString base;
};
