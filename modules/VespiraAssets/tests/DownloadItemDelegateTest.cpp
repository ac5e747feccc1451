// The Download Center's row delegate on a real list view: geometry, width caches, buttons and their
// clicks, tool tips, painting (read back as pixels) and the busy animation.
#include "DownloadCenterItems.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterDownloadItemDelegate.h"
#include "VespiraDownloadFailurePolicy.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "VespiraRegions.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace ResourceCenterDownloadCenter;
using namespace ResourceCenterVespira;
using Item = ResourceCenterDownloadItem;
using tarsilon::test::artifactPath;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Builds an active row keyed "task:" plus id in the given status. Received bytes are that percent
// of a 100 MiB total (40 → 41943040 bytes); a negative percent gives zero bytes but stays in
// progressPercent.
Item activeItem(const QString& id, int status, int percent = 40)
{
    Item item;
    item.key = QStringLiteral("task:") + id;
    item.entryId = QStringLiteral("entry-") + id;
    item.fileName = QStringLiteral("Harbour scan %1.ply").arg(id);
    item.resultTypeId = QStringLiteral("3DGS");
    item.dataFormatName = QStringLiteral("PLY");
    item.orgName = QStringLiteral("Survey Co");
    item.siteName = QStringLiteral("North Pier");
    item.dataSetName = QStringLiteral("Harbour 2026");
    item.status = status;
    item.totalBytes = 100 * 1024 * 1024;
    item.receivedBytes = item.totalBytes * qMax(0, percent) / 100;
    item.progressPercent = percent;
    return item;
}

// Starts from a 100 % Downloaded active item, then swaps the key to "history:" plus id and adds
// folder, file path, completion time and a size equal to the total.
Item completedItem(const QString& id, const QString& availability = QStringLiteral("Available"))
{
    Item item = activeItem(id, Downloaded, 100);
    item.key = QStringLiteral("history:") + id;
    item.completed = true;
    item.availability = availability;
    item.directoryPath = QStringLiteral("/data/downloads/") + id;
    item.localPath = item.directoryPath + QStringLiteral("/scene.ply");
    item.completedAtUtc = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    item.sizeBytes = item.totalBytes;
    return item;
}

class DownloadRows : public ::testing::Test
{
protected:
    // The application is created once per suite, before any fixture builds widgets.
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override
    {
        // Every test starts in the light theme; TearDown resets it again because one test switches
        // to dark.
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        model = std::make_unique<QStandardItemModel>(0, 1);
        table = std::make_unique<DownloadItemTable>(model.get());
        view = std::make_unique<UxListView>();
        view->setModel(model.get());
        view->setMouseTracking(true);
        view->viewport()->setMouseTracking(true);
        view->setUniformItemSizes(true);
        // The delegate is parented to the view, so it is destroyed with the view; the raw pointer
        // is only used while the view lives.
        delegate = new ResourceCenterDownloadItemDelegate(view.get());
        view->setItemDelegate(delegate);
        view->resize(1280, 560);
    }
    void TearDown() override
    {
        // The view is destroyed first, while the model it shows still exists, then the table, then
        // the model.
        view.reset();
        table.reset();
        model.reset();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    }
    QModelIndex add(const Item& item)
    {
        // For an existing key this updates the same row, so the returned index points at the
        // updated row.
        table->upsertItem(item);
        return model->index(table->rowOf(item.key), 0);
    }
    // Defaults to the row's visual rect. A non-negative width gives a 100 px tall rect at the
    // origin, so layout can be computed for widths the view does not have.
    QStyleOptionViewItem optionFor(const QModelIndex& index, int width = -1) const
    {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.widget = view.get();
        option.rect = view->visualRect(index);
        if (width >= 0)
            option.rect = QRect(0, 0, width, 100);
        option.state |= QStyle::State_Enabled;
        return option;
    }
    // Centre of the row's button with `id`, in viewport coordinates.
    QPoint buttonCentre(const QModelIndex& index, const QString& id) const
    {
        const QStyleOptionViewItem option = optionFor(index);
        // A layout only holds an index into the row's action list; the action's data string is the
        // id compared here.
        const auto buttons = ResourceCenterDownloadItemDelegate::rowActions(index);
        for (const auto& layout : delegate->actionButtonLayouts(option, index))
            if (buttons.value(layout.buttonIndex).data.toString() == id)
                return layout.rect.center();
        // Non-fatal: the caller still gets a null point and carries on.
        ADD_FAILURE() << "no button " << id.toStdString();
        return {};
    }
    QImage grab()
    {
        // repaint paints synchronously so the grab shows the current state; RGB32 makes pixelColor
        // read plain opaque RGB.
        view->viewport()->repaint();
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<QStandardItemModel> model;
    std::unique_ptr<DownloadItemTable> table;
    std::unique_ptr<UxListView> view;
    ResourceCenterDownloadItemDelegate* delegate = nullptr;
};

TEST_F(DownloadRows, LayoutLinesColumnsAndTheNarrowSecondSolve)
{
    const QModelIndex active = add(activeItem(QStringLiteral("a"), Downloading));
    const QModelIndex done = add(completedItem(QStringLiteral("b")));

    const DownloadRowLayout wide = delegate->computeRowLayout(optionFor(active, 1600), active);
    // At width 1600 the content is inset 24 px left and right and 12 px top and bottom: 1600 − 48
    // = 1552 wide and 100 − 24 = 76 high.
    EXPECT_EQ(wide.content, QRect(24, 12, 1552, 76));
    EXPECT_EQ(wide.title.top(), 12);
    // The three 20 px lines sit 28 px apart, at tops 12, 40 and 68.
    EXPECT_EQ(wide.resultTypeLine.top(), 12 + 28);
    EXPECT_EQ(wide.dataFormatLine.top(), 12 + 56);
    for (const QRect& r : {wide.title, wide.resultTypeLine, wide.dataFormatLine})
        EXPECT_EQ(r.height(), 20);
    EXPECT_TRUE(wide.stateLine1.isNull()) << "an active row has a progress line instead";
    EXPECT_EQ(wide.percentText.width(), 48);
    // The 48 px percent text starts 12 px after the progress bar ends.
    EXPECT_EQ(wide.progressBar.right() + 1 + 12, wide.percentText.left());
    // Active rows grow their title and state columns, up to 480 each.
    EXPECT_EQ(wide.title.right() + 1 - 24, 480);
    EXPECT_EQ(wide.stateLine0.width(), 480);

    // Completed rows have no grow weight: a wide list leaves its extra width empty.
    const DownloadRowLayout completed = delegate->computeRowLayout(optionFor(done, 1600), done);
    // The completed title stays 320 px, and its actions end more than 100 px before the content's
    // right edge.
    EXPECT_EQ(completed.title.right() + 1 - 24, 320);
    EXPECT_LT(completed.actionsColumn.right(), completed.content.right() - 100);
    EXPECT_FALSE(completed.stateLine1.isNull());
    EXPECT_TRUE(completed.progressBar.isNull());

    // Too narrow for the minimums: solved again with 160, 144 and 176; the actions column keeps its width.
    const DownloadRowLayout narrow = delegate->computeRowLayout(optionFor(active, 700), active);
    // At 700 px: title 160, details 144, state 176. Details start at 24 + 160 + 24 = 208, and the
    // state line starts 12 px after the details end.
    EXPECT_EQ(narrow.title.right() + 1 - 24 + 0, 160);
    EXPECT_EQ(narrow.detailsColumn.width(), 144);
    EXPECT_EQ(narrow.stateLine0.width(), 176);
    EXPECT_EQ(narrow.actionsColumn.width(), wide.actionsColumn.width());
    EXPECT_EQ(narrow.detailsColumn.left(), 24 + 160 + 24);
    EXPECT_EQ(narrow.stateLine0.left(), narrow.detailsColumn.right() + 1 + 12);

    // The detail lines do not move when a value is empty.
    Item noOrg = activeItem(QStringLiteral("c"), Paused);
    noOrg.orgName.clear();
    const QModelIndex c = add(noOrg);
    const DownloadRowLayout other = delegate->computeRowLayout(optionFor(c, 1600), c);
    // The label lines of a row with an empty organisation match those of a full row.
    EXPECT_EQ(other.detailLabelLines, delegate->computeRowLayout(optionFor(active, 1600), active).detailLabelLines);
}

TEST_F(DownloadRows, WidthCachesMeasureAgainOnlyForLayoutRoles)
{
    Item item = activeItem(QStringLiteral("a"), Downloading);
    const QModelIndex index = add(item);
    delegate->computeRowLayout(optionFor(index, 1400), index);
    // measureCount counts text measurements; a second layout at the same width adds none.
    const int measured = delegate->measureCount();
    ASSERT_GT(measured, 0);
    delegate->computeRowLayout(optionFor(index, 1400), index);
    EXPECT_EQ(delegate->measureCount(), measured) << "cached";

    // Percent and busy are not layout roles, so changing them keeps the cached widths.
    model->setData(index, 77, PercentRole);
    model->setData(index, true, BusyRole);
    delegate->computeRowLayout(optionFor(index, 1400), index);
    EXPECT_EQ(delegate->measureCount(), measured) << "percent and busy leave the caches";

    // Organisation is a layout role; a new text forces fresh measurement.
    model->setData(index, QStringLiteral("A much longer organisation name than before"), OrganizationRole);
    delegate->computeRowLayout(optionFor(index, 1400), index);
    EXPECT_GT(delegate->measureCount(), measured);
}

// Flattens each button to id:text plus optional :destructive and :disabled markers, e.g.
// "stop:Delete...:destructive".
QStringList describe(const QList<UxDelegateIconButtonData>& buttons)
{
    QStringList out;
    for (const auto& b : buttons)
        out << QStringLiteral("%1:%2%3%4")
                   .arg(b.data.toString(), b.text, b.destructive ? QStringLiteral(":destructive") : QString(),
                        b.enabled ? QString() : QStringLiteral(":disabled"));
    return out;
}

TEST_F(DownloadRows, RowActionsPerState)
{
    struct Case
    {
        const char* label;
        Item item;
        QStringList expected;
    };
    Item failedDelete = completedItem(QStringLiteral("fd"));
    failedDelete.deleteFailed = true;
    Item missing = completedItem(QStringLiteral("m"), QStringLiteral("Missing"));
    missing.localPath.clear();
    Item open = completedItem(QStringLiteral("o"));
    Item failedTask = activeItem(QStringLiteral("f"), Failed);
    // Verifying offers no actions. A failed delete drops Open and relabels delete as Retry
    // Delete.... Missing data offers Download Again and a non-destructive Remove.
    const QList<Case> cases{
        {"downloading", activeItem(QStringLiteral("d"), Downloading), {"pause:Pause", "stop:Delete...:destructive"}},
        {"paused", activeItem(QStringLiteral("p"), Paused), {"resume:Resume", "stop:Delete...:destructive"}},
        {"failed", failedTask, {"retry:Retry", "stop:Delete...:destructive"}},
        {"verifying", activeItem(QStringLiteral("v"), Verifying), {}},
        {"completed", completedItem(QStringLiteral("c")),
         {"open:Open", "locate:Open Folder", "delete:Delete...:destructive"}},
        {"delete failed", failedDelete,
         {"locate:Open Folder", "delete:Retry Delete...:destructive"}},
        {"missing data", missing, {"retry:Download Again", "delete:Remove"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(ResourceCenterDownloadItemDelegate::rowActions(add(c.item))), c.expected) << c.label;

    // The open model's delete button is there but disabled.
    open.inUse = true;
    open.current = true;
    table->upsertItem(open);
    table->setUsage(open.key, true, true);
    table->upsertItem(open);
    const auto buttons = ResourceCenterDownloadItemDelegate::rowActions(model->index(table->rowOf(open.key), 0));
    // The open, current model keeps all three buttons, but the last one, delete, is disabled.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_FALSE(buttons.last().enabled);

    // Width labels keep a position's width whatever it shows.
    const auto active = ResourceCenterDownloadItemDelegate::rowActions(add(activeItem(QStringLiteral("w"), Paused)));
    // Each slot carries every label it may show, so a Paused row's first button reserves room for
    // Pause, Resume and Retry.
    EXPECT_EQ(active.first().widthLabels, (QStringList{"Pause", "Resume", "Retry"}));
    EXPECT_EQ(active.last().toolTip, QStringLiteral("Delete download task"));
    const auto done = ResourceCenterDownloadItemDelegate::rowActions(add(completedItem(QStringLiteral("x"))));
    EXPECT_EQ(done.first().widthLabels, (QStringList{"Open", "Retry", "Download Again"}));
}

TEST_F(DownloadRows, ToolTipsOfTheDeleteButtonAndElidedTexts)
{
    // Tool tips are asked of a shown view whose window is exposed.
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    struct Case
    {
        const char* label;
        bool inUse;
        bool current;
        const char* expected;
    };
    const Case cases[] = {
        {"open model", true, true, "This model is currently open. Open another model before deleting it."},
        {"being opened", true, false,
         "This data is being opened. Cancel the open request, or open another model after it finishes, before "
         "deleting this data."},
        {"neither", false, false, "Delete local data and record"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Item item = completedItem(QStringLiteral("t%1").arg(n++));
        table->upsertItem(item);
        // Usage is set on the table's row and then upserted again by add, which also returns the
        // index.
        table->setUsage(item.key, c.inUse, c.current);
        const QModelIndex index = add(item);
        UxToolTipContent content;
        // Asked at the delete button's centre; the returned key names the hovered part as
        // action:delete.
        ASSERT_TRUE(delegate->getItemToolTipContentAt(index, buttonCentre(index, QStringLiteral("delete")), {},
                                                      optionFor(index), &content))
            << c.label;
        EXPECT_EQ(content.text, QString::fromUtf8(c.expected)) << c.label;
        EXPECT_EQ(content.key, QStringLiteral("action:delete"));
    }

    Item longTitle = completedItem(QStringLiteral("long"));
    // 200 W characters overflow the title column, so the title is elided and its tool tip carries
    // the whole name.
    longTitle.fileName = QString(200, QLatin1Char('W')) + QStringLiteral("<end>.ply");
    const QModelIndex index = add(longTitle);
    const DownloadRowLayout layout = delegate->computeRowLayout(optionFor(index), index);
    UxToolTipContent content;
    ASSERT_TRUE(delegate->getItemToolTipContentAt(index, layout.title.center(), {}, optionFor(index), &content));
    EXPECT_EQ(content.key, QStringLiteral("identity:name"));
    // The name is HTML-escaped, so < and > arrive as entities.
    EXPECT_TRUE(content.text.endsWith(QStringLiteral("&lt;end&gt;.ply"))) << "escaped whole title";
    EXPECT_TRUE(content.wrap);

    // Row 0 holds t0, whose short title fits its column.
    const QModelIndex shortTitle = model->index(0, 0);
    const DownloadRowLayout shortLayout = delegate->computeRowLayout(optionFor(shortTitle), shortTitle);
    EXPECT_FALSE(delegate->getItemToolTipContentAt(shortTitle, shortLayout.title.center(), {},
                                                   optionFor(shortTitle), &content))
        << "a title that fits has no tool tip";
}

TEST_F(DownloadRows, ClicksReportEnabledButtonsOnly)
{
    Item task = activeItem(QStringLiteral("s"), Downloading);
    const QModelIndex taskIndex = add(task);
    Item open = completedItem(QStringLiteral("open"));
    table->upsertItem(open);
    table->setUsage(open.key, true, true);
    const QModelIndex openIndex = add(open);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QSignalSpy actions(delegate, &ResourceCenterDownloadItemDelegate::actionTriggered);

    // The cursor is moved over the button before clicking, so the delegate sees it there first.
    QTest::mouseMove(view->viewport(), buttonCentre(openIndex, QStringLiteral("delete")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, buttonCentre(openIndex, QStringLiteral("delete")));
    spin(50);
    // The spin lets the click's events run before counting.
    EXPECT_EQ(actions.count(), 0) << "a disabled delete emits nothing";

    QTest::mouseMove(view->viewport(), buttonCentre(taskIndex, QStringLiteral("stop")));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, buttonCentre(taskIndex, QStringLiteral("stop")));
    ASSERT_TRUE(waitUntil([&] { return actions.count() == 1; }, 2000));
    // The signal carries the row key and the button id.
    EXPECT_EQ(actions.first(), (QList<QVariant>{QStringLiteral("task:s"), QStringLiteral("stop")}));

    // Press on a button, release over another row: the press is cleared and nothing is reported.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, buttonCentre(taskIndex, QStringLiteral("pause")));
    // The press on pause ends with a release over another row's centre; nothing is emitted for it.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, view->visualRect(openIndex).center());
    spin(50);
    EXPECT_EQ(actions.count(), 1);
    // A later release back on pause does not complete the cleared press.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, buttonCentre(taskIndex, QStringLiteral("pause")));
    spin(50);
    EXPECT_EQ(actions.count(), 1) << "the cleared press does not activate later";
}

// The accent pixels of the bar on its line.
int filledWidth(const QImage& image, const QRect& bar, const QColor& accent)
{
    // Scans only the bar's middle row and counts pixels whose summed RGB distance to the accent is
    // under 60; a 25 % bar should count about a quarter of its width.
    const int y = bar.center().y();
    int filled = 0;
    for (int x = bar.left(); x <= bar.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 60)
            ++filled;
    }
    return filled;
}

// Returns at the first pixel whose summed channel distance is below tolerance; an empty area scans
// nothing and returns false.
bool containsColor(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) + qAbs(c.green() - color.green()) + qAbs(c.blue() - color.blue())
                < tolerance)
                return true;
        }
    return false;
}

TEST_F(DownloadRows, PaintedBarsDotTagAndScreenshotsInBothThemes)
{
    // Ten rows are added; the view is then sized 1280 × 1010 for each theme before the grab.
    view->resize(1280, 1160);
    Item downloading = activeItem(QStringLiteral("1"), Downloading, 25);
    downloading.displayedSpeedBytesPerSecond = 3 * 1024 * 1024;
    downloading.displayedRemainingSeconds = 95;
    Item paused = activeItem(QStringLiteral("2"), Paused, 75);
    Item failed = activeItem(QStringLiteral("3"), Failed, 60);
    failed.error.code = QStringLiteral("NETWORK_ERROR");
    failed.error.stage = QStringLiteral("download");
    Item verifying = activeItem(QStringLiteral("4"), Verifying, -1);
    Item extracting = completedItem(QStringLiteral("5"));
    extracting.preparing = true;
    extracting.materialization.phase = 3;
    extracting.materialization.totalBytesToExtract = 1000;
    extracting.materialization.extractedBytes = 500;
    Item done = completedItem(QStringLiteral("6"));
    Item current = completedItem(QStringLiteral("7"));
    Item unread = completedItem(QStringLiteral("8"));
    unread.unread = true;
    Item deleting = completedItem(QStringLiteral("9"));
    deleting.deleting = true;
    Item deleteFailed = completedItem(QStringLiteral("10"));
    deleteFailed.deleteFailed = true;
    const QList<Item> rows{downloading, paused, failed, verifying, extracting, done, current, unread, deleting,
                           deleteFailed};
    for (const Item& item : rows)
        add(item);
    // Usage is set after add, then the item is upserted again so the row shows the current model.
    table->setUsage(current.key, true, true);
    table->upsertItem(current);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        view->resize(1280, 1010);
        spin(20);
        const QImage image = grab();
        image.save(artifactPath(mode == UxTheme::Light ? QStringLiteral("download-rows-light.png")
                                                       : QStringLiteral("download-rows-dark.png")));
        // The accent is read again for each mode, so light and dark are each checked against their
        // own colour.
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(21);

        // Bars filled in proportion: 25 % and 75 %.
        const QModelIndex a = model->index(table->rowOf(downloading.key), 0);
        const QModelIndex b = model->index(table->rowOf(paused.key), 0);
        const QRect barA = delegate->computeRowLayout(optionFor(a), a).progressBar;
        const QRect barB = delegate->computeRowLayout(optionFor(b), b).progressBar;
        // The measured fill may differ from 25 % and 75 % of the width by up to 6 % of the bar
        // width.
        EXPECT_NEAR(filledWidth(image, barA, accent), barA.width() * 0.25, barA.width() * 0.06);
        EXPECT_NEAR(filledWidth(image, barB, accent), barB.width() * 0.75, barB.width() * 0.06);

        // The unread dot, in the dot colour, only on the unread row.
        const QModelIndex u = model->index(table->rowOf(unread.key), 0);
        const QModelIndex d = model->index(table->rowOf(done.key), 0);
        const QColor dot = UxTheme::getInstance()->getCurrentModeSystemColor(48);
        const QRect dotRect = delegate->computeRowLayout(optionFor(u), u).unreadDot;
        // The dot's centre pixel must match the dot colour exactly, and no pixel in the done row's
        // dot rect may come within 20 of it.
        EXPECT_EQ(image.pixelColor(dotRect.center()).name(), dot.name());
        EXPECT_FALSE(containsColor(image, delegate->computeRowLayout(optionFor(d), d).unreadDot, dot, 20));

        // The "Current" tag, in the accent fill.
        const QModelIndex c = model->index(table->rowOf(current.key), 0);
        const QRectF tag = delegate->computeRowLayout(optionFor(c), c).currentTag;
        ASSERT_GT(tag.width(), 0);
        // Inset 2 px on each side, so only the tag's inner fill is sampled.
        EXPECT_TRUE(containsColor(image, tag.toRect().adjusted(2, 2, -2, -2), accent, 20));
    }
}

TEST_F(DownloadRows, BusyAnimationRepaintsVisibleBusyBarsAndStopsWhenHidden)
{
    // Busy rows sit at the top and after ten paused rows; at 300 px high only the first one is
    // painted.
    add(activeItem(QStringLiteral("busy"), Verifying, -1));
    for (int i = 0; i < 10; ++i)
        add(activeItem(QStringLiteral("n%1").arg(i), Paused));
    add(activeItem(QStringLiteral("busy-far"), Verifying, -1));
    view->resize(1280, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->viewport()->repaint();
    EXPECT_TRUE(delegate->busyAnimationRunning());
    // Only the painted, visible busy bar is counted; the one further down is not.
    EXPECT_EQ(delegate->busyBarCount(), 1) << "only the painted (visible) busy bar";

    // A busy row turns determinate: the next tick drops it and stops.
    ASSERT_TRUE(waitUntil([&] { return delegate->busyBarCount() == 1; }, 2000));
    // Row 0 becomes determinate; the animation must stop on its own within 3000 ms and clear its
    // count.
    model->setData(model->index(0, 0), false, BusyRole);
    ASSERT_TRUE(waitUntil([&] { return !delegate->busyAnimationRunning(); }, 3000));
    EXPECT_EQ(delegate->busyBarCount(), 0);

    // Busy again plus a repaint restarts the animation; hiding the view must then stop it at once.
    model->setData(model->index(0, 0), true, BusyRole);
    view->viewport()->repaint();
    ASSERT_TRUE(delegate->busyAnimationRunning());
    view->hide();
    EXPECT_FALSE(delegate->busyAnimationRunning()) << "hiding the list stops it";
    EXPECT_EQ(delegate->busyBarCount(), 0);
}

} // namespace

namespace {

// Each case sets a few fields on a default item. Where several rules apply, the expected text is
// that of the earlier one: deleteFailed beats Missing, and a current model reports its status
// instead of Opening.
TEST(DownloadCenterStateTexts, FirstMatchingRuleWins)
{
    struct Case
    {
        const char* label;
        std::function<void(Item&)> set;
        const char* expected;
    };
    const QList<Case> cases{
        {"missing", [](Item& i) { i.completed = true; i.availability = "Missing"; }, "File Removed or Moved"},
        {"incomplete", [](Item& i) { i.completed = true; i.availability = "Incomplete"; }, "Local Data Incomplete"},
        {"corrupt", [](Item& i) { i.completed = true; i.availability = "Corrupt"; }, "Local Data Damaged"},
        {"cleanup", [](Item& i) { i.completed = true; i.availability = "CleanupPending"; },
         "Temporary File Cleanup Pending"},
        {"previous copy", [](Item& i) { i.completed = true; i.availability = "Available"; i.replacementCleanupPending = true; },
         "Previous Copy Cleanup Pending"},
        {"delete failed beats availability",
         [](Item& i) { i.completed = true; i.availability = "Missing"; i.deleteFailed = true; }, "Delete Failed"},
        {"deleting", [](Item& i) { i.completed = true; i.deleting = true; }, "Deleting"},
        {"opening", [](Item& i) { i.completed = true; i.inUse = true; }, "Opening"},
        {"current is not opening", [](Item& i) { i.completed = true; i.inUse = true; i.current = true; i.status = Downloaded; },
         "Downloaded"},
        {"preparing without a phase", [](Item& i) { i.completed = true; i.preparing = true; }, "Preparing Local Data"},
        {"open preparation failed", [](Item& i) { i.completed = true; i.openPreparationFailed = true; },
         "Open Preparation Failed"},
        {"idle", [](Item& i) { i.status = Idle; }, "Waiting"},
        {"resolving", [](Item& i) { i.status = Resolving; }, "Preparing"},
        {"committing", [](Item& i) { i.status = Committing; }, "Saving"},
        {"canceled", [](Item& i) { i.status = Canceled; }, "Canceled"},
        {"discarding", [](Item& i) { i.status = Discarding; }, "Deleting"},
        {"unknown status", [](Item& i) { i.status = 42; }, ""},
    };
    for (const Case& c : cases) {
        Item item;
        c.set(item);
        EXPECT_EQ(ResourceCenterDownloadCenterView::itemStateText(item), QString::fromUtf8(c.expected)) << c.label;
    }
    // A phase 3 extraction shows its progress text instead of the generic preparing text.
    Item extracting;
    extracting.completed = true;
    extracting.preparing = true;
    extracting.materialization.phase = 3;
    EXPECT_NE(ResourceCenterDownloadCenterView::itemStateText(extracting), QStringLiteral("Preparing Local Data"))
        << "a running extraction shows its progress text";
}

TEST(DownloadCenterStateTexts, OpenPreparationFailures)
{
    struct Case
    {
        const char* code;
        const char* message;
        const char* stage;
        const char* expected; // null: the download failure text of the error
    };
    // VESPIRA_REPAIR_CHANGED and an OTHER code at the extract stage defer to failureMessage. An
    // extract message is trimmed and appended after a colon; a blank one leaves the sentence bare.
    // Any other unlisted code gets the generic open text.
    const Case cases[] = {
        {"VESPIRA_REPAIR_CHANGED", "", "", nullptr},
        {"OTHER", "", "extract", nullptr},
        {"DOWNLOADED_FILE_MISSING", "", "", "Vespira local data is incomplete. Download it again."},
        {"VESPIRA_OPENABLE_FILE_NOT_FOUND", "", "", "No supported 3DGS file was found in the Vespira archive."},
        {"VESPIRA_EXTRACT_FAILED", "  bad header ", "", "Vespira local data could not be extracted: bad header"},
        {"VESPIRA_ARCHIVE_LIBRARY_MISSING", " ", "", "Vespira local data could not be extracted."},
        {"VESPIRA_OPEN_PATH_TOO_LONG", "", "",
         "Vespira local file path is too long. Choose a shorter download folder and download it again."},
        {"FILE_WRITE_FAILED", "", "", "Vespira local data could not be prepared for opening."},
        {"SOMETHING_ELSE", "", "", "Vespira local data could not be opened."},
    };
    for (const Case& c : cases) {
        Error error;
        error.code = QString::fromUtf8(c.code);
        error.message = QString::fromUtf8(c.message);
        error.stage = QString::fromUtf8(c.stage);
        const QString text = ResourceCenterDownloadCenterView::openPreparationFailureText(error);
        // A null expectation compares against failureMessage of the same error.
        EXPECT_EQ(text, c.expected ? QString::fromUtf8(c.expected) : failureMessage(error)) << c.code;
    }
}

} // namespace
