// The recent models list over the real index and thumbnail services.
#include "HomeTestSupport.h"
#include "IndexTestSupport.h"
#include "ResourceCenterRecentModelsController.h"
#include "StandInOpener.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <os/FileNames.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

using Controller = ResourceCenterRecentModelsController;
using ThumbnailService = ResourceCenterThumbnailCaptureService;

namespace {

// Each test gets a started index, a thumbnail service, a result log and an empty folder for model
// files, all named after the test.
struct RecentFixture
{
    std::unique_ptr<ResourceIndexService> index;
    // Held by value and declared after `index`, so it is destroyed before the index.
    ThumbnailService thumbnails;
    std::unique_ptr<hometest::ResultLog> log;
    QString folder;

    explicit RecentFixture(const QString& name)
        : index(hometest::startedIndex(name))
        , folder(tarsilon::test::freshDir(name + "-models"))
    {
        // `index` is null when the index fails to start; the log then stays null and each test's
        // `ASSERT_TRUE(f.index)` stops it first.
        if (index)
            log = std::make_unique<hometest::ResultLog>(index.get());
    }
    // A model file and its recent entry; the resource id.
    QString add(const QString& name)
    {
        const QString path = folder + "/" + name;
        tarsilon::test::writeFile(path, "ply");
        // `value(0)` gives an empty id when the upsert reported nothing, rather than failing.
        return hometest::upsertLocal(index.get(), path).delta.upserted.value(0).resourceId;
    }
    // The same for a path below the folder given as bytes (the file-name codec installed); `path` gets it.
    QString addBytes(const QByteArray& relative, QString* path)
    {
        *path = QFile::decodeName(QFile::encodeName(folder) + '/' + relative);
        // Creates any folders in the relative part before the file is written.
        QDir().mkpath(QFileInfo(*path).absolutePath());
        tarsilon::test::writeFile(*path, "ply");
        return hometest::upsertLocal(index.get(), *path).delta.upserted.value(0).resourceId;
    }
    // Builds a controller, loads the list and waits until loading ends; the wait's result is not
    // checked, so callers assert on the cards instead.
    std::unique_ptr<Controller> started()
    {
        auto controller = std::make_unique<Controller>(index.get(), &thumbnails, nullptr);
        controller->loadRecentModels();
        tarsilon::test::waitUntil([&] { return !controller->isLoading(); });
        return controller;
    }
    // Resource ids in the order the controller lists its cards.
    QStringList listedIds(const Controller& controller) const
    {
        QStringList ids;
        for (const auto& card : controller.cards())
            ids << card.resourceId;
        return ids;
    }
};

TEST(RecentModelsController, StartupDataIsAppliedWithItsThumbnails)
{
    RecentFixture f("recent-startup");
    ASSERT_TRUE(f.index);
    const QString first = f.add("Scans/a.ply");
    f.add("b.ply");

    ResourceCenterRecentStartupData data;
    QString error;
    // Without an index the load fails and names what is missing.
    EXPECT_FALSE(Controller::loadStartupData(nullptr, &f.thumbnails, &data, &error));
    EXPECT_EQ(error, "Recent startup services and output are required.");
    ASSERT_TRUE(Controller::loadStartupData(f.index.get(), &f.thumbnails, &data, &error)) << error.toStdString();
    ASSERT_EQ(data.snapshot.recentResources.size(), 2);
    // Each entry's thumbnail is either already loaded or still pending, so the two lists together
    // hold two.
    EXPECT_EQ(data.loadedThumbnails.size() + data.pendingThumbnails.size(), 2) << "one load per entry";

    Controller controller(f.index.get(), &f.thumbnails, nullptr);
    QSignalSpy changed(&controller, &Controller::recentModelsChanged);
    // Applying start-up data emits one list change, not one per card.
    ASSERT_TRUE(controller.applyStartupData(data));
    ASSERT_EQ(changed.count(), 1);
    ASSERT_EQ(controller.cards().size(), 2);
    const auto card = controller.findCard(first);
    ASSERT_TRUE(card);
    // The card name joins the parent folder and the file name with " > ".
    EXPECT_EQ(card->name, "Scans > a.ply");
    EXPECT_EQ(card->formatText, "PLY");
    EXPECT_EQ(card->actionIds, (QStringList{"open-current-window", "more"}));
    // Finds the snapshot entry of `first` so the expected thumbnail key can be rebuilt from its
    // kind and fingerprint.
    const auto entry = std::find_if(data.snapshot.recentResources.begin(), data.snapshot.recentResources.end(),
                                    [&](const auto& e) { return e.resourceId == first; });
    ASSERT_NE(entry, data.snapshot.recentResources.end());
    EXPECT_FALSE(card->thumbnailKey.isEmpty());
    EXPECT_EQ(card->thumbnailKey,
              ThumbnailService::makeResourceCardThumbnailKey(first, entry->resourceKind, entry->fingerprint));
    EXPECT_EQ(card->thumbnailKind, 3);
    // No thumbnail file exists: the loads come back "missing" and the cards keep their placeholder.
    EXPECT_NE(card->thumbnailState, 0);

    // A failed snapshot is refused; a stopped controller refuses everything.
    ResourceCenterRecentStartupData failed;
    failed.snapshot.status = ResourceIndex::Failed;
    EXPECT_FALSE(controller.applyStartupData(failed));
    // After shutdown even data that applied before is refused.
    controller.shutdown();
    EXPECT_FALSE(controller.applyStartupData(data));
}

TEST(RecentModelsController, AnOlderRevisionIsIgnored)
{
    RecentFixture f("recent-revision");
    ASSERT_TRUE(f.index);
    f.add("a.ply");
    auto controller = f.started();
    ASSERT_EQ(controller->cards().size(), 1);
    ResourceCenterRecentStartupData old;
    old.snapshot.status = ResourceIndex::Succeeded;
    old.snapshot.projectionRevision = 0; // older than what the list shows
    QSignalSpy changed(controller.get(), &Controller::recentModelsChanged);
    // A start-up snapshot applied late with a lower revision changes nothing.
    const quint64 before = f.log->results().last().projectionRevision;
    ASSERT_GT(before, 0u);
    // The call still succeeds; the older revision is accepted but changes nothing.
    EXPECT_TRUE(controller->applyStartupData(old));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(controller->cards().size(), 1);
}

TEST(RecentModelsController, RemovalListHoldingTheOpenModelRemovesNothing)
{
    RecentFixture f("recent-open-model");
    ASSERT_TRUE(f.index);
    const QString a = f.add("a.ply");
    const QString b = f.add("b.ply");
    auto controller = f.started();
    QSignalSpy upserted(controller.get(), &Controller::recentModelUpserted);
    // Surrounding spaces are trimmed: the padded id marks card `a` as current and emits one
    // upsert.
    controller->setActiveResourceId(" " + a + " ");
    ASSERT_EQ(upserted.count(), 1);
    EXPECT_TRUE(controller->findCard(a)->current);
    controller->setActiveResourceId(a);
    EXPECT_EQ(upserted.count(), 1) << "the same id again emits nothing";

    // The list holds the open model `a`, so the whole request is dropped: not even `b` is marked
    // and both cards stay.
    controller->requestRemoveRecentModels({b, a});
    tarsilon::test::spin(100);
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::MarkRecentRemovalPending), 0);
    EXPECT_EQ(controller->cards().size(), 2);

    // An empty id clears the current mark.
    controller->setActiveResourceId("");
    EXPECT_FALSE(controller->findCard(a)->current);
}

TEST(RecentModelsController, ThreeRemovalsWithOneFailing)
{
    RecentFixture f("recent-three");
    ASSERT_TRUE(f.index);
    const QString a = f.add("a.ply");
    const QString b = f.add("b.ply");
    const QString c = f.add("c.ply");
    auto controller = f.started();
    ASSERT_EQ(controller->cards().size(), 3);

    // Another process marks b pending behind the controller's back: its own mark then finds nothing.
    const auto cardB = *controller->findCard(b);
    QProcess other;
    // The probe marks `b` pending in the same database and prints "held" once it holds the mark;
    // reading that line keeps the test from racing ahead.
    other.start(QStringLiteral(INDEX_PROBE_PATH), {"hold-removal", f.index->databasePath(), cardB.resourceId, cardB.recentId});
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), "held");

    QSignalSpy removed(controller.get(), &Controller::recentModelsRemoved);
    QSignalSpy failed(controller.get(), &Controller::recentModelRemoveFailed);
    // Duplicates are folded: `{a, b, c, a}` leads to three mark requests.
    controller->requestRemoveRecentModels({a, b, c, a});
    controller->requestRemoveRecentModels({a}); // already being marked: no second request
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::MarkRecentRemovalPending), 3);
    ASSERT_EQ(removed.count(), 1);
    // The successful removals arrive as one batch, `a` and `c`, in request order, while `b` fails
    // alone.
    const auto cards = removed.first().first().value<QList<ResourceCenterCardViewModel>>();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].resourceId, a);
    EXPECT_EQ(cards[1].resourceId, c);
    EXPECT_EQ(failed.first().first().toString(), "Recent entry was not marked as pending removal.");
    ASSERT_TRUE(removed.count() == 1 && failed.count() == 1);
    // The list was reloaded and matches the index again.
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return f.listedIds(*controller).isEmpty(); }))
        << f.listedIds(*controller).join(',').toStdString();
    // Lets the probe release its hold and exit.
    other.write("done\n");
    other.waitForFinished(10000);
}

TEST(RecentModelsController, UndoRestoresAndShutdownFinalizesHiddenEntries)
{
    RecentFixture f("recent-undo");
    ASSERT_TRUE(f.index);
    const QString a = f.add("a.ply");
    const QString b = f.add("b.ply");
    auto controller = f.started();
    QSignalSpy removedOne(controller.get(), &Controller::recentModelRemoved);
    // Two separate requests give two single-removal signals.
    controller->requestRemoveRecentModels({a});
    controller->requestRemoveRecentModels({b});
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return removedOne.count() == 2; }));
    EXPECT_TRUE(controller->cards().isEmpty());

    const auto hiddenA = removedOne.at(0).first().value<ResourceCenterCardViewModel>();
    // Undo takes back the hidden card, and `a` reappears in the list.
    controller->restorePendingRemovals({hiddenA});
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return controller->findCard(a).has_value(); }));

    // b is still hidden for undo when the controller stops: it is deleted for good.
    controller->shutdown();
    // Waits for at least two finalize results in the log after shutdown.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        return f.log->countOfKind(ResourceIndex::FinalizeRecentRemoval) >= 2;
    }));
    ResourceIndex::OperationResult snapshot;
    // Reads the index directly: only the restored `a` is still a recent entry.
    ASSERT_TRUE(f.index->queryInitialRecentSnapshot(&snapshot));
    QStringList ids;
    for (const auto& entry : snapshot.recentResources)
        ids << entry.resourceId;
    EXPECT_EQ(ids, QStringList{a});
}

TEST(RecentModelsController, AReopenByAnotherProcessSupersedesThePendingRemoval)
{
    RecentFixture f("recent-reopen");
    ASSERT_TRUE(f.index);
    const QString a = f.add("a.ply");
    auto controller = f.started();
    QSignalSpy removedOne(controller.get(), &Controller::recentModelRemoved);
    QSignalSpy superseded(controller.get(), &Controller::recentModelRemovalSuperseded);
    controller->requestRemoveRecentModels({a});
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return removedOne.count() == 1; }));
    const QString oldRecentId = removedOne.first().first().value<ResourceCenterCardViewModel>().recentId;

    QProcess probe;
    // The probe reopens `a`'s file in another process and prints "ok", the resource id and its new
    // recent id.
    probe.start(QStringLiteral(RECENT_REOPEN_PROBE), {f.index->databasePath(), f.folder + "/a.ply"});
    ASSERT_TRUE(probe.waitForFinished(60000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(output.startsWith("ok " + a + " ")) << output.toStdString();
    // The third space-separated field is the new recent id.
    const QString newRecentId = output.section(' ', 2);
    ASSERT_NE(newRecentId, oldRecentId);

    // Picks up the other process's reopen, which replaces the pending removal.
    controller->refreshIfExternalChanged();
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return superseded.count() == 1; }));
    // The signal carries the resource id and the recent id whose removal was superseded.
    EXPECT_EQ(superseded.first(), (QList<QVariant>{a, oldRecentId}));
    ASSERT_TRUE(controller->findCard(a));
    EXPECT_EQ(controller->findCard(a)->recentId, newRecentId);

    // The superseded entry was finalized: undo and close do nothing now.
    EXPECT_TRUE(tarsilon::test::waitUntil(
        [&] { return f.log->countOfKind(ResourceIndex::FinalizeRecentRemoval) >= 1; }));
    // Undo with the old card finds nothing to restore, so no restore request reaches the index.
    controller->restorePendingRemovals({removedOne.first().first().value<ResourceCenterCardViewModel>()});
    tarsilon::test::spin(100);
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::RestorePendingRecentRemoval), 0);
}

TEST(RecentModelsController, DataSizesFollowThePendingCollection)
{
    RecentFixture f("recent-sizes");
    ASSERT_TRUE(f.index);
    const QString a = f.add("a.ply");
    auto controller = f.started();
    QSignalSpy sizes(controller.get(), &Controller::recentModelDataSizeChanged);
    // Starts request "open-1" for content version "size=1;mtime=1": the card turns to calculating
    // and one signal is emitted.
    controller->beginDataSizeCollection(a, "open-1", "size=1;mtime=1");
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(controller->findCard(a)->sizeState, SizeCalculating);

    DataSizeCollectionResult result;
    result.requestId = "open-1";
    result.resourceId = a;
    result.contentVersion = "older";
    result.state = DataSizeState::Ready;
    result.sizeBytes = 4096;
    // A result applies only when both its request id and content version match the request under
    // way.
    controller->applyDataSizeCollectionResult(result); // stale: another content version
    result.contentVersion = "size=1;mtime=1";
    result.requestId = "open-0";
    controller->applyDataSizeCollectionResult(result); // stale: another request
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(controller->findCard(a)->sizeState, SizeCalculating);

    result.requestId = "open-1";
    // Both match now, so the size becomes known and a second signal is emitted.
    controller->applyDataSizeCollectionResult(result);
    ASSERT_EQ(sizes.count(), 2);
    EXPECT_EQ(controller->findCard(a)->sizeState, SizeKnown);
    EXPECT_EQ(controller->findCard(a)->sizeBytes, 4096);
}

TEST(RecentModelsController, OpenAndShowRequests)
{
    RecentFixture f("recent-open");
    ASSERT_TRUE(f.index);
    const QString a = f.add("a.ply");
    // The index keeps its entry for "gone.ply" while the file itself is deleted.
    const QString gone = f.add("gone.ply");
    QFile::remove(f.folder + "/gone.ply");
    auto controller = f.started();
    QSignalSpy targets(controller.get(), &Controller::openTargetRequested);
    QSignalSpy missing(controller.get(), &Controller::recentModelOpenTargetMissing);

    // A new-window open of a home card carries the card's path and no recent identity.
    controller->handleCardAction(a, "open-in-new-window");
    ASSERT_EQ(targets.count(), 1);
    const auto target = targets.first().first().value<TarsilonResourceOpen::OpenTarget>();
    EXPECT_EQ(target.openMode, TarsilonResourceOpen::NewWindow);
    EXPECT_EQ(target.source, TarsilonResourceOpen::ResourceCenterHome);
    EXPECT_EQ(target.origin, 0);
    EXPECT_EQ(target.paths, QStringList{f.folder + "/a.ply"});
    EXPECT_FALSE(target.hasRecentIdentity());

    // Both open and show report a missing target for a deleted file; the signal's second value is
    // the open mode.
    controller->handleCardAction(gone, "open-current-window");
    controller->handleCardAction(gone, "show-local-target");
    ASSERT_EQ(missing.count(), 2);
    EXPECT_EQ(missing.at(0).at(1).value<TarsilonResourceOpen::OpenMode>(), TarsilonResourceOpen::CurrentWindow);
    // "more" opens nothing, so the target count stays 1.
    controller->handleCardAction(a, "more");
    EXPECT_EQ(targets.count(), 1);
}

// An entry opens the path it names: a name that is not text as its bytes, a name of a shape the index
// once made of such a name as itself, a file that is gone as missing. Only an entry that index wrote as
// text goes on to be refused as not text, when it may stand for a name beside it that is not text.
TEST(RecentModelsController, AnEntryOpensItsPathOrGoesOnToBeRefusedAsNotText)
{
    // Installed before the fixture so the folder path is encoded with it.
    tarsilon::os::FileNames::installCodec();
    RecentFixture f("recent-bytes");
    ASSERT_TRUE(f.index);
    const QByteArray folder = QFile::encodeName(f.folder);
    // Holds only under a UTF-8 locale codec; otherwise the test cannot build a name that is not
    // text.
    ASSERT_TRUE(tarsilon::os::FileNames::holdsKeptBytes(QFile::decodeName(folder + "/lat\xe9.ply")))
        << "the locale's codec is not UTF-8";
    // Writes the files the cases open, but not "/b\xef\xbf\xbd.ply", so that case's entry points
    // at a file that is gone beside "/b\xe9.ply", which exists.
    for (const char* name : {"/lat\xe9.ply", "/b\xe9.ply", "/d\xe9.ply", "/d\xef\xbf\xbd.ply"})
        ASSERT_TRUE(tarsilon::test::writeFile(QFile::decodeName(folder + name), "ply"));
    enum Outcome { Opens, GoesOnToBeRefused, Missing };
    const struct
    {
        const char* label;
        QByteArray name;
        bool oldTextRow;
        Outcome outcome;
    } cases[] = {
        {"a name that is not text", "/lat\xe9.ply", false, Opens},
        {"an old text row of it, the byte joined with the dot", "/lat\xf1\x8a\x90\xaeply", true, GoesOnToBeRefused},
        {"a name with U+FFFD beside one that is not text", "/d\xef\xbf\xbd.ply", false, Opens},
        {"such a name gone, beside one that is not text", "/b\xef\xbf\xbd.ply", false, Missing},
    };
    // Opens the same database file directly so a row can be rewritten to look as an older index
    // left it.
    indextest::RawDb raw(QDir(tarsilon::test::tempRoot()).filePath("recent-bytes/resource-index.db"));
    QStringList ids;
    for (const auto& c : cases) {
        ids << hometest::upsertLocal(f.index.get(), QFile::decodeName(folder + c.name)).delta.upserted.value(0).resourceId;
        // Stores the locator as text, as an old row would hold it.
        if (c.oldTextRow)
            raw.exec({"UPDATE resources SET logical_locator = CAST(logical_locator AS TEXT) WHERE resource_id = '"
                      + ids.last() + "'"});
    }
    auto controller = f.started();
    QSignalSpy targets(controller.get(), &Controller::openTargetRequested);
    QSignalSpy missing(controller.get(), &Controller::recentModelOpenTargetMissing);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        // Spies are cleared so each case counts only its own signals.
        targets.clear();
        missing.clear();
        controller->handleCardAction(ids.at(i), "open-current-window");
        // A missing file is reported by both the open and the show action, and no target is sent.
        if (c.outcome == Missing) {
            controller->handleCardAction(ids.at(i), "show-local-target");
            EXPECT_EQ(missing.count(), 2);
            EXPECT_EQ(targets.count(), 0);
            continue;
        }
        EXPECT_EQ(missing.count(), 0);
        ASSERT_EQ(targets.count(), 1);
        const auto target = targets.first().first().value<TarsilonResourceOpen::OpenTarget>();
        // Compared as bytes, so a name that is not text must come back with exactly its own bytes.
        EXPECT_EQ(QFile::encodeName(target.paths.value(0)), folder + c.name);
        // Only the old text row is flagged as a path that may be lost.
        EXPECT_EQ(target.pathMayBeLost, c.outcome == GoesOnToBeRefused);
    }
}

// "Open containing folder" of an entry whose folder's name is not text hands the desktop that folder's
// bytes, not the UTF-8 of the byte's stand-in (another folder, which anyone may make beside it).
TEST(RecentModelsController, OpenContainingFolderHandsOverTheBytesOfAFolderNameThatIsNotText)
{
    tarsilon::os::FileNames::installCodec();
    RecentFixture f("recent-folder-bytes");
    ASSERT_TRUE(f.index);
    QString file;
    // The folder's name holds a byte that is not text.
    const QString id = f.addBytes("dir\xe9/m.ply", &file);
    const QString folder = QFileInfo(file).absolutePath();
    ASSERT_TRUE(tarsilon::os::FileNames::holdsKeptBytes(folder)) << "the locale's codec is not UTF-8";
    auto controller = f.started();
    // Records what is handed to the desktop instead of opening it.
    tarsilon::test::StandInOpener opener(QStringLiteral("recent-folder-bytes"), 0);
    controller->handleCardAction(id, "show-local-target");
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !opener.opened().isEmpty(); }));
    EXPECT_EQ(opener.opened(), QStringList{tarsilon::test::StandInOpener::urlOf(folder)});
    EXPECT_TRUE(opener.opened().value(0).endsWith(QStringLiteral("/dir%E9"))) << opener.opened().value(0).toStdString();
}

} // namespace

TEST(RecentModelsController, ThumbnailLoadResultsApplyOnlyToTheirCardAndKey)
{
    using Service = ResourceCenterThumbnailCaptureService;
    ResourceCenterCardViewModel base;
    base.resourceId = QStringLiteral("r1");
    base.thumbnailKey = QStringLiteral("thumb-v1-new.jpg");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    struct Case {
        const char* label;
        QString resourceId;
        QString key;
        Service::LoadState state;
        bool imageMissing;
        bool applied;
        int thumbnailState;
        bool hasImage;
    };
    // A result applies only to the card with its resource id and key; a mismatch leaves the card
    // as `base` left it, which the expectations show as state 1, kind 0 and image missing.
    const QList<Case> cases{
        {"loaded", "r1", "thumb-v1-new.jpg", Service::Ready, false, true, 0, true},
        {"another resource", "r2", "thumb-v1-new.jpg", Service::Ready, false, false, 1, false},
        {"an older key", "r1", "thumb-v1-old.jpg", Service::Ready, false, false, 1, false},
        {"no thumbnail (1)", "r1", "thumb-v1-new.jpg", Service::Missing, true, true, 1, false},
        {"unreadable (2)", "r1", "thumb-v1-new.jpg", Service::Failed, true, true, 2, false},
    };
    for (const Case& c : cases) {
        ResourceCenterCardViewModel card = base;
        Service::LoadResult result;
        result.resourceId = c.resourceId;
        result.thumbnailKey = c.key;
        result.state = c.state;
        result.imageMissing = c.imageMissing;
        // Only a ready load has a file path.
        result.filePath = c.state == Service::Ready ? QStringLiteral("/cache/thumb.jpg") : QString();
        // Every result carries the image, yet only the applied ready case keeps it on the card.
        result.image = image;
        applyThumbnailLoadResult(&card, result);
        EXPECT_EQ(card.thumbnailState, c.thumbnailState) << c.label;
        EXPECT_EQ(!card.thumbnailImage.isNull(), c.hasImage) << c.label;
        EXPECT_EQ(card.thumbnailKind, c.applied ? 3 : 0) << c.label;
        EXPECT_EQ(card.thumbnailImageMissing, c.applied ? c.imageMissing : true) << c.label;
        // The style option: state 2 stays 2; 0 and 1 become 0.
        EXPECT_EQ(card.toPreviewCardStyleOption(nullptr).thumbnailState, c.thumbnailState == 2 ? 2 : 0) << c.label;
    }
    // A null card is passed on purpose and must not crash.
    applyThumbnailLoadResult(nullptr, Service::LoadResult()); // a null card is ignored
}
