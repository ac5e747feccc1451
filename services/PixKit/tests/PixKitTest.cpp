/*
 * Exercises the PixKit readers, thumbnail and preview writers and panorama validator against files
 * built on the fly in temporary directories, plus a few fixture files. Most tests are
 * table-driven: each Case row pairs an input with the expected error, size or status, and
 * SCOPED_TRACE names the failing row. Helpers from ImageFixtures write synthetic images, including
 * header-only PNGs and JPEGs that claim sizes they do not hold, so the size and pixel limits are
 * checked without large files. One death test runs the readers in a child process with a capped
 * address space.
 */
#include "ImageFixtures.h"
#include "PixKit.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace pixkit::test;
using tarsilon::test::writeFile;

namespace {

// Colours survive JPEG only approximately.
bool near(QColor a, QColor b, int tolerance = 40)
{
    // Compares red, green and blue, each within the tolerance, and ignores alpha. With the default
    // 40, (255, 0, 0) is near (220, 30, 10) but not near (200, 0, 0).
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString save(const QTemporaryDir& dir, const QString& name, const QImage& image)
{
    const QString path = dir.filePath(name);
    // EXPECT rather than ASSERT, so the path is still returned after a failed save and the
    // caller's later checks show the failure.
    EXPECT_TRUE(image.save(path));
    return path;
}

void sparseFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing the new file extends it with zero bytes, giving the wanted size without writing
    // content. A failing ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(file.resize(bytes));
}

} // namespace

TEST(PixKit, ReadersReportWhyNothingWasRead)
{
    QTemporaryDir dir;
    const QString png = save(dir, "tiny.png", filled({3, 2}, Qt::red));
    // Beside it, a picture of its own whose name ends in a space.
    const QString spaced = dir.filePath("tiny.png ");
    ASSERT_TRUE(filled({5, 4}, Qt::blue).save(spaced, "PNG"));
    writeFile(dir.filePath("empty.png"), QByteArray());
    ASSERT_TRUE(writeFile(dir.filePath("text.png"), "definitely not an image"));

    struct Case
    {
        const char* label;
        QString path;
        ImageLoadError bytesError;
        ImageLoadError imageError;
    };
    // The second column is readImageBytes' error, the third the one readImage and
    // readImageAsRgba8888 share. They differ where bytes can be read but not decoded: a folder
    // fails to open as bytes yet reports a decode failure as an image, and an empty or text file
    // fails only at decoding. A path of only blanks counts as empty, while blanks around a real
    // name are kept, so that path names no file.
    const QList<Case> cases{
        {"blank", "   ", ImageLoadEmptyPath, ImageLoadEmptyPath},
        {"missing", dir.filePath("missing.png"), ImageLoadFileMissing, ImageLoadFileMissing},
        {"folder", dir.path(), ImageLoadOpenFailed, ImageLoadDecodeFailed},
        {"empty file", dir.filePath("empty.png"), ImageLoadEmptyFile, ImageLoadDecodeFailed},
        {"not an image", dir.filePath("text.png"), ImageLoadNoError, ImageLoadDecodeFailed},
        {"blanks around a real file name no file", "  " + png + " ", ImageLoadFileMissing, ImageLoadFileMissing},
        {"a name ending in a space", spaced, ImageLoadNoError, ImageLoadNoError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // -1 is no ImageLoadError value, so each check shows the reader wrote the error on every
        // outcome, success included.
        ImageLoadError error = ImageLoadError(-1);
        const QByteArray bytes = PixKit::readImageBytes(c.path, &error);
        EXPECT_EQ(error, c.bytesError);
        EXPECT_EQ(bytes.isEmpty(), c.bytesError != ImageLoadNoError);

        error = ImageLoadError(-1);
        EXPECT_EQ(PixKit::readImage(c.path, &error).isNull(), c.imageError != ImageLoadNoError);
        EXPECT_EQ(error, c.imageError);

        error = ImageLoadError(-1);
        const ImageRgba8888Buffer buffer = PixKit::readImageAsRgba8888(c.path, &error);
        EXPECT_EQ(error, c.imageError);
        if (c.imageError != ImageLoadNoError) {
            EXPECT_TRUE(buffer.data.isEmpty());
            // A failed RGBA read leaves no data and the size at QSize(-1, -1).
            EXPECT_EQ(buffer.size, QSize(-1, -1));
        }
    }
    // A null error pointer is allowed.
    EXPECT_FALSE(PixKit::readImage(png, nullptr).isNull());
    // The name ending in a space reads its own picture, never its trimmed neighbour's.
    EXPECT_EQ(PixKit::readImage(spaced, nullptr).size(), QSize(5, 4));
    // The untrimmed path names no file for the thumbnail reader and the validator.
    EXPECT_TRUE(PixKit::loadThumbnail("  " + png, {64, 64}).isNull());
    EXPECT_EQ(PixKit::validatePanorama("  " + png).status, PixKit::PanoramaFileMissing);
}

TEST(PixKit, ConvertsToTightRgbaRows)
{
    QTemporaryDir dir;
    // Odd widths have padded scan lines in most formats; the buffer must not.
    QImage image(3, 2, QImage::Format_ARGB32);
    const QList<QColor> colours{QColor(255, 0, 0), QColor(0, 255, 0, 128), QColor(0, 0, 255),
                                QColor(10, 20, 30), QColor(40, 50, 60, 0), QColor(255, 255, 255)};
    // Pixel i goes to column i % 3, row i / 3, so in a tight buffer its bytes are 4i to 4i + 3:
    // pixel 4 at (1, 1) has its alpha at byte 19.
    for (int i = 0; i < 6; ++i)
        image.setPixelColor(i % 3, i / 3, colours.at(i));
    const QString path = save(dir, "rgba.png", image);

    ImageLoadError error = ImageLoadError(-1);
    const ImageRgba8888Buffer buffer = PixKit::readImageAsRgba8888(path, &error);
    EXPECT_EQ(error, ImageLoadNoError);
    ASSERT_EQ(buffer.size, QSize(3, 2));
    // 3 × 2 pixels × 4 bytes = 24; any row padding would make it larger.
    ASSERT_EQ(buffer.data.size(), 24);
    const auto* p = reinterpret_cast<const uchar*>(buffer.data.constData());
    // Half-transparent green keeps green at 255; a premultiplied buffer would hold about 128
    // there.
    EXPECT_EQ(QColor(p[4], p[5], p[6], p[7]), QColor(0, 255, 0, 128)); // not premultiplied
    EXPECT_EQ(QColor(p[12], p[13], p[14], p[15]), QColor(10, 20, 30));
    EXPECT_EQ(p[19], 0);
    EXPECT_EQ(QColor(p[20], p[21], p[22], p[23]), QColor(255, 255, 255));
}

TEST(PixKit, AppliesTheStoredOrientation)
{
    QTemporaryDir dir;
    // Left half red, right half blue; orientation 6 means "rotate 90° clockwise to display".
    QImage image = filled({64, 32}, Qt::blue);
    QPainter(&image).fillRect(0, 0, 32, 32, Qt::red);
    const QString path = dir.filePath("rotated.jpg");
    writeJpegWithOrientation(path, image, 6);

    const QImage read = PixKit::readImage(path, nullptr);
    // A quarter turn swaps 64 × 32 to 32 × 64, and turning clockwise puts the former left, red
    // half on top: (16, 8) lies in the top half, (16, 56) in the bottom.
    ASSERT_EQ(read.size(), QSize(32, 64));
    EXPECT_TRUE(near(read.pixelColor(16, 8), Qt::red));
    EXPECT_TRUE(near(read.pixelColor(16, 56), Qt::blue));

    const ImageRgba8888Buffer rgba = PixKit::readImageAsRgba8888(path, nullptr);
    EXPECT_EQ(rgba.size, QSize(32, 64));

    const QImage thumb = PixKit::loadThumbnail(path, {16, 16});
    ASSERT_FALSE(thumb.isNull());
    // Even a 16 × 16 bound keeps the rotated portrait shape, with red along its top row.
    EXPECT_GT(thumb.height(), thumb.width());
    EXPECT_TRUE(near(thumb.pixelColor(thumb.width() / 2, 1), Qt::red));
}

TEST(PixKit, LoadsThumbnailsWithinTheBound)
{
    QTemporaryDir dir;
    const QString wide = save(dir, "wide.png", filled({400, 100}, Qt::green));
    const QString small = save(dir, "small.png", filled({100, 50}, Qt::green));
    struct Case
    {
        const char* label;
        QString path;
        QSize bound;
        QSize expected; // invalid: a null image
    };
    // Thumbnails fill the bound at the image's aspect ratio, scaling up as well as down: 400 × 100
    // at 640 × 320 scales by 1.6, the smaller of 1.6 and 3.2, to 640 × 160; 100 × 50 scales by 6.4
    // to 640 × 320. An empty bound, empty path or missing file give a null image.
    const QList<Case> cases{
        {"wide fits by width", wide, {640, 320}, {640, 160}},
        {"small is scaled up", small, {640, 320}, {640, 320}},
        {"zero bound", wide, {0, 320}, {}},
        {"empty path", "", {640, 320}, {}},
        {"missing", dir.filePath("missing.png"), {640, 320}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage thumb = PixKit::loadThumbnail(c.path, c.bound);
        EXPECT_EQ(thumb.isNull(), !c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(thumb.size(), c.expected);
        }
    }
}

TEST(PixKit, WritesCentredPreviews)
{
    QTemporaryDir dir;
    // A square's preview is its middle band: rows 75 to 225 of 300, here all green.
    QImage square = filled({300, 300}, Qt::red);
    // The 300 × 150 band scales by 320/300 to 320 × 160, so preview rows 3 and 156 come from
    // source rows about 78 and 221, inside the green rows 70 to 230.
    QPainter(&square).fillRect(0, 70, 300, 160, Qt::green);
    // Four vertical bands of a 4:1 image: the preview keeps the two middle ones.
    QImage wide = filled({800, 200}, Qt::red);
    {
        QPainter painter(&wide);
        painter.fillRect(200, 0, 200, 200, Qt::green);
        painter.fillRect(400, 0, 200, 200, Qt::blue);
    }
    QImage pano = filled({1024, 512}, Qt::red);
    QPainter(&pano).fillRect(512, 0, 512, 512, Qt::blue);

    const QString target = dir.filePath("preview.png"); // the suffix does not choose the format
    QString error = "untouched";
    ASSERT_TRUE(PixKit::saveThumbnail(save(dir, "square.png", square), target, &error));
    // A successful save leaves the error text as it was.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(QImageReader(target).format(), "jpeg");
    QImage preview(target);
    ASSERT_EQ(preview.size(), QSize(320, 160));
    EXPECT_TRUE(near(preview.pixelColor(160, 3), Qt::green));
    EXPECT_TRUE(near(preview.pixelColor(160, 156), Qt::green));

    ASSERT_TRUE(PixKit::saveThumbnail(save(dir, "wide.png", wide), target, &error));
    preview.load(target);
    // The 4:1 image is cut to its centred 400 × 200 part, columns 200 to 600, then scaled by 0.8:
    // preview column 5 comes from about column 206, green, and 315 from about 594, blue.
    EXPECT_TRUE(near(preview.pixelColor(5, 80), Qt::green));
    EXPECT_TRUE(near(preview.pixelColor(315, 80), Qt::blue));

    ASSERT_TRUE(PixKit::saveThumbnail(save(dir, "pano.png", pano), target, &error));
    preview.load(target);
    // An image already 2:1 is scaled whole, 1024 × 512 by 0.3125, so its left edge stays red and
    // its right edge blue.
    EXPECT_TRUE(near(preview.pixelColor(5, 80), Qt::red));
    EXPECT_TRUE(near(preview.pixelColor(315, 80), Qt::blue));

    EXPECT_FALSE(PixKit::saveThumbnail(dir.filePath("missing.png"), target, &error));
    EXPECT_EQ(error, "Failed to read panorama image.");
    // The source reads, but the target's folder does not exist, so only the save fails and the
    // second message is reported.
    EXPECT_FALSE(PixKit::saveThumbnail(dir.filePath("pano.png"), dir.filePath("no/such/folder/p.jpg"), &error));
    EXPECT_EQ(error, "Failed to save panorama preview image.");
    EXPECT_FALSE(PixKit::saveThumbnail(dir.filePath("missing.png"), target, nullptr));
}

TEST(PixKit, ValidatesPanoramasFromTheHeaderAlone)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* label;
        QString name;
        QSize header; // header-only PNG of this size; invalid: the file is made otherwise
        int status;
    };
    // Statuses are compared as plain numbers. 4100 / 2048 ≈ 2.002 passes as 2:1, 4000 / 2048 ≈
    // 1.953 does not. 512 × 256 is the smallest accepted; 511 × 256 fails by width alone. 11584 ×
    // 5792 = 67,094,528 pixels passes, 11586 × 5793 = 67,117,698 fails. The suffix is matched
    // regardless of case, and a .jpeg name on PNG content passes, but .gif or no suffix is
    // refused.
    const QList<Case> cases{
        {"2:1", "a.png", {4096, 2048}, 0},
        {"ratio within tolerance", "b.png", {4100, 2048}, 0},
        {"ratio off", "c.png", {4000, 2048}, 6},
        {"too small", "d.png", {510, 255}, 5},
        {"smallest", "e.png", {512, 256}, 0},
        {"narrower than the minimum", "f.png", {511, 256}, 5},
        {"one pixel over the limit", "g.png", {11586, 5793}, 5},
        {"largest 2:1 under the limit", "h.png", {11584, 5792}, 0},
        {"upper-case suffix", "i.PNG", {1024, 512}, 0},
        {"jpeg suffix on a png", "j.jpeg", {1024, 512}, 0},
        {"gif suffix", "k.gif", {1024, 512}, 3},
        {"no suffix", "l", {1024, 512}, 3},
        {"far beyond memory", "m.png", {100000, 50000}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.filePath(c.name);
        // Every row, the refused suffixes included, is a header-only PNG, so only the header can
        // supply a size.
        writePngHeaderOnly(path, quint32(c.header.width()), quint32(c.header.height()));
        const ImageValidationResult r = PixKit::validatePanorama(path);
        EXPECT_EQ(r.status, c.status);
        // Rows with status 0, or 5 and above, still report the header size and absolute path; the
        // other rows leave the size at QSize(-1, -1) and the path empty.
        if (c.status == 0 || c.status >= 5) {
            EXPECT_EQ(r.size, c.header);
            EXPECT_EQ(r.absolutePath, QFileInfo(path).absoluteFilePath());
        } else {
            EXPECT_EQ(r.size, QSize(-1, -1));
            EXPECT_TRUE(r.absolutePath.isEmpty());
        }
    }

    // A real, decodable panorama passes as well.
    EXPECT_EQ(PixKit::validatePanorama(save(dir, "real.jpg", filled({1024, 512}, Qt::blue))).status, 0);

    // Size, existence and readability.
    sparseFile(dir.filePath("big.jpg"), 30 * 1000 * 1000);
    sparseFile(dir.filePath("big.bmp"), 30 * 1000 * 1000);
    // big.jpg's 30,000,000 bytes give status 2, while big.bmp of the same size and limit.jpg at
    // exactly MaxPanoramaFileBytes both give 3 like garbage.png, so a file at the limit passes the
    // size check and fails on content.
    sparseFile(dir.filePath("limit.jpg"), PixKit::MaxPanoramaFileBytes);
    ASSERT_TRUE(writeFile(dir.filePath("garbage.png"), "not a png"));
    QDir().mkpath(dir.filePath("folder.png"));
    const QList<std::pair<QString, int>> files{
        {dir.filePath("big.jpg"), 2},
        {dir.filePath("big.bmp"), 3},
        {dir.filePath("limit.jpg"), 3}, // at the size limit, but no image
        {dir.filePath("garbage.png"), 3},
        {dir.filePath("folder.png"), 1},
        {dir.filePath("missing.png"), 1},
    };
    for (const auto& [path, status] : files) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(PixKit::validatePanorama(path).status, status);
    }
}

TEST(PixKit, RefusesToDecodeImagesBeyondThePixelLimit)
{
    QTemporaryDir dir;
    // A few hundred bytes whose header claims 12000 × 6000 pixels (72 million, 288 MB as RGBA):
    // checked from the header, it is never decoded.
    const QString path = dir.filePath("huge.jpg");
    writeJpegClaimingSize(path, 12000, 6000);
    ASSERT_EQ(QImageReader(path).size(), QSize(12000, 6000));
    ImageLoadError error = ImageLoadNoError;
    EXPECT_TRUE(PixKit::readImage(path, &error).isNull());
    EXPECT_EQ(error, ImageLoadDecodeFailed);
    EXPECT_TRUE(PixKit::readImageAsRgba8888(path, &error).data.isEmpty());
    EXPECT_TRUE(PixKit::loadThumbnail(path, {640, 320}).isNull());
    QString text;
    EXPECT_FALSE(PixKit::saveThumbnail(path, dir.filePath("p.jpg"), &text));
    EXPECT_EQ(text, "Failed to read panorama image.");
    EXPECT_EQ(PixKit::validatePanorama(path).status, PixKit::PanoramaSizeOutOfRange);

    // Within the limit the same kind of file is decoded.
    writeJpegClaimingSize(path, 1024, 512);
    // error still holds ImageLoadDecodeFailed from above; only the decoded size is checked here.
    EXPECT_EQ(PixKit::readImage(path, &error).size(), QSize(1024, 512));
}

namespace {

// Runs the readers on one file in a child process whose address space may grow by only 64 MB,
// so that a reader trusting the wrong size fails there instead of swapping the machine. A
// refused allocation leaves ENOMEM behind (decoders then just answer a null image). Exits 0
// when every reader refused without trying to allocate the image, 1 when one decoded it and 2
// when an allocation was attempted and failed.
[[noreturn]] void readUnderMemoryBound(const QString& path)
{
    // The first field of /proc/self/statm is the process's total virtual size in pages; times the
    // page size it gives the bytes of address space in use.
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    const rlim_t inUse = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
    // Soft and hard limits both sit 64 << 20 = 67,108,864 bytes above current use, so a decode
    // buffer beyond that cannot be mapped.
    const rlimit bound{inUse + (rlim_t(64) << 20), inUse + (rlim_t(64) << 20)};
    setrlimit(RLIMIT_AS, &bound);
    // Cleared so an ENOMEM seen at exit was left by the reads below.
    errno = 0;
    ImageLoadError error = ImageLoadNoError;
    // || stops at the first true, so later readers run only while earlier ones returned nothing.
    const bool decoded = !PixKit::readImage(path, &error).isNull() || !PixKit::loadThumbnail(path, {640, 320}).isNull()
        || PixKit::validatePanorama(path).status == PixKit::PanoramaValid;
    // _Exit ends the child at once, running no destructors or atexit handlers.
    std::_Exit(decoded ? 1 : errno == ENOMEM ? 2 : 0);
}

} // namespace

TEST(PixKitDeathTest, HeadersThatUnderstateTheDecodeSizeAreRefused)
{
    // The threadsafe style re-runs the test binary for the child rather than only forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QDir fixtures(QStringLiteral(PIXKIT_FIXTURES));
    for (const char* name : {"screen-larger-than-frame.gif", "icon-with-larger-png.ico", "no-gif-magic.gif"}) {
        const QString path = fixtures.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(QFileInfo::exists(path)) << name;
        EXPECT_EXIT(readUnderMemoryBound(path), ::testing::ExitedWithCode(0), "") << name;
    }
}

TEST(PixKit, DecidesTheFormatFromTheContent)
{
    QTemporaryDir dir;
    // Encodes an 8 × 4 red image into memory in the given format, using Qt's own writer.
    auto encoded = [](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        filled({8, 4}, Qt::red).save(&buffer, format);
        return bytes;
    };
    // A 1 × 1 GIF: screen and frame agree.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                         35);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"png-named.gif", encoded("PNG"), {8, 4}},
        {"gif-named.png", gif, {1, 1}},
        {"bmp-named.jpg", encoded("BMP"), {8, 4}},
        {"ico-named.png", encoded("ICO"), {8, 4}},
        {"text-named.png", QByteArray("P6\n40000 40000\n255\n"), {0, 0}},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeFile(path, c.bytes)) << c.name;
        ImageLoadError error = ImageLoadNoError;
        EXPECT_EQ(PixKit::readImage(path, &error).size(), c.size) << c.name;
        EXPECT_EQ(error, !c.size.isEmpty() ? ImageLoadNoError : ImageLoadDecodeFailed) << c.name;
    }
    // Bytes that name no image format are refused before any reader runs, whatever the name.
    EXPECT_EQ(PixKit::validatePanorama(dir.filePath("text-named.png")).status, PixKit::PanoramaUnreadable);
}
