#pragma once

// A download root below a fresh folder, the real download-storage port, and small file helpers for the
// deletion journal, replacement and task tests.

#include "DownloadStoreFixture.h"
#include "ResourceCenterDownloadDeletionJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <TestFiles.h>
#include <TestSupport.h>

namespace J = ResourceCenterDownloadDeletionJournal;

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

    QString base;
    QString root;
};
