// Safe extraction into a staging folder: names, links, limits, broken archives and the library binding.
#include "ArchiveExtraction.h"
#include "TestArchives.h"
#include "VespiraNavigationLog.h"

#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace VespiraMaterialization;
using ResourceCenterVespira::Error;
using ResourceCenterVespira::MaterializationProgressTracker;
using testarchives::Item;
using tarsilon::test::freshDir;

namespace {

struct Extraction
{
    bool ok = false;
    Error error;
    ResourceCenterVespira::MaterializationProgress progress;
};

class ArchiveExtractionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = freshDir(QStringLiteral("extract/") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        staging = dir + QStringLiteral("/result/.extracting");
        QDir().mkpath(staging);
        archivePath = dir + QStringLiteral("/result/model.zip");
    }

    Extraction extract(const ExtractionOptions& options = ExtractionOptions())
    {
        Extraction e;
        MaterializationProgressTracker tracker(QStringLiteral("op"), {});
        e.ok = extractArchive(archivePath, staging, tracker, &e.error, options);
        e.progress = tracker.progress();
        return e;
    }

    QStringList stagedPaths() const
    {
        QStringList paths;
        QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << QDir(staging).relativeFilePath(it.next());
        paths.sort();
        return paths;
    }

    // Bytes the file really occupies on disk.
    static qint64 allocated(const QString& path)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
    }

    QString dir, staging, archivePath;
};

TEST_F(ArchiveExtractionTest, ExtractsFoldersAndFilesWithCounters)
{
    const QByteArray ply(70000, 'p');
    ASSERT_TRUE(testarchives::write(archivePath, "zip", {testarchives::file("model/scene.ply", ply), testarchives::folder("empty/")}));
    const Extraction e = extract();
    ASSERT_TRUE(e.ok) << e.error.message.toStdString();
    EXPECT_EQ(stagedPaths(), QStringList({"empty", "model", "model/scene.ply"}));
    QFile out(staging + "/model/scene.ply");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), ply);
    EXPECT_EQ(e.progress.files, 1u);
    EXPECT_EQ(e.progress.extractedBytes, ply.size());
    EXPECT_EQ(e.progress.totalBytesToExtract, ply.size()); // the zip's central directory
    EXPECT_TRUE(e.progress.extractionComplete);
}

TEST_F(ArchiveExtractionTest, ATarHasNoEstimate)
{
    archivePath = dir + "/result/model.tar";
    ASSERT_TRUE(testarchives::write(archivePath, "pax", {testarchives::file("scene.ply", "ply")}));
    const Extraction e = extract();
    ASSERT_TRUE(e.ok) << e.error.message.toStdString();
    EXPECT_EQ(e.progress.totalBytesToExtract, -1);
    EXPECT_EQ(e.progress.files, 1u);
}

TEST_F(ArchiveExtractionTest, RefusesUnsafeAndReservedNames)
{
    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"../x", "Vespira archive contains an unsafe path: ../x"},
        {"/x", "Vespira archive contains an unsafe path: /x"},
        {"  ", "Vespira archive contains an unsafe path:   "},
        {"C:/x", "Vespira archive contains an unsafe path: C:/x"},
        {"a/./b", "Vespira archive contains an unsafe path: a/./b"},
        {"a\\..\\b", "Vespira archive contains an unsafe path: a/../b"},
        {"a\nb.ply", "Vespira archive contains an unsafe path: a\nb.ply"},
        {"model/\x1b[2Jscene.ply", "Vespira archive contains an unsafe path: model/\x1b[2Jscene.ply"},
        {"scene.ply\r", "Vespira archive contains an unsafe path: scene.ply\r"},
        {"del\x7f.ply", "Vespira archive contains an unsafe path: del\x7f.ply"},
        {"x\xff.ply\n", "Vespira archive contains an unsafe path: x\xef\xbf\xbd.ply\n"}, // not UTF-8
        {"ok\xc3.ply", "Vespira archive contains an unsafe path: ok\xef\xbf\xbd.ply"},   // a cut sequence
        {".Locks/file", "Vespira archive contains a reserved root entry: .Locks"},
        {"Download-Manifest.JSON", "Vespira archive contains a reserved root entry: Download-Manifest.JSON"},
        {".extracting/x", "Vespira archive contains a reserved root entry: .extracting"},
        {"MODEL.zip", "Vespira archive contains a reserved root entry: MODEL.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        Item item = testarchives::file(QString::fromUtf8(c.name), "x");
        item.rawName = c.name; // the bytes as they are, valid UTF-8 or not
        ASSERT_TRUE(testarchives::write(archivePath, "pax", {item}));
        const Extraction e = extract();
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.error.code, "VESPIRA_EXTRACT_FAILED");
        EXPECT_EQ(e.error.message, QString::fromUtf8(c.message));
        EXPECT_TRUE(stagedPaths().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir + "/x"));
    }
}

// The progress log names the file being written as a quoted value: one line, whatever the name holds.
TEST_F(ArchiveExtractionTest, TheProgressLogQuotesThePath)
{
    MaterializationProgressTracker tracker(QStringLiteral("op-quoted"), {});
    tracker.setPhase(ResourceCenterVespira::PhaseExtract);
    tracker.update(3, 1, staging + "/odd \"name\" 100%\nx.ply");
    tracker.finish(QStringLiteral("VESPIRA_EXTRACT_FAILED"));
    QFile log(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray& candidate : log.readAll().split('\n')) {
        if (candidate.contains("operationId=op-quoted event=VESPIRA_EXTRACT_FAILED"))
            line = candidate;
    }
    EXPECT_TRUE(line.endsWith(" path=\"" + staging.toUtf8() + "/odd \\\"name\\\" 100%\\nx.ply\" totalBytesToExtract=-1"))
        << line.toStdString();
}

TEST_F(ArchiveExtractionTest, SkipsLinksAndNeverFollowsAPlantedOne)
{
    const QString outside = dir + "/outside";
    QDir().mkpath(outside);
    archivePath = dir + "/result/model.tar";
    ASSERT_TRUE(testarchives::write(archivePath, "pax",
                                    {testarchives::file("a.ply", "ply"),
                                     Item{"link", {}, Item::SymLink, outside},
                                     Item{"hard", {}, Item::HardLink, "a.ply"},
                                     testarchives::file("b.ply", "b")}));
    Extraction e = extract();
    ASSERT_TRUE(e.ok) << e.error.message.toStdString();
    EXPECT_EQ(stagedPaths(), QStringList({"a.ply", "b.ply"}));
    EXPECT_EQ(e.progress.files, 2u);

    // A link planted in the staging folder before extraction: neither a folder walk nor a file
    // write goes through it.
    for (const char* name : {"sub/new.ply", "sub"}) {
        SCOPED_TRACE(name);
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        ASSERT_TRUE(QFile::link(outside, staging + "/sub"));
        ASSERT_TRUE(QFile::link(outside + "/victim.ply", staging + "/victim.ply"));
        ASSERT_TRUE(tarsilon::test::writeFile(outside + "/victim.ply", "original"));
        ASSERT_TRUE(testarchives::write(archivePath, "pax", {testarchives::file(name, "payload"), testarchives::file("victim.ply", "payload")}));
        e = extract();
        EXPECT_FALSE(e.ok);
        EXPECT_TRUE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList{"victim.ply"});
        QFile victim(outside + "/victim.ply");
        ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
        EXPECT_EQ(victim.readAll(), "original");
    }
}

TEST_F(ArchiveExtractionTest, EmptyAndFolderOnlyArchives)
{
    archivePath = dir + "/result/model.tar";
    ASSERT_TRUE(testarchives::write(archivePath, "pax", {}));
    Extraction e = extract();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.message, "Vespira archive is empty.");

    ASSERT_TRUE(testarchives::write(archivePath, "pax", {testarchives::folder("a/"), testarchives::folder("a/b/")}));
    e = extract();
    ASSERT_TRUE(e.ok) << e.error.message.toStdString();
    EXPECT_EQ(e.progress.files, 0u);
    EXPECT_EQ(stagedPaths(), QStringList({"a", "a/b"}));
}

TEST_F(ArchiveExtractionTest, SparseExtentLimits)
{
    constexpr qint64 GiB = 1LL << 30;
    archivePath = dir + "/result/model.tar";
    auto sparse = [](const QString& name, qint64 size) {
        Item item{name};
        item.sparseSize = size;
        item.sparseBlocks = {{size - 4096, 4096}};
        return item;
    };

    ASSERT_TRUE(testarchives::write(archivePath, "pax", {sparse("big.ply", 33 * GiB)}));
    Extraction e = extract();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "VESPIRA_EXTRACT_LIMIT_EXCEEDED");
    EXPECT_EQ(e.error.message, "Vespira archive extracted size exceeds the supported limit.");
    EXPECT_LT(allocated(staging + "/big.ply"), 1 << 20);

    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    ASSERT_TRUE(testarchives::write(archivePath, "pax", {sparse("a.ply", 30 * GiB), sparse("b.ply", 30 * GiB), sparse("c.ply", 5 * GiB)}));
    e = extract();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "VESPIRA_EXTRACT_LIMIT_EXCEEDED");
    EXPECT_EQ(e.progress.files, 2u) << "refused on the third file";
    EXPECT_EQ(QFileInfo(staging + "/b.ply").size(), 30 * GiB);
    EXPECT_LT(allocated(staging + "/a.ply") + allocated(staging + "/b.ply"), 4 << 20);
}

TEST_F(ArchiveExtractionTest, EntryCountRatioAndDiskBounds)
{
    archivePath = dir + "/result/model.tar";
    QList<Item> links;
    for (int i = 0; i <= 100000; ++i)
        links << Item{QStringLiteral("l%1").arg(i), {}, Item::SymLink, "x"};
    ASSERT_TRUE(testarchives::write(archivePath, "pax", links));
    Extraction e = extract();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "VESPIRA_EXTRACT_LIMIT_EXCEEDED");
    EXPECT_EQ(e.error.message, "Vespira archive has more than 100000 entries.");

    archivePath = dir + "/result/zeros.zip";
    ASSERT_TRUE(testarchives::writeZerosZip(archivePath, "zeros.ply", 128LL << 20));
    e = extract();
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "VESPIRA_EXTRACT_LIMIT_EXCEEDED");
    EXPECT_TRUE(e.error.message.contains("1000 times")) << e.error.message.toStdString();
    EXPECT_LE(QFileInfo(staging + "/zeros.ply").size(), ExpansionAllowanceBytes + MaxExpansionRatio * QFileInfo(archivePath).size());

    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    archivePath = dir + "/result/model.zip";
    ASSERT_TRUE(testarchives::write(archivePath, "zip", {testarchives::file("a.ply", QByteArray(300000, 'a'))}));
    ExtractionOptions tight;
    tight.freeSpace = [](const QString&) { return ExtractionDiskMarginBytes + 100000; };
    e = extract(tight);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "DISK_SPACE_INSUFFICIENT");
    ExtractionOptions roomy;
    roomy.freeSpace = [](const QString&) { return ExtractionDiskMarginBytes + 300000; };
    QDir(staging).removeRecursively();
    QDir().mkpath(staging);
    e = extract(roomy);
    EXPECT_TRUE(e.ok) << e.error.message.toStdString();
}

TEST_F(ArchiveExtractionTest, BrokenZipsFailWithTheLibraryText)
{
    QByteArray data(200000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(testarchives::write(archivePath, "zip", {testarchives::file("scene.ply", data)}));
    QFile file(archivePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();

    const struct
    {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"truncated", whole.left(whole.size() / 2)},
        {"flipped", [&] {
             QByteArray b = whole;
             b[100] = char(b[100] ^ 0x5a);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        ASSERT_TRUE(tarsilon::test::writeFile(archivePath, c.bytes));
        const Extraction e = extract();
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.error.code, "VESPIRA_EXTRACT_FAILED");
        EXPECT_FALSE(e.error.message.isEmpty());
        EXPECT_FALSE(e.error.message.startsWith("Failed to read Vespira archive")) << "the library's own text";
    }
}

TEST_F(ArchiveExtractionTest, LibraryBinding)
{
    ArchiveLibrary real;
    Error error;
    ASSERT_TRUE(real.load(&error)) << error.message.toStdString();
    EXPECT_TRUE(real.canEstimate());

    ASSERT_TRUE(testarchives::write(archivePath, "zip", {testarchives::file("scene.ply", "ply")}));
    ExtractionOptions missing;
    missing.libraryFileNames = QStringList{"libarchive-not-installed.so.99"};
    const Extraction e = extract(missing);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "VESPIRA_ARCHIVE_LIBRARY_MISSING");
    EXPECT_TRUE(e.error.message.startsWith("Failed to load libarchive: ")) << e.error.message.toStdString();
    EXPECT_TRUE(stagedPaths().isEmpty());
}

TEST_F(ArchiveExtractionTest, StopsWhenCancelled)
{
    ASSERT_TRUE(testarchives::write(archivePath, "zip", {testarchives::file("scene.ply", "ply")}));
    std::atomic_bool cancel{true};
    ExtractionOptions options;
    options.cancel = &cancel;
    const Extraction e = extract(options);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error.code, "REQUEST_CANCELED");
}

} // namespace
