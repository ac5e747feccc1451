// The resource card record: its actions, its style option and the pixmap cache behind it.
#include "ResourceCenterCardViewModel.h"
#include "../src/ResourceCenterCardPixmapCache.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(CardViewModel, DefaultsAndVariantRoundTrip)
{
    // Registration comes first, since the QVariant check expects the list type's registered name.
    registerResourceCenterCardMetaTypes();
    ResourceCenterCardViewModel card;
    // A fresh record marks its size and its progress as unknown with -1 and starts with the
    // thumbnail missing and a placeholder.
    EXPECT_EQ(card.sizeBytes, -1);
    EXPECT_EQ(card.sizeState, SizeNone);
    EXPECT_EQ(card.thumbnailState, 1);
    EXPECT_TRUE(card.thumbnailImageMissing && card.thumbnailPlaceholder);
    EXPECT_EQ(card.progressPercent, -1);
    EXPECT_FALSE(card.lastOpenedTime.isValid());
    card.name = "Scans > a.ply";
    const QVariant v = QVariant::fromValue(QList<ResourceCenterCardViewModel>{card});
    EXPECT_STREQ(v.typeName(), "QList<ResourceCenterCardViewModel>");
    EXPECT_EQ(v.value<QList<ResourceCenterCardViewModel>>().value(0).name, card.name);
}

TEST(CardViewModel, Actions)
{
    // A known id gets its text and icon, and the id is also kept as the action's data.
    const UxPreviewCardAction open = ResourceCenterCardViewModel::makeCardAction("open-current-window");
    EXPECT_EQ(open.text, "Open");
    EXPECT_FALSE(open.icon.isNull());
    EXPECT_EQ(open.data.toString(), "open-current-window");
    EXPECT_EQ(ResourceCenterCardViewModel::makeCardAction("delete-downloaded").text, "Delete download");
    EXPECT_EQ(ResourceCenterCardViewModel::makeCardAction("remove-from-recent").style, 1);

    // An unknown id still yields an action carrying that id, only without text or icon.
    const UxPreviewCardAction unknown = ResourceCenterCardViewModel::makeCardAction("fly-away");
    EXPECT_EQ(unknown.id, "fly-away");
    EXPECT_TRUE(unknown.text.isEmpty());
    EXPECT_TRUE(unknown.icon.isNull());

    // makeCardActions drops only the empty id and keeps the unknown one, while the style option
    // below leaves unknown ids out.
    const auto actions = ResourceCenterCardViewModel::makeCardActions({"more", "", "fly-away"});
    ASSERT_EQ(actions.size(), 2) << "an empty id gives nothing";
    EXPECT_EQ(actions[0].text, "More");
}

TEST(CardViewModel, StyleOptionTexts)
{
    struct Case
    {
        const char* label;
        int origin;
        QString overrideText;
        int statusMode;
        int availability;
        QString custom;
        const char* source;
        const char* status;
    };
    // Status follows the availability in mode 0, shows the custom text as given in mode 1 even
    // when blank, and stays empty in mode 2; a source override replaces the origin's label, and a
    // blank override gives an empty label rather than the origin's.
    const Case cases[] = {
        {"local available", 0, "", 0, 0, "x", "Local", ""},
        {"cloud missing", 1, "", 0, 1, "", "Vespira", "Missing"},
        {"copy needs download", 2, "", 0, 2, "", "Vespira Local", "Needs Download"},
        {"override", 3, "Team", 0, 5, "", "Team", "Unavailable"},
        {"blank override", 3, "  ", 0, 4, "", "", "Deleted"},
        {"custom text", 0, "", 1, 1, "Queued", "Local", "Queued"},
        {"blank custom text", 0, "", 1, 1, " ", "Local", " "},
        {"no status", 0, "", 2, 1, "Queued", "Local", ""},
    };
    for (const Case& c : cases) {
        ResourceCenterCardViewModel card;
        card.origin = c.origin;
        card.sourceTextOverride = c.overrideText;
        card.statusMode = c.statusMode;
        card.availability = c.availability;
        card.customStatusText = c.custom;
        const UxPreviewCardStyleOption option = card.toPreviewCardStyleOption(nullptr);
        EXPECT_EQ(option.sourceLabel, QString::fromUtf8(c.source)) << c.label;
        EXPECT_EQ(option.statusText, QString::fromUtf8(c.status)) << c.label;
    }
}

TEST(CardViewModel, StyleOptionStateActionsAndTags)
{
    ResourceCenterCardViewModel card;
    card.name = "Scans > a.ply";
    card.lastOpenedText = "Opened Just now";
    card.actionIds = QStringList{"open-current-window", "fly-away", "more"};
    card.current = true;
    card.cornerTags = {UxPreviewCardCornerTag{"Beta", 49, 9}};
    card.progressState = 3;

    // Each pair is a record thumbnail state and the state the option must carry: 0 and 1 give 0, 3
    // gives 1, 2 and 4 give 2.
    const int states[][2] = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 2}};
    for (const auto& s : states) {
        card.thumbnailState = s[0];
        EXPECT_EQ(card.toPreviewCardStyleOption(nullptr).thumbnailState, s[1]) << s[0];
    }
    const UxPreviewCardStyleOption option = card.toPreviewCardStyleOption(nullptr);
    EXPECT_EQ(option.title, card.name);
    EXPECT_EQ(option.dateLine, card.lastOpenedText);
    // Of the three ids, the unknown one is dropped, leaving the open action and "more".
    ASSERT_EQ(option.actions.size(), 2);
    EXPECT_EQ(option.actions[1].id, "more");
    // A current card gets a "Current" tag placed ahead of its own tags.
    ASSERT_EQ(option.cornerTags.size(), 2);
    EXPECT_EQ(option.cornerTags[0], (UxPreviewCardCornerTag{"Current", 21, 9}));
    EXPECT_EQ(option.cornerTags[1].text, "Beta");
    EXPECT_FALSE(option.actionsEnabled) << "a busy card";
    // With no thumbnail image there is nothing to convert, so the pixmap stays null.
    EXPECT_TRUE(option.pixmap.isNull());
}

TEST(CardViewModel, CardsSharingAnImageConvertItOnce)
{
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ResourceCenterCardViewModel a, b;
    a.thumbnailImage = image;
    b.thumbnailImage = image;
    const UxPreviewCardStyleOption first = a.toPreviewCardStyleOption(nullptr);
    const UxPreviewCardStyleOption second = b.toPreviewCardStyleOption(nullptr);
    // The option's image key is the image's own cacheKey; equal keys let the second card reuse the
    // pixmap made for the first.
    EXPECT_EQ(first.imageKey, image.cacheKey());
    ASSERT_FALSE(first.pixmap.isNull());
    EXPECT_EQ(first.pixmap.cacheKey(), second.pixmap.cacheKey()) << "the second card got the cached pixmap";

    // Off the GUI thread the cache is not touched and the answer is null.
    const QPixmap fromWorker = QtConcurrent::run([&] { return ResourceCenterCardViewModel::pixmapForImage(image); });
    EXPECT_TRUE(fromWorker.isNull());
}

TEST(CardPixmapCache, EvictsLeastRecentlyUsedWithinItsCapacity)
{
    auto imageOf = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return image;
    };
    // 32x32 at 32 bits = 4 KiB each; capacity for two.
    ResourceCenterCardPixmapCache cache(9);
    const QImage a = imageOf(32), b = imageOf(32), c = imageOf(32);
    cache.pixmapFor(a);
    cache.pixmapFor(b);
    cache.pixmapFor(a); // a becomes the most recent
    cache.pixmapFor(c); // evicts b
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(cache.totalCost(), 8);
    // Three conversions, one each for a, b and c; the repeated request for a was served from the
    // cache.
    EXPECT_EQ(cache.conversions(), 3);
    cache.pixmapFor(a);
    EXPECT_EQ(cache.conversions(), 3) << "a stayed";
    cache.pixmapFor(b);
    // Asking for b converts again and evicts c, now the least recent because a was just used.
    EXPECT_EQ(cache.conversions(), 4) << "b was evicted";

    // A pixmap larger than the whole cache is answered but not kept.
    EXPECT_FALSE(cache.pixmapFor(imageOf(64)).isNull());
    EXPECT_EQ(cache.count(), 2);
    // Even a 1 × 1 pixmap of 4 bytes costs 1, never 0.
    EXPECT_EQ(ResourceCenterCardPixmapCache::costOf(QPixmap::fromImage(imageOf(1))), 1);
    // A null image yields a null pixmap.
    EXPECT_TRUE(cache.pixmapFor(QImage()).isNull());
}

} // namespace
