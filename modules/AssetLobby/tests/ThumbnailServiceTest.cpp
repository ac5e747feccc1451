/*
 * These tests cover the thumbnail capture service in two parts: the pure scaleAndCrop helper, and
 * the asynchronous store, load and remove requests. Each request returns a string task id at once,
 * or an empty one when refused, and later reports through its finished signal. QSignalSpy records
 * those signals and waitForResult matches them by task id. setLoadRoutine replaces the load step
 * to inject delays, which drive the startup batch timing and destruction cases. After shutdown,
 * every request is refused.
 */
#include "ResourceCenterThumbnailCaptureService.h"

#include "QtPrinters.h"
#include "TestFiles.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using tarsilon::test::freshDir;
using tarsilon::test::waitUntil;
using tarsilon::test::writeFile;
using Service = ResourceCenterThumbnailCaptureService;

namespace {

// Each test gets its own fresh directory. The cache root and its Thumbnails folder live under it,
// so files from one test never reach another.
PreviewCache cacheFor(const char* name)
{
    const QString base = freshDir(QString::fromLatin1(name));
    return PreviewCache(base + "/Cache", base + "/Cache/Thumbnails");
}

// A frame with a red band along its left (vertical) or top (horizontal) edge.
QImage bandedFrame(const QSize& size, int band, Qt::Orientation orientation)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    if (orientation == Qt::Vertical)
        painter.fillRect(0, 0, band, size.height(), Qt::red);
    else
        painter.fillRect(0, 0, size.width(), band, Qt::red);
    return frame;
}

bool isRed(QRgb pixel)
{
    // Thresholds are used rather than exact values, so band pixels softened by scaling still count
    // as red.
    return qRed(pixel) > 200 && qGreen(pixel) < 80;
}

int taskNumber(const QString& taskId)
{
    // Takes the number after the "thumbnail-" prefix, so "thumbnail-12" gives 12. toInt gives 0
    // when the rest is not a number.
    return taskId.mid(QStringLiteral("thumbnail-").size()).toInt();
}

Service::CaptureRequest cardRequest(const QString& resourceId, const QImage& image)
{
    // Only the resource id and the image vary. The type, version string, 512x320 target and jpg
    // format are fixed, so expected keys can be rebuilt from the same strings.
    return Service::CaptureRequest{resourceId, "Model", "size=1;mtime=2", "resource-card-default", QSize(512, 320), "jpg", image};
}

template <typename Result>
Result waitForResult(QSignalSpy& spy, const QString& taskId)
{
    // The bool from waitUntil is ignored. A timeout shows up as a default Result with an empty
    // taskId, and the caller's checks then fail.
    Result found;
    waitUntil([&] {
        for (const QList<QVariant>& args : spy) {
            const Result r = args.at(0).value<Result>();
            if (r.taskId == taskId) {
                found = r;
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace

TEST(ThumbnailService, CropsCoverTheTargetAndCutTheCentre)
{
    struct Case
    {
        const char* label;
        QSize frame;
        Qt::Orientation orientation;
        int bandCut;  // a band this wide lies wholly in the cut-off margin (x 28 or y 96 after scaling)
        int bandKept; // a band this wide reaches into the kept image
    };
    // The scale is the larger of the two target ratios. For 1920x1080 that is 320/1080 ≈ 0.296,
    // giving 568x320 with (568-512)/2 = 28 cut per side. Band 80 scales to about 24, which is cut,
    // while 110 scales to about 33, which is kept. For 1000x1000 the scale is 0.512, giving
    // 512x512 with 96 cut per side. Band 170 becomes about 87 and is cut, while 205 becomes about
    // 105 and is kept.
    const QList<Case> cases{
        {"1920x1080 is scaled to 568x320 and cut at x 28", QSize(1920, 1080), Qt::Vertical, 80, 110},
        {"1000x1000 is scaled to 512x512 and cut at y 96", QSize(1000, 1000), Qt::Horizontal, 170, 205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QImage cut = Service::scaleAndCrop(bandedFrame(c.frame, c.bandCut, c.orientation), QSize(512, 320));
        const QImage kept = Service::scaleAndCrop(bandedFrame(c.frame, c.bandKept, c.orientation), QSize(512, 320));
        ASSERT_EQ(cut.size(), QSize(512, 320));
        EXPECT_FALSE(isRed(cut.pixel(0, 0)));
        EXPECT_TRUE(isRed(kept.pixel(0, 0)));
        // The cut is centred: the opposite margin is cut as well.
        const QImage mirrored = Service::scaleAndCrop(
            bandedFrame(c.frame, c.bandKept, c.orientation).mirrored(c.orientation == Qt::Vertical, c.orientation != Qt::Vertical),
            QSize(512, 320));
        EXPECT_TRUE(isRed(mirrored.pixel(511, 319)));
    }
    const QImage same(512, 320, QImage::Format_RGB32);
    // A frame already at the target size comes back as the same image, with an equal cacheKey, not
    // as a rescaled copy.
    EXPECT_EQ(Service::scaleAndCrop(same, QSize(512, 320)).cacheKey(), same.cacheKey()) << "written unchanged";
    // A target with a zero width leaves the image size unchanged.
    EXPECT_EQ(Service::scaleAndCrop(same, QSize(0, 320)).size(), same.size());
}

TEST(ThumbnailService, StoresLoadsAndRemovesWithGrowingTaskIds)
{
    Service service(cacheFor("ThumbnailStoreLoad"));
    QSignalSpy captures(&service, &Service::thumbnailCaptureFinished);
    QSignalSpy loads(&service, &Service::thumbnailLoadFinished);
    QSignalSpy removals(&service, &Service::thumbnailRemoveFinished);

    const QString stored = service.requestStoreThumbnail(cardRequest("r1", bandedFrame(QSize(1920, 1080), 110, Qt::Vertical)));
    const QString nullImage = service.requestStoreThumbnail(cardRequest("r2", QImage()));
    const QString blankId = service.requestStoreThumbnail(cardRequest("  ", QImage(8, 8, QImage::Format_RGB32)));
    QImage grey(1920, 1080, QImage::Format_RGB32);
    grey.fill(QColor("#1c1c1c"));
    const QString flat = service.requestStoreThumbnail(cardRequest("r3", grey));
    // Task ids are issued on request, even for requests that will fail, so the three consecutive
    // requests get consecutive numbers.
    EXPECT_EQ(taskNumber(nullImage), taskNumber(stored) + 1);
    EXPECT_EQ(taskNumber(blankId), taskNumber(stored) + 2);

    const auto ok = waitForResult<Service::CaptureResult>(captures, stored);
    ASSERT_TRUE(ok.success) << ok.errorMessage.toStdString();
    EXPECT_EQ(ok.thumbnailKey, Service::makeResourceCardThumbnailKey("r1", "Model", "size=1;mtime=2"));
    EXPECT_EQ(ok.image.size(), QSize(512, 320));
    EXPECT_EQ(QImageReader(ok.filePath).size(), QSize(512, 320));
    EXPECT_EQ(QImageReader(ok.filePath).format(), "jpeg");

    const auto empty = waitForResult<Service::CaptureResult>(captures, nullImage);
    EXPECT_FALSE(empty.success);
    EXPECT_EQ(empty.errorMessage, "Thumbnail capture image is empty.");
    // The key and file path are derived from the request before the image is checked, so a failed
    // store still reports both.
    EXPECT_EQ(empty.thumbnailKey, Service::makeResourceCardThumbnailKey("r2", "Model", "size=1;mtime=2"));
    EXPECT_FALSE(empty.filePath.isEmpty());

    const auto blank = waitForResult<Service::CaptureResult>(captures, blankId);
    // A resource id of only spaces cannot form a key, so the result carries an empty key.
    EXPECT_EQ(blank.errorMessage, "PreviewCache thumbnail key is invalid.");
    EXPECT_TRUE(blank.thumbnailKey.isEmpty());

    // A frame of one flat colour shows no model: refused, nothing written.
    const auto refused = waitForResult<Service::CaptureResult>(captures, flat);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.errorMessage, "Thumbnail capture image is one flat colour.");
    EXPECT_FALSE(refused.filePath.isEmpty());
    // A path is computed but no file is written for a refused flat frame.
    EXPECT_FALSE(QFileInfo::exists(refused.filePath));

    // Loads: the stored file, a key without file, a file that holds no image and a flat one (stored
    // before flat frames were refused), which is no usable thumbnail either.
    const QString junkKey = "thumb-v1-" + QString(64, QLatin1Char('b')) + ".png";
    ASSERT_TRUE(writeFile(QFileInfo(ok.filePath).absolutePath() + "/" + junkKey, "not an image"));
    const QString flatKey = "thumb-v1-" + QString(64, QLatin1Char('d')) + ".jpg";
    ASSERT_TRUE(grey.scaled(512, 320).save(QFileInfo(ok.filePath).absolutePath() + "/" + flatKey, "jpg"));
    const QString missingKey = "thumb-v1-" + QString(64, QLatin1Char('c')) + ".jpg";
    struct LoadCase
    {
        const char* label;
        QString key;
        Service::LoadState state;
    };
    // Only the stored file loads as Ready. A missing file gives Missing, and an unreadable or flat
    // file gives Failed. Every state other than Ready also sets imageMissing, clears the path and
    // leaves a null image.
    for (const LoadCase& c : {LoadCase{"stored", ok.thumbnailKey, Service::Ready},
                              LoadCase{"missing", missingKey, Service::Missing},
                              LoadCase{"not an image", junkKey, Service::Failed},
                              LoadCase{"one flat colour", flatKey, Service::Failed}}) {
        SCOPED_TRACE(c.label);
        const auto r = waitForResult<Service::LoadResult>(loads, service.requestLoadThumbnail({"r1", c.key}));
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.imageMissing, c.state != Service::Ready);
        EXPECT_EQ(r.filePath.isEmpty(), c.state != Service::Ready);
        EXPECT_EQ(r.image.size(), c.state == Service::Ready ? QSize(512, 320) : QSize(0, 0));
    }
    // A load with a blank resource id is refused at once and gets no task id.
    EXPECT_TRUE(service.requestLoadThumbnail({" ", ok.thumbnailKey}).isEmpty());

    // The leading space is trimmed: the result reports the plain key, and the stored file is
    // deleted.
    const auto removed = waitForResult<Service::RemoveResult>(removals, service.requestRemoveThumbnail(" " + ok.thumbnailKey));
    EXPECT_TRUE(removed.success);
    EXPECT_EQ(removed.thumbnailKey, ok.thumbnailKey);
    EXPECT_FALSE(QFileInfo::exists(ok.filePath));

    service.shutdown();
    EXPECT_TRUE(service.requestStoreThumbnail(cardRequest("r1", ok.image)).isEmpty());
    EXPECT_TRUE(service.requestLoadThumbnail({"r1", ok.thumbnailKey}).isEmpty());
    EXPECT_TRUE(service.requestRemoveThumbnail(ok.thumbnailKey).isEmpty());
    EXPECT_TRUE(service.loadThumbnailsForStartup({{"r1", ok.thumbnailKey}}).loaded.isEmpty());
}

TEST(ThumbnailService, StartupBatchWaitsAtMostHalfASecond)
{
    Service service(cacheFor("ThumbnailStartup"));
    // The injected routine sleeps 1500 ms for "slow" only, then hands off to the normal cache
    // load.
    service.setLoadRoutine([](const PreviewCache& cache, const Service::LoadRequest& request, const QString& taskId) {
        if (request.resourceId == "slow")
            QThread::msleep(1500);
        return Service::loadFromCache(cache, request, taskId);
    });
    QSignalSpy loads(&service, &Service::thumbnailLoadFinished);

    const QString before = service.requestRemoveThumbnail("unused");
    EXPECT_TRUE(service.loadThumbnailsForStartup({{"", "k"}, {"r", "  "}}).loaded.isEmpty());
    // The batch of entries with an empty id or a blank key started no task, so the counter moved
    // by exactly one between the two removal requests.
    EXPECT_EQ(taskNumber(service.requestRemoveThumbnail("unused")), taskNumber(before) + 1) << "no task was started";

    QElapsedTimer clock;
    clock.start();
    // The entry with an empty id is skipped. A wait between 450 and 1400 ms shows that the batch
    // returned after about half a second while "slow" was still sleeping.
    const Service::StartupLoadBatchResult batch =
        service.loadThumbnailsForStartup({{"fast", "thumb-v1-x.jpg"}, {"", "skipped"}, {"slow", "thumb-v1-y.jpg"}});
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 450);
    EXPECT_LT(waited, 1400);
    ASSERT_EQ(batch.loaded.size(), 1);
    EXPECT_EQ(batch.loaded.at(0).resourceId, "fast");
    // "fast" has no file, so its state is Missing, but it finished in time and is listed as
    // loaded.
    EXPECT_EQ(batch.loaded.at(0).state, Service::Missing);
    ASSERT_EQ(batch.pending.size(), 1);
    EXPECT_EQ(batch.pending.at(0).resourceId, "slow");

    // The pending load is delivered later through the signal, under the task id listed in
    // `pending`.
    const auto late = waitForResult<Service::LoadResult>(loads, batch.pending.at(0).taskId);
    EXPECT_EQ(late.resourceId, "slow");
    // Loads that finish within the wait are returned in the batch only and are not signalled.
    for (const QList<QVariant>& args : loads)
        EXPECT_NE(args.at(0).value<Service::LoadResult>().resourceId, "fast") << "a load in time is not signalled";
}

TEST(ThumbnailService, ADestroyedServiceSignalsNothing)
{
    int delivered = 0;
    {
        Service service(cacheFor("ThumbnailDestroyed"));
        QObject::connect(&service, &Service::thumbnailLoadFinished, [&] { ++delivered; });
        service.setLoadRoutine([](const PreviewCache&, const Service::LoadRequest& request, const QString& taskId) {
            QThread::msleep(50);
            Service::LoadResult r;
            r.taskId = taskId;
            r.resourceId = request.resourceId;
            return r;
        });
        // Six loads of 50 ms each are still running or queued when the service goes out of scope.
        for (int i = 0; i < 6; ++i)
            ASSERT_FALSE(service.requestLoadThumbnail({"r", "k"}).isEmpty());
    }
    tarsilon::test::spin(200);
    // Spinning for 200 ms gives any queued result time to arrive, yet none is delivered after
    // destruction.
    EXPECT_EQ(delivered, 0);
}
