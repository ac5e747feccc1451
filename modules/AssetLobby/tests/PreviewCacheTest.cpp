/*
 * Tests how the preview cache derives thumbnail keys and how it stores and removes thumbnail
 * files. The key tests rebuild the expected key here from a SHA-256 over a versioned header line
 * and seven length-prefixed field lines. They also check which key shapes the validator accepts.
 * The file tests use a fixture that gives each test its own fresh folder, with a Cache root and a
 * Thumbnails folder below it. They check that a store creates the folders and replaces a file
 * whole, that a refusal creates nothing, that a link leading out of the root is refused, and that
 * a failed write keeps the earlier file.
 */
#include "PreviewCache.h"

#include "QtPrinters.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using tarsilon::test::freshDir;
using tarsilon::test::readFile;
using tarsilon::test::writeFile;

namespace {

// Rebuilds an expected key from already joined key text: "thumb-v1-", then the 64 lowercase hex
// digits of the text's SHA-256, a dot and the format suffix.
QString keyFor(const QByteArray& text, const char* suffix)
{
    return QStringLiteral("thumb-v1-%1.%2")
        .arg(QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()),
             QLatin1String(suffix));
}

// Has the valid shape (prefix, 64 lowercase hex digits, ".jpg") but is not derived from any
// identity, so the file tests use it only as a file name.
const QString kValidKey = QStringLiteral("thumb-v1-") + QString(64, QLatin1Char('a')) + QStringLiteral(".jpg");

} // namespace

TEST(PreviewCacheKey, WorkedExampleByteForByte)
{
    // The kind is blank and the view is empty, so both take their defaults; "JPG" is lowered to
    // jpg. The fixed expected string pins the whole derivation: header, field order, length
    // prefixes, hashing and suffix.
    const PreviewCache::ThumbnailIdentity identity{"r1", "  ", "size=10;mtime=20", "", QSize(512, 320), "JPG"};
    EXPECT_EQ(PreviewCache::thumbnailKey(identity),
              "thumb-v1-56491ca83b216cb69dd3d63d103f438300482a2bf62ddaec72f38064b7cc586f.jpg");
}

TEST(PreviewCacheKey, KeyTextOfEachIdentity)
{
    // One identity with the exact field lines it should hash to; the key text is
    // "preview-cache-key-v1\n" followed by these lines.
    struct Case
    {
        const char* label;
        PreviewCache::ThumbnailIdentity identity;
        QByteArray fields; // the seven field lines
        const char* suffix;
    };
    // Each value carries its byte length after "=": "Resource" is 8 bytes, "default" 7 and
    // "resource-card-default" 21.
    const QByteArray defaults = "resourceKind=8:Resource\ncontentVersion=7:default\nviewId=21:resource-card-default\n";
    // A resource id of " r " is trimmed to "r" (length 1). QSize() is -1 by -1, and any negative
    // side writes -1 for both width and height. A 0x0 size is kept as "1:0". The format word is
    // trimmed and lowered; "jpeg" and unknown words become jpg. A two-byte UTF-8 id gives length
    // 2, and "a=b:c\nd" is written unescaped with length 7.
    const QList<Case> cases{
        {"blank kind, version and view take their defaults", {" r ", "", " ", "", QSize(), ""},
         "resourceId=1:r\n" + defaults + "width=2:-1\nheight=2:-1\nformat=3:jpg\n", "jpg"},
        {"a negative side drops both", {"r", "Resource", "default", "resource-card-default", QSize(512, -1), "jpg"},
         "resourceId=1:r\n" + defaults + "width=2:-1\nheight=2:-1\nformat=3:jpg\n", "jpg"},
        {"zero size is kept", {"r", "", "", "", QSize(0, 0), "jpg"},
         "resourceId=1:r\n" + defaults + "width=1:0\nheight=1:0\nformat=3:jpg\n", "jpg"},
        {"jpeg with spaces", {"r", "", "", "", QSize(0, 0), " JPEG "},
         "resourceId=1:r\n" + defaults + "width=1:0\nheight=1:0\nformat=3:jpg\n", "jpg"},
        {"unknown format word", {"r", "", "", "", QSize(0, 0), "bmp"},
         "resourceId=1:r\n" + defaults + "width=1:0\nheight=1:0\nformat=3:jpg\n", "jpg"},
        {"png", {"r", "", "", "", QSize(0, 0), "PNG"},
         "resourceId=1:r\n" + defaults + "width=1:0\nheight=1:0\nformat=3:png\n", "png"},
        {"webp", {"r", "", "", "", QSize(0, 0), "webp"},
         "resourceId=1:r\n" + defaults + "width=1:0\nheight=1:0\nformat=4:webp\n", "webp"},
        {"lengths count UTF-8 bytes", {QString::fromUtf8("\xC3\xA9"), "", "a=b:c\nd", "", QSize(0, 0), ""},
         "resourceId=2:\xC3\xA9\nresourceKind=8:Resource\ncontentVersion=7:a=b:c\nd\nviewId=21:resource-card-default\n"
         "width=1:0\nheight=1:0\nformat=3:jpg\n",
         "jpg"},
    };
    // Each derived key must equal the digest rebuilt here and must also pass isValidThumbnailKey,
    // which ties the derivation to the validator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString key = PreviewCache::thumbnailKey(c.identity);
        EXPECT_EQ(key, keyFor("preview-cache-key-v1\n" + c.fields, c.suffix));
        EXPECT_TRUE(PreviewCache::isValidThumbnailKey(key));
    }
    // A resource id that is blank once trimmed gives an empty key, not a default one.
    EXPECT_TRUE(PreviewCache::thumbnailKey({"  ", "k", "v", "w", QSize(1, 1), "png"}).isEmpty());
}

TEST(PreviewCacheKey, ValidKeys)
{
    const QString hex(64, QLatin1Char('0'));
    // A key is accepted only with the exact prefix "thumb-v1-", exactly 64 lowercase hex digits
    // and a lowercase jpg, png or webp suffix. Uppercase hex, an uppercase extension, a trailing
    // character, 63 digits, a 'g', another version tag or an empty string are each refused.
    const QList<QPair<QString, bool>> cases{
        {kValidKey, true},
        {"thumb-v1-" + hex + ".png", true},
        {"thumb-v1-" + hex + ".webp", true},
        {"thumb-v1-" + QString(64, QLatin1Char('A')) + ".jpg", false},
        {"thumb-v1-" + hex + ".JPG", false},
        {kValidKey + "x", false},
        {"thumb-v1-" + hex.left(63) + ".jpg", false},
        {"thumb-v1-" + hex + ".bmp", false},
        {"thumb-v2-" + hex + ".jpg", false},
        {"thumb-v1-" + hex.left(63) + "g.jpg", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewCache::isValidThumbnailKey(c.first), c.second) << c.first.toStdString();
}

// SetUp gives each test a fresh folder named after the test. Cache and Cache/Thumbnails are only
// paths until a store makes them.
class PreviewCacheFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        root = base + "/Cache";
        thumbnails = root + "/Thumbnails";
    }
    QString base, root, thumbnails;
};

TEST_F(PreviewCacheFiles, StoreMakesTheFoldersAndReplacesAWholeFile)
{
    const PreviewCache cache(root, thumbnails);
    QString error;
    // This first store must create both the root and the Thumbnails folder.
    ASSERT_TRUE(cache.storeThumbnail(kValidKey, "first", &error)) << error.toStdString();
    EXPECT_EQ(readFile(thumbnails + "/" + kValidKey), "first");
    ASSERT_TRUE(cache.storeThumbnail(kValidKey, "second", &error));
    EXPECT_EQ(readFile(thumbnails + "/" + kValidKey), "second");
    // After two stores only the target is listed, so replacing a file leaves no other file beside
    // it.
    EXPECT_EQ(QDir(thumbnails).entryList(QDir::Files), QStringList{kValidKey}) << "no temporary file stays";

    ASSERT_TRUE(cache.removeThumbnail(kValidKey, &error));
    EXPECT_FALSE(QFileInfo::exists(thumbnails + "/" + kValidKey));
    // Removing is repeatable: a second remove of the same key still succeeds.
    EXPECT_TRUE(cache.removeThumbnail(kValidKey, &error)) << "a missing file counts as removed";
}

TEST_F(PreviewCacheFiles, RefusalsLeaveNothingBehind)
{
    const PreviewCache cache(root, thumbnails);
    QString error;
    // Empty data and a malformed key are refused before any folder is made, as the check on root
    // below shows.
    EXPECT_FALSE(cache.storeThumbnail(kValidKey, QByteArray(), &error));
    EXPECT_EQ(error, "PreviewCache thumbnail data is empty.");
    EXPECT_FALSE(cache.storeThumbnail("thumb-v1-x.jpg", "data", &error));
    EXPECT_EQ(error, "PreviewCache thumbnail key is invalid.");
    EXPECT_TRUE(cache.removeThumbnail(kValidKey, &error)) << "no root: nothing to delete";
    EXPECT_FALSE(QFileInfo::exists(root)) << "no folder was created";

    // A thumbnails folder outside root is refused by both store and remove. Each pass first
    // creates root, so the refusal comes from where the folder is, not from a missing root.
    const PreviewCache outside(root, base + "/Elsewhere");
    for (bool store : {true, false}) {
        QDir().mkpath(root);
        error.clear();
        EXPECT_FALSE(store ? outside.storeThumbnail(kValidKey, "x", &error) : outside.removeThumbnail(kValidKey, &error));
        EXPECT_EQ(error, "PreviewCache thumbnails directory is outside the managed cache root.");
    }
    EXPECT_FALSE(QFileInfo::exists(base + "/Elsewhere"));

    // An empty root with a relative thumbnails path makes a store fail on the root check, and no
    // file path is produced.
    const PreviewCache unset{QString(), QStringLiteral("relative/Thumbnails")};
    EXPECT_FALSE(unset.storeThumbnail(kValidKey, "x", &error));
    EXPECT_EQ(error, "PreviewCache root directory path is empty.");
    EXPECT_TRUE(unset.thumbnailFilePath(kValidKey).isEmpty());
}

// Two links point at an outside folder: one stands in for Thumbnails, and one sits in root where
// Thumbnails would be created below it. Both are refused with the parent-directory message for
// store and remove, and nothing appears outside.
TEST_F(PreviewCacheFiles, ALinkOutOfTheCacheRootIsRefused)
{
    const QString outside = base + "/Outside";
    QDir().mkpath(outside);
    QDir().mkpath(root);
    ASSERT_TRUE(QFile::link(outside, thumbnails));
    ASSERT_TRUE(QFile::link(outside, root + "/Link"));
    struct Case
    {
        const char* label;
        QString thumbnailsDirectory;
        QString error;
    };
    const QList<Case> cases{
        {"the thumbnails folder is the link", thumbnails,
         "PreviewCache thumbnails parent directory is outside the managed cache root."},
        {"the folder would be made below the link", root + "/Link/Thumbnails",
         "PreviewCache thumbnails parent directory is outside the managed cache root."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PreviewCache cache(root, c.thumbnailsDirectory);
        QString error;
        EXPECT_FALSE(cache.storeThumbnail(kValidKey, "x", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(cache.removeThumbnail(kValidKey, &error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << "nothing written outside";
}

// The second store must fail and leave "previous" as the only file. The branch taken depends on
// whether the test runs as the superuser.
TEST_F(PreviewCacheFiles, AFailedWriteKeepsThePreviousFile)
{
    const PreviewCache cache(root, thumbnails);
    ASSERT_TRUE(cache.storeThumbnail(kValidKey, "previous"));
    // 1 MiB, far above the 4096-byte file-size limit set in the superuser branch.
    const QByteArray large(1 << 20, 'n');
    QString error;
    if (::geteuid() != 0) {
        // Removing owner write from Thumbnails makes the open fail. The expected message names the
        // final target path.
        ASSERT_TRUE(QFile::setPermissions(thumbnails, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        EXPECT_FALSE(cache.storeThumbnail(kValidKey, large, &error));
        EXPECT_EQ(error, "Failed to open PreviewCache thumbnail for writing: " + thumbnails + "/" + kValidKey);
        // Owner write is given back so the checks below and later cleanup can work in the folder.
        QFile::setPermissions(thumbnails, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        // Root writes into read-only folders; a file-size limit makes the write fail instead.
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // With SIGXFSZ ignored, going past RLIMIT_FSIZE makes the write return an error instead of
        // ending the process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The limit and the handler are put back right after this one call, before any check can
        // stop the test.
        const bool stored = cache.storeThumbnail(kValidKey, large, &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(stored);
        const QString target = thumbnails + "/" + kValidKey;
        // The limit may be hit while writing or only when the data is committed, so either message
        // is accepted.
        EXPECT_TRUE(error == "Failed to write PreviewCache thumbnail: " + target
                    || error == "Failed to commit PreviewCache thumbnail: " + target)
            << error.toStdString();
    }
    // Both branches must end with the earlier content and no other file in the folder.
    EXPECT_EQ(readFile(thumbnails + "/" + kValidKey), "previous");
    EXPECT_EQ(QDir(thumbnails).entryList(QDir::Files), QStringList{kValidKey});
}
