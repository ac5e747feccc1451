/*
 * Tests DataSizeCollectionService in two ways. Some tests send requests through
 * requestDataSizeCollection and read the answers that its completed signal delivers through a
 * QSignalSpy. Others call the static measurePaths directly. The files come from temporary trees
 * built with freshDir and writeFile. The tests check measured totals, refusals and their logged
 * reasons, and a folder renamed during a walk. They also check that twin requests merge, that a
 * newer content version supersedes a walk, that a full queue refuses new resources, and that the
 * result cache evicts its oldest pair.
 */
#include "DataSizeCollectionService.h"

#include "IndexTestSupport.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

#include <cstdio>

using tarsilon::test::freshDir;
using tarsilon::test::waitUntil;
using tarsilon::test::writeFile;

namespace {

DataSizeRequest request(const QString& id, const QString& resource, const QStringList& paths,
                        const QString& version = QStringLiteral("v1"))
{
    // The content version defaults to "v1". Two calls that differ only in id therefore name the
    // same resource content.
    return DataSizeRequest{id, resource, DataSizePathList::fromPaths(paths), version};
}

QList<DataSizeCollectionResult> results(const QSignalSpy& spy)
{
    QList<DataSizeCollectionResult> out;
    // One spy entry per emission, in the order they arrived; argument 0 is the result.
    for (const QList<QVariant>& args : spy)
        out.append(args.at(0).value<DataSizeCollectionResult>());
    return out;
}

} // namespace

TEST(DataSizeCollection, MeasuresTreesAndRefusesOverlapsAndLinks)
{
    const QString base = freshDir("DataSizeTrees");
    // The model tree holds 100 + 20 + 3 = 123 bytes, and the 3-byte hidden file is part of that
    // total.
    writeFile(base + "/model/a.ply", QByteArray(100, 'a'));
    writeFile(base + "/model/sub/b.bin", QByteArray(20, 'b'));
    writeFile(base + "/model/.hidden", QByteArray(3, 'h'));
    writeFile(base + "/big.bin", QByteArray(5000, 'x'));
    // "model-2.bin" sorts between "model" and "model/a.ply" because '-' sorts before '/'. Case 9
    // uses this to show that overlap is found even when the two paths are not neighbours in sorted
    // order.
    writeFile(base + "/model-2.bin", QByteArray(7, 'm'));
    QDir().mkpath(base + "/empty/one/two");
    QFile::link(base + "/big.bin", base + "/model/link-to-big");
    // The folder case still expects 123, so neither link inside model adds bytes: not the link to
    // big.bin, and not the loop back to model.
    QFile::link(base + "/model", base + "/model/sub/loop");
    QFile::link(base + "/big.bin", base + "/link.bin");
    QFile::link(base + "/model", base + "/link-to-model");
    QFile::link(base + "/gone.bin", base + "/dangling.bin");

    struct Case
    {
        const char* label;
        QStringList paths;
        DataSizeState state;
        qint64 size;
    };
    // A case's index becomes its ids "req-i" and "res-i". The log checks below rely on this: res-3
    // is the empty folders, res-6 the folder link, res-7 the dangling link, res-12 the missing
    // path.
    const QList<Case> cases{
        {"one file", {base + "/big.bin"}, DataSizeState::Ready, 5000},
        {"a folder: hidden files count, links inside add nothing", {base + "/model"}, DataSizeState::Ready, 123},
        {"a file and a folder apart", {base + "/model", base + "/big.bin"}, DataSizeState::Ready, 5123},
        {"only empty folders", {base + "/empty"}, DataSizeState::Unavailable, -1},
        {"a link given counts the file it names", {base + "/link.bin"}, DataSizeState::Ready, 5000},
        {"a link and the file it names count it once", {base + "/link.bin", base + "/big.bin"}, DataSizeState::Ready, 5000},
        {"a link to a folder is not walked", {base + "/link-to-model"}, DataSizeState::Unavailable, -1},
        {"a link to nothing", {base + "/dangling.bin"}, DataSizeState::Unavailable, -1},
        {"a file with its folder", {base + "/model/a.ply", base + "/model"}, DataSizeState::Unavailable, -1},
        {"a folder and a file in it that do not sort next to each other",
         {base + "/model", base + "/model-2.bin", base + "/model/a.ply"}, DataSizeState::Unavailable, -1},
        {"the same path twice", {base + "/big.bin", base + "//big.bin"}, DataSizeState::Unavailable, -1},
        {"a relative path", {"big.bin"}, DataSizeState::Unavailable, -1},
        {"a missing path", {base + "/missing"}, DataSizeState::Unavailable, -1},
        {"another letter case is another path", {base + "/BIG.bin"}, DataSizeState::Unavailable, -1},
    };
    DataSizeCollectionService service;
    QSignalSpy spy(&service, &DataSizeCollectionService::dataSizeCollectionCompleted);
    indextest::WarningCatcher warnings;
    for (int i = 0; i < cases.size(); ++i) {
        const Case& c = cases.at(i);
        SCOPED_TRACE(c.label);
        const QString id = QStringLiteral("req-%1").arg(i);
        ASSERT_TRUE(service.requestDataSizeCollection(request(id, QStringLiteral("res-%1").arg(i), c.paths)));
        // Each request gets exactly one answer. Waiting for i + 1 answers keeps the cases in
        // sequence, so last() always belongs to the current case.
        ASSERT_TRUE(waitUntil([&] { return spy.size() == i + 1; }));
        const DataSizeCollectionResult r = results(spy).last();
        EXPECT_EQ(r.requestId, id);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.sizeBytes, c.size);
    }
    // A zero total says so; a refusal adds its reason.
    const QStringList log = warnings.messages();
    // A total of zero logs this message with no suffix. A refused path logs the same message
    // followed by ": " and its reason.
    const QString failed = "[ResourceCenter] data size collection did not succeed for resource %1: data size collection "
                           "produced no valid size greater than zero bytes";
    EXPECT_TRUE(log.contains(failed.arg("res-3"))) << log.join('\n').toStdString();
    for (const auto& [resource, reason] :
         {std::pair{"res-6", "data size path is a link to something other than a regular file: " + base + "/link-to-model"},
          std::pair{"res-7", base + "/dangling.bin: No such file or directory (errno=2)"},
          std::pair{"res-12", base + "/missing: No such file or directory (errno=2)"}})
        EXPECT_TRUE(log.contains(failed.arg(resource) + ": " + reason)) << log.join('\n').toStdString();
}

TEST(DataSizeCollection, MeasuresNamesBelowTheirFolder)
{
    const QString base = freshDir("DataSizeNames");
    writeFile(base + "/big.bin", QByteArray(5000, 'x'));
    writeFile(base + "/model/a.ply", QByteArray(100, 'a'));
    // Each DataSizePathList below is built from a folder prefix ending in '/', then the
    // NUL-separated names, then the count of names. The byte length must be passed explicitly:
    // "big.bin\0model/a.ply\0" is 7 + 1 + 11 + 1 = 20 bytes, while a plain char* constructor would
    // stop at the first NUL.
    const QByteArray folder = base.toUtf8() + '/';
    using Bytes = QByteArray;
    struct Case
    {
        const char* label;
        DataSizePathList paths;
        qint64 size;   // -1: refused
        QString error; // the start of the reason when refused
    };
    // "./model//a.ply" is the same path as "model/a.ply" once cleaned, so it counts as a repeat.
    // "." names the folder itself, so it overlaps big.bin. "big.bin\0\0" carries an empty second
    // name.
    const QList<Case> cases{
        {"names below the folder", {folder, Bytes("big.bin\0model/a.ply\0", 20), 2}, 5100, {}},
        {"a leading '/' stays below the folder", {folder, Bytes("/big.bin\0", 9), 1}, 5000, {}},
        {"a repeat spelled otherwise", {folder, Bytes("model/a.ply\0./model//a.ply\0", 27), 2}, -1,
         "data size paths repeat: " + base + "/"},
        {"the folder itself and a file in it", {folder, Bytes(".\0big.bin\0", 10), 2}, -1,
         "data size paths overlap: " + base},
        {"an empty name", {folder, Bytes("big.bin\0\0", 9), 2}, -1, "data size path is empty"},
        {"a folder that is gone", {folder + "gone/", Bytes("a.ply\0", 6), 1}, -1, base + "/gone/: "},
        {"a relative folder", {"rel/", Bytes("a.ply\0", 6), 1}, -1, "data size path is not absolute: rel/a.ply"},
    };
    // Never set, so every measurement below runs to its end.
    const std::atomic_bool cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qint64 total = -1;
        QString error;
        // The expected return is true exactly when the case gives a size; on failure the reason
        // comes back through error.
        EXPECT_EQ(DataSizeCollectionService::measurePaths(c.paths, cancel, &total, &error), c.size >= 0) << error.toStdString();
        if (c.size >= 0)
            EXPECT_EQ(total, c.size);
        else
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
    }
}

TEST(DataSizeCollection, AFolderRenamedWhileItIsMeasuredGivesItsTotalOrAReason)
{
    // The folder is opened once: a rename after that still counts its files; one before it is a reason.
    const QString base = freshDir("DataSizeRenamed");
    QByteArray names;
    // 2000 files of 10 bytes each give the expected total of 20000.
    for (int i = 0; i < 2000; ++i) {
        writeFile(base + QStringLiteral("/m/f%1").arg(i), QByteArray(10, 'f'));
        names += "f" + QByteArray::number(i) + '\0';
    }
    const DataSizePathList paths(base.toUtf8() + "/m/", names, 2000);
    std::atomic_bool done{false};
    // Keeps renaming m to n and back until done. The return values are ignored, so a rename that
    // fails does not stop the loop.
    std::thread renamer([&] {
        const QByteArray from = QFile::encodeName(base + "/m"), to = QFile::encodeName(base + "/n");
        while (!done) {
            ::rename(from.constData(), to.constData());
            ::rename(to.constData(), from.constData());
        }
    });
    const std::atomic_bool cancel{false};
    int measured = 0;
    for (int i = 0; i < 30; ++i) {
        qint64 total = -1;
        QString error;
        // Each walk either counts all 20000 bytes or fails with a reason that starts with the
        // folder's path.
        if (DataSizeCollectionService::measurePaths(paths, cancel, &total, &error)) {
            ++measured;
            EXPECT_EQ(total, 20000);
        } else {
            EXPECT_TRUE(error.startsWith(base + "/m/: ")) << error.toStdString();
        }
    }
    // Each pass of the loop ends by renaming n back to m. Once the thread has joined, the folder
    // is at m again, so this last walk must succeed.
    done = true;
    renamer.join();
    qint64 total = -1;
    EXPECT_TRUE(DataSizeCollectionService::measurePaths(paths, cancel, &total));
    EXPECT_EQ(total, 20000);
}

TEST(DataSizeCollection, MergesTwinsCancelsSupersededWalksAndAnswersFromItsCache)
{
    const QString base = freshDir("DataSizeMerge");
    writeFile(base + "/a.ply", QByteArray(10, 'a'));
    writeFile(base + "/b.ply", QByteArray(30, 'b'));
    DataSizeCollectionService service;
    QSignalSpy spy(&service, &DataSizeCollectionService::dataSizeCollectionCompleted);

    // Both requests before any result is booked: one walk, one result under the second id.
    ASSERT_TRUE(service.requestDataSizeCollection(request("first", "r", {base + "/a.ply"})));
    ASSERT_TRUE(service.requestDataSizeCollection(request("second", "r", {base + "/a.ply"})));
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 1; }));
    // Spinning for 100 ms gives a second answer time to arrive; the next line asserts that none
    // did.
    tarsilon::test::spin(100);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(results(spy).at(0), (DataSizeCollectionResult{"second", "r", "v1", DataSizeState::Ready, 10}));

    // A new content version supersedes the running walk.
    ASSERT_TRUE(service.requestDataSizeCollection(request("old", "s", {base + "/a.ply"}, "v1")));
    ASSERT_TRUE(service.requestDataSizeCollection(request("new", "s", {base + "/b.ply"}, "v2")));
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 3; }));
    const QList<DataSizeCollectionResult> walked = results(spy).mid(1);
    EXPECT_TRUE(walked.contains(DataSizeCollectionResult{"old", "s", "v1", DataSizeState::Canceled, -1}));
    EXPECT_TRUE(walked.contains(DataSizeCollectionResult{"new", "s", "v2", DataSizeState::Ready, 30}));

    // Measured content is answered inside the call.
    ASSERT_TRUE(service.requestDataSizeCollection(request("again", "r", {base + "/a.ply"})));
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(results(spy).at(3), (DataSizeCollectionResult{"again", "r", "v1", DataSizeState::Ready, 10}));
}

TEST(DataSizeCollection, RefusesAtTheDoor)
{
    const QString base = freshDir("DataSizeDoor");
    writeFile(base + "/a.ply", QByteArray(10, 'a'));
    DataSizeCollectionService service;
    indextest::WarningCatcher warnings;
    // The three refusals are an empty path list, a blank version and a blank id. None of them logs
    // a warning.
    EXPECT_FALSE(service.requestDataSizeCollection(request("id", "r", {})));
    EXPECT_FALSE(service.requestDataSizeCollection(request("id", "r", {base + "/a.ply"}, "  ")));
    EXPECT_FALSE(service.requestDataSizeCollection(request(" ", "r", {base + "/a.ply"})));
    EXPECT_TRUE(warnings.messages().isEmpty());

    bool fromOtherThread = true;
    // The same request from a thread other than the service's own is refused and logged.
    std::thread([&] { fromOtherThread = service.requestDataSizeCollection(request("id", "r", {base + "/a.ply"})); }).join();
    EXPECT_FALSE(fromOtherThread);
    EXPECT_TRUE(warnings.messages().contains("[ResourceCenter] data size collection request arrived on a non-owning thread"));

    service.shutdown();
    EXPECT_FALSE(service.requestDataSizeCollection(request("id", "r", {base + "/a.ply"})));
}

TEST(DataSizeCollection, AFullQueueRefusesNewResourcesOnly)
{
    const QString base = freshDir("DataSizeQueue");
    writeFile(base + "/a.ply", QByteArray(10, 'a'));
    DataSizeCollectionService service;
    QSignalSpy spy(&service, &DataSizeCollectionService::dataSizeCollectionCompleted);
    indextest::WarningCatcher warnings;
    // Fills the queue with kMaxTasks distinct resources r0, r1 and so on.
    for (int i = 0; i < DataSizeCollectionService::kMaxTasks; ++i)
        ASSERT_TRUE(service.requestDataSizeCollection(request(QString::number(i), QStringLiteral("r%1").arg(i), {base + "/a.ply"})));
    EXPECT_FALSE(service.requestDataSizeCollection(request("extra", "new", {base + "/a.ply"})));
    EXPECT_TRUE(warnings.messages().contains("[ResourceCenter] data size collection queue is full"));
    // r67 already has a waiting task, so this request replaces it instead of needing a new slot.
    // The wait below stops at kMaxTasks answers, and the replacement must be among them.
    EXPECT_TRUE(service.requestDataSizeCollection(request("replaced", "r67", {base + "/a.ply"}, "v2")))
        << "a waiting task of the resource is replaced";
    ASSERT_TRUE(waitUntil([&] { return spy.size() == DataSizeCollectionService::kMaxTasks; }));
    const QList<DataSizeCollectionResult> all = results(spy);
    EXPECT_TRUE(all.contains(DataSizeCollectionResult{"replaced", "r67", "v2", DataSizeState::Ready, 10}));
}

TEST(DataSizeCollection, TheCacheKeepsTheLast256Pairs)
{
    const QString base = freshDir("DataSizeCache");
    writeFile(base + "/a.ply", QByteArray(10, 'a'));
    DataSizeCollectionService service;
    QSignalSpy spy(&service, &DataSizeCollectionService::dataSizeCollectionCompleted);
    ASSERT_TRUE(service.requestDataSizeCollection(request("first", "first", {base + "/a.ply"})));
    ASSERT_TRUE(waitUntil([&] { return spy.size() == 1; }));
    // Adds resources in batches of 64 up to kMaxCachedPairs, and waits for each batch's answers
    // before sending the next. With 256, as the test name says, this caches r0..r255 on top of
    // "first", 257 pairs in all, so "first", the oldest, is evicted.
    for (int i = 0; i < DataSizeCollectionService::kMaxCachedPairs; i += 64) {
        for (int j = i; j < i + 64; ++j)
            ASSERT_TRUE(service.requestDataSizeCollection(request("m", QStringLiteral("r%1").arg(j), {base + "/a.ply"})));
        ASSERT_TRUE(waitUntil([&] { return spy.size() == 1 + i + 64; }));
    }
    const int before = spy.size();
    // r255 is still cached, so its answer arrives inside the call.
    ASSERT_TRUE(service.requestDataSizeCollection(request("later", "r255", {base + "/a.ply"})));
    EXPECT_EQ(spy.size(), before + 1) << "a kept pair is answered inside the call";
    // "first" was evicted, so the call returns before any answer. The answer arrives only after a
    // new walk.
    ASSERT_TRUE(service.requestDataSizeCollection(request("again", "first", {base + "/a.ply"})));
    EXPECT_EQ(spy.size(), before + 1) << "the oldest pair was evicted and is measured again";
    ASSERT_TRUE(waitUntil([&] { return spy.size() == before + 2; }));
    EXPECT_EQ(results(spy).last().requestId, "again");
}
