/*
 * Tests the navigation guide panel, its controller and the glyph measure helpers against the real
 * appearance manager, settings file and layout orchestrator. NavigationGuideTest resets the size
 * preset before each test. The controller fixture builds a registered layout window with a canvas
 * page and a second page. It attaches the file-name chip and the guide container as overlays, then
 * wires a NavigationGuideController to the overlay, container, chip, toggle and window controller.
 * The glyph test uses no fixture because it only calls free functions of scale and device pixel
 * ratio.
 */
#include "HudTestSupport.h"

#include "FileNameOverlay.h"
#include "NavigationGuideController.h"
#include "NavigationGuideGlyphs.h"
#include "NavigationGuideOverlay.h"
#include "OverlayStyle.h"

#include <AppearanceSettingsManager.h>
#include <SettingsStore.h>
#include <TestSupport.h>
#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutPageBase.h>
#include <ZornaLayoutWindowBase.h>
#include <ZornaLayoutWindowController.h>

#include <QFile>
#include <QSaveFile>

#include <memory>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Returns the whole settings file as text, or an empty string when it cannot be opened, so the
// waits on its contents simply keep polling until the file holds the expected line.
QString readSettingsFile()
{
    QFile file(SettingsStore::configFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class NavigationGuideTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        // Every test starts from the Medium preset, so a preset saved by an earlier test cannot
        // decide what a later one sees.
        AppearanceSettingsManager::instance()->setNavigationGuideSizePreset(Medium);
    }
};

TEST_F(NavigationGuideTest, PresetsGiveWidthsTileHeightsAndFullGrids)
{
    NavigationGuideOverlay overlay;
    struct Case {
        int preset;
        int width;
        int tileHeight;
        QSize glyph;
    };
    // Each preset index maps to a panel width and a tile height, and the glyph keeps the tile
    // height. For example, preset 1 gives a 640-wide panel, 106-high tiles and 147 by 106 glyphs.
    const Case cases[] = {{0, 560, 92, {129, 92}}, {1, 640, 106, {147, 106}}, {2, 720, 119, {166, 119}}};
    for (const Case& c : cases) {
        overlay.setSizePreset(c.preset, false);   // hidden: applied at once
        EXPECT_EQ(overlay.width(), c.width) << c.preset;
        for (int mode = 0; mode < 2; ++mode) {
            // Both modes have ten cells, all at the tile height. Mode 0 has 8 shortcut tiles and
            // mode 1 has 9; the remaining cells are widgets that are not NavigationShortcutTile.
            const QList<QWidget*> cells = overlay.cells(mode);
            ASSERT_EQ(cells.size(), 10) << c.preset;
            int tiles = 0;
            for (QWidget* cell : cells) {
                EXPECT_EQ(cell->height(), c.tileHeight) << c.preset;
                if (auto* tile = qobject_cast<NavigationShortcutTile*>(cell)) {
                    ++tiles;
                    EXPECT_EQ(tile->glyphWidget()->size(), c.glyph) << c.preset;
                }
            }
            EXPECT_EQ(tiles, mode == 0 ? 8 : 9) << c.preset;
            // Both mode grids are checked against the one row count published by the overlay
            // class.
            EXPECT_EQ(overlay.grid(mode)->rowCount(), NavigationGuideOverlay::GridRows);
        }
    }
    // Only the AdvanceToPointer tile carries a hint button; the fly table's first row lists four keys.
    auto* advance = qobject_cast<NavigationShortcutTile*>(overlay.cells(0).at(3));
    // The cell at index 3 of mode 0 must really be a shortcut tile before its hint button can be
    // checked.
    ASSERT_NE(advance, nullptr);
    EXPECT_NE(advance->hintButton(), nullptr);
    EXPECT_EQ(qobject_cast<NavigationShortcutTile*>(overlay.cells(1).at(0))->inputLabels().size(), 4);
}

TEST_F(NavigationGuideTest, PresetPickedInThePanelIsSavedButAnOutsideChangeIsNotWrittenBack)
{
    NavigationGuideOverlay overlay;
    // Changing the segmented control is the in-panel path: it updates the overlay's preset, the
    // appearance manager and, in time, the settings file. The 30-second wait allows the file write
    // to land later than the call.
    overlay.sizeControl()->setCurrentIndex(2);
    EXPECT_EQ(overlay.sizePreset(), 2);
    EXPECT_EQ(AppearanceSettingsManager::instance()->getNavigationGuideSizePreset(), Large);
    ASSERT_TRUE(waitUntil([] { return readSettingsFile().contains(QLatin1String("NavigationGuideSize=Large")); }, 30000))
        << readSettingsFile().toStdString();

    // Another process writes Small: the panel follows and the file stays as that process wrote it.
    QString text = readSettingsFile();
    // Only the one value is replaced, so the later comparison against text proves that nothing was
    // written back over the outside edit.
    text.replace(QStringLiteral("NavigationGuideSize=Large"), QStringLiteral("NavigationGuideSize=Small"));
    {
        // QSaveFile writes to a temporary file and swaps it in on commit, so no reader sees a
        // half-written settings file.
        QSaveFile out(SettingsStore::configFilePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        ASSERT_TRUE(out.commit());
    }
    // The overlay follows the outside change on its own: Small is preset 0, and its 560 width
    // matches the first row of the preset table above.
    ASSERT_TRUE(waitUntil([&] { return overlay.sizePreset() == 0; }, 30000));
    EXPECT_EQ(overlay.width(), 560);
    // Waits 300 ms so that any write-back the outside change might cause has time to reach the
    // file before it is compared.
    spin(300);
    EXPECT_EQ(readSettingsFile(), text);
}

// Guide controller against a real layout window with the guide and the chip attached.
class NavigationGuideControllerTest : public NavigationGuideTest
{
protected:
    void SetUp() override
    {
        NavigationGuideTest::SetUp();
        // The fixture's own window sits at 100,100 and is 1000 by 700; TearDown deletes it once
        // the controller is gone.
        const LayoutWindow layout = registerLayoutWindow(QRect(100, 100, 1000, 700));
        window = layout.window;
        windowController = layout.controller;
        // A page factory named plain that builds bare pages, so both the canvas page and Other can
        // be added without any real content.
        windowController->registerPageFactory(QStringLiteral("plain"), [](const QString& id, const QStringList& roles) {
            return new ZornaLayoutPageBase(id, roles);
        });
        windowController->addPage(NavigationGuideController::CanvasPageId, QStringLiteral("plain"), {});
        windowController->addPage(QStringLiteral("Other"), QStringLiteral("plain"), {});
        // The canvas page is current at the start, which is the state in which the toggle is
        // enabled.
        windowController->setCurrentPage(NavigationGuideController::CanvasPageId);
        container->setContentWidget(overlay);
        // The chip is anchored at 16,16 and the guide at one overlay button height plus 32 down.
        // That vertical offset is what the controller later moves and what anchorY reads back.
        windowController->attachOverlay(QStringLiteral("FileName"), ZornaLayoutAlignment::TopLeft, 16, 16, chip);
        windowController->attachOverlay(QStringLiteral("NavigationGuide"), ZornaLayoutAlignment::TopLeft, 16,
                                        overlayButtonHeight() + 32, container);
        controller = std::make_unique<NavigationGuideController>(overlay);
        controller->setContainer(container);
        controller->setFileNameOverlay(chip);
        controller->setToggleButton(&toggle);
        controller->setWindowController(windowController);
        toggle.setCheckable(true);
    }
    void TearDown() override
    {
        // The controller is released first, so it no longer exists when the window and the
        // overlays attached to it are deleted.
        controller.reset();
        delete window;
        NavigationGuideTest::TearDown();
    }
    // Reads the offset the window controller actually holds for the guide container, so tests can
    // compare it with the controller's own figure.
    int anchorY() const
    {
        ZornaLayoutAnchor anchor;
        windowController->getOverlayAnchor(container, anchor);
        return anchor.offsetY;
    }

    ZornaLayoutWindowBase* window = nullptr;
    ZornaLayoutWindowController* windowController = nullptr;
    UxAcrylicContainer* container = new UxAcrylicContainer;
    NavigationGuideOverlay* overlay = new NavigationGuideOverlay;
    FileNameOverlay* chip = new FileNameOverlay;
    UxPushButton toggle;
    std::unique_ptr<NavigationGuideController> controller;
};

TEST_F(NavigationGuideControllerTest, AnchorFollowsInsetLoadedFileAndChipProgress)
{
    // h is the overlay button height that the chip share of the offset is measured in.
    const int h = overlayButtonHeight();
    DataLoadResult file;
    file.path = QStringLiteral("/data/scan.ply");
    struct Step {
        const char* what;
        std::function<void()> apply;
        int offsetY;
    };
    // The steps run in order, each from the state the previous one left. The base offset is 32,
    // and a title-bar inset of 40 makes it 72. A negative inset counts as none, and a loaded file
    // adds h. Chip progress p removes round(p*h), so 0.5 gives 32 + round(h/2). Progress of
    // another widget is ignored, and progress of 3.0 is clamped so the whole share goes.
    const Step steps[] = {
        {"nothing loaded", [] {}, 32},
        {"title-bar inset", [&] { controller->onTitleBarInsetChanged(40); }, 72},
        {"negative inset", [&] { controller->onTitleBarInsetChanged(-3); }, 32},
        {"file loaded", [&] { controller->onDataLoadSucceeded(file); }, 32 + h},
        {"chip half suppressed", [&] { controller->onPresentationProgress(chip, 0.5); }, 32 + int(std::round(0.5 * h))},
        {"progress of another widget", [&] { controller->onPresentationProgress(container, 1.0); },
         32 + int(std::round(0.5 * h))},
        {"chip gone, clamped", [&] { controller->onPresentationProgress(chip, 3.0); }, 32},
        {"empty load", [&] { controller->onDataLoadSucceeded(DataLoadResult()); }, 32},
    };
    for (const Step& s : steps) {
        s.apply();
        // The controller's figure and the anchor held by the window controller must agree after
        // every step.
        EXPECT_EQ(controller->anchorOffsetY(), s.offsetY) << s.what;
        EXPECT_EQ(anchorY(), s.offsetY) << s.what;
    }
}

TEST_F(NavigationGuideControllerTest, ToggleShowsOnTheCanvasPageOnlyAndLeavingClosesAndUnpins)
{
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Press F1 to show the navigation guide."));
    // Clicking the toggle shows the guide, sizes the container to the overlay's width and switches
    // the tooltip from show to hide wording.
    toggle.click();
    EXPECT_TRUE(controller->isGuideVisible());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_FALSE(container->isHidden());
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("Press F1 to hide the navigation guide."));
    EXPECT_EQ(container->width(), overlay->width());

    // Pinning with the overlay's own button reaches the controller, which the page change below
    // must then undo.
    overlay->pinButton()->click();
    EXPECT_TRUE(controller->isPinned());
    // The guide shows the tab of the canvas mode when opened; mode 2 is ignored.
    controller->onNavModeChanged(NavMode::Fly);
    EXPECT_EQ(overlay->selectedNavMode(), 1);
    controller->onNavModeChanged(NavMode(2));
    EXPECT_EQ(overlay->selectedNavMode(), 1);

    // Leaving the canvas page hides and unpins the guide in both the controller and the overlay,
    // and disables the toggle. While away, setGuideVisible(true) has no effect.
    windowController->setCurrentPage(QStringLiteral("Other"));
    EXPECT_FALSE(controller->isGuideVisible());
    EXPECT_FALSE(controller->isPinned());
    EXPECT_FALSE(overlay->isPinned());
    EXPECT_TRUE(container->isHidden());
    EXPECT_FALSE(toggle.isEnabled());
    controller->setGuideVisible(true);
    EXPECT_FALSE(controller->isGuideVisible());

    // Returning re-enables the toggle but does not reopen the guide.
    windowController->setCurrentPage(NavigationGuideController::CanvasPageId);
    EXPECT_TRUE(toggle.isEnabled());
    EXPECT_FALSE(controller->isGuideVisible());
}

TEST(NavigationGuideGlyphs, MouseMeasuresFollowTheScaleAndTheBodyWidthIsOdd)
{
    struct Case {
        double scale;
        double dpr;
        int bodyWidth;
        int bodyHeight;
        int wheelWidth;
        int wheelHeight;
    };
    // Expected mouse measures per scale and pixel ratio. At scale 80, raising the ratio from 1.0
    // to 1.5 turns a 41 by 51 body into 63 by 77; every listed body width is odd.
    const Case cases[] = {
        {80, 1.0, 41, 51, 7, 13},
        {70, 1.0, 37, 45, 5, 11},
        {90, 1.0, 47, 58, 7, 14},
        {80, 1.5, 63, 77, 9, 19},
    };
    for (const Case& c : cases) {
        const NavigationGuideMouseMetrics m = navigationGuideMouseMetrics(c.scale, c.dpr);
        EXPECT_EQ(m.bodyWidth, c.bodyWidth) << c.scale << " " << c.dpr;
        EXPECT_EQ(m.bodyHeight, c.bodyHeight) << c.scale << " " << c.dpr;
        EXPECT_EQ(m.wheelWidth, c.wheelWidth) << c.scale << " " << c.dpr;
        EXPECT_EQ(m.wheelHeight, c.wheelHeight) << c.scale << " " << c.dpr;
    }
    // Sweeps scale 70 to 90 in half steps at four pixel ratios, so the odd body width is checked
    // well beyond the listed cases.
    for (double scale = 70; scale <= 90; scale += 0.5)
        for (double dpr : {1.0, 1.25, 1.5, 2.0})
            EXPECT_EQ(navigationGuideMouseMetrics(scale, dpr).bodyWidth % 2, 1) << scale << " " << dpr;
    // In these cases the length helpers bottom out at 1: 0.2 gives an odd length of 1, -4 gives 1
    // and 2.5 gives 3.
    EXPECT_EQ(navigationGuideOddLength(0.2), 1);
    EXPECT_EQ(navigationGuideLength(-4), 1);
    EXPECT_EQ(navigationGuideLength(2.5), 3);
}

} // namespace
