// The module's placement, late canvas and shutdown order with the real layout orchestrator.
#include "HudModuleStage.h"

#include "CanvasRightToolRegistry.h"
#include "CommandBarOverlay.h"
#include "FileNameOverlay.h"
#include "NavigationGuideOverlay.h"
#include "OverlayPresentationController.h"
#include "OverlayStyle.h"
#include "SpeedAdjustOverlay.h"
#include "ToolBarOverlay.h"

#include <TarsilonUiContribution.h>
#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>


using namespace TarsilonUiContribution;
using tarsilon::test::waitUntil;

namespace {

class HudLayerModuleTest : public HudTest
{
};

struct AnchorCase
{
    const char* name;
    std::function<QWidget*(const HudLayer&)> widget;
    ZornaLayoutHorizontal horizontal;
    ZornaLayoutVertical vertical;
    int offsetX;
    int offsetY;   // -1: set by the overlay's controller
    bool visible;
};

TEST_F(HudLayerModuleTest, PlacesTheFiveOverlaysOnTheCanvas)
{
    HudModuleStage stage;
    stage.sendCanvasReady();
    const HudLayer& m = *stage.module;
    const AnchorCase cases[] = {
        {"CommandBar", [](const HudLayer& h) { return h.commandBarContainer(); }, ZornaLayoutHorizontal::Center,
         ZornaLayoutVertical::Bottom, 0, 16, true},
        {"FileName", [](const HudLayer& h) { return h.fileNameOverlay(); }, ZornaLayoutHorizontal::Left,
         ZornaLayoutVertical::Top, 16, 16, false},
        {"NavigationGuide", [](const HudLayer& h) { return h.navigationGuideContainer(); }, ZornaLayoutHorizontal::Left,
         ZornaLayoutVertical::Top, 16, -1, false},
        {"SpeedAdjust", [](const HudLayer& h) { return h.speedAdjustOverlay(); }, ZornaLayoutHorizontal::Left,
         ZornaLayoutVertical::Bottom, 16, 16, false},
        {"ToolBar", [](const HudLayer& h) { return h.toolBarContainer(); }, ZornaLayoutHorizontal::Right,
         ZornaLayoutVertical::Center, 16, 0, true},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = c.widget(m);
        ASSERT_NE(widget, nullptr);
        ZornaLayoutAnchor anchor;
        ASSERT_TRUE(stage.controller->getOverlayAnchor(widget, anchor));
        EXPECT_EQ(anchor.horizontal, c.horizontal);
        EXPECT_EQ(anchor.vertical, c.vertical);
        EXPECT_EQ(anchor.offsetX, c.offsetX);
        if (c.offsetY >= 0)
            EXPECT_EQ(anchor.offsetY, c.offsetY);
        EXPECT_FALSE(anchor.draggable);
        ASSERT_EQ(anchor.relativeWidgets.size(), 1);
        EXPECT_EQ(anchor.relativeWidgets.first().data(), stage.canvas.data());
        EXPECT_EQ(widget->isVisible(), c.visible);
        if (c.visible)
            EXPECT_EQ(widget->window()->windowType(), Qt::Tool) << "a frameless tool window of its own";
    }
    // The visible ones where a user sees them.
    ASSERT_TRUE(waitUntil([&] { return m.commandBarContainer()->isVisible() && m.toolBarContainer()->isVisible(); }));
    const QSize canvas = stage.canvas->size();
    const QRect command = stage.onCanvas(m.commandBarContainer());
    EXPECT_NEAR(command.center().x(), canvas.width() / 2, 1) << ::testing::PrintToString(command);
    EXPECT_EQ(command.bottom() + 1, canvas.height() - 16) << ::testing::PrintToString(command);
    const QRect tools = stage.onCanvas(m.toolBarContainer());
    EXPECT_EQ(tools.right() + 1, canvas.width() - 16) << ::testing::PrintToString(tools);
    EXPECT_NEAR(tools.center().y(), canvas.height() / 2, 1) << ::testing::PrintToString(tools);
    // The speed readout, once shown, sits at the bottom-left corner.
    stage.module->speedAdjustOverlay()->label()->setText(QStringLiteral("Zoom sensitivity 5"));
    stage.module->speedAdjustOverlay()->adjustSize();
    stage.controller->setWidgetVisible(m.speedAdjustOverlay(), true);
    ASSERT_TRUE(waitUntil([&] { return m.speedAdjustOverlay()->isVisible(); }));
    const QRect speed = stage.onCanvas(m.speedAdjustOverlay());
    EXPECT_EQ(speed.left(), 16) << ::testing::PrintToString(speed);
    EXPECT_EQ(speed.bottom() + 1, canvas.height() - 16) << ::testing::PrintToString(speed);
}

TEST_F(HudLayerModuleTest, ANullOrEarlyCanvasPlacesNothingAndALaterOneEverything)
{
    HudModuleStage stage(false);
    // Null canvas, then a canvas before the main window exists.
    sendAndSettle(ZornaEventType::CanvasWidgetReady, static_cast<QWidget*>(nullptr));
    QWidget early;
    sendAndSettle(ZornaEventType::CanvasWidgetReady, &early);
    EXPECT_FALSE(stage.module->commandBarContainer()->isVisible());
    EXPECT_FALSE(stage.module->toolBarContainer()->isVisible());
    EXPECT_EQ(stage.module->presentationController()->focusRegions(), nullptr);

    stage.registerMainWindow();
    ZornaLayoutAnchor anchor;
    EXPECT_FALSE(stage.controller->getOverlayAnchor(stage.module->commandBarContainer(), anchor));
    stage.sendCanvasReady();
    for (QWidget* w : {static_cast<QWidget*>(stage.module->commandBarContainer()),
                       static_cast<QWidget*>(stage.module->toolBarContainer()),
                       static_cast<QWidget*>(stage.module->fileNameOverlay()),
                       static_cast<QWidget*>(stage.module->navigationGuideContainer()),
                       static_cast<QWidget*>(stage.module->speedAdjustOverlay())})
        EXPECT_TRUE(stage.controller->getOverlayAnchor(w, anchor)) << w->metaObject()->className();
    EXPECT_TRUE(waitUntil([&] { return stage.module->commandBarContainer()->isVisible(); }));
    ASSERT_NE(stage.module->presentationController()->focusRegions(), nullptr);
    EXPECT_EQ(stage.module->presentationController()->focusRegions()->regionIds(),
              QStringList({"canvas", "file-name", "navigation-guide", "tools", "commands"}));
}

TEST_F(HudLayerModuleTest, ShutdownHandsToolsBackBeforeTheBarDiesAndUnregistersTheButtonBeforeDeletingIt)
{
    BusRecorder host;
    bool buttonAliveAtUnregister = false;
    QPointer<QWidget> titleButton;
    host.answer(ZornaEventType::RegisterTitleBarRightItem, [&](const QVariant& p) {
        titleButton = p.toList().value(0).value<TitleBarRightItemRegistration>().widget;
        return QVariant::fromValue(OperationResult(HudLayer::NavigationGuideEntryId, Registered));
    });
    host.answer(ZornaEventType::UnregisterTitleBarRightItem, [&](const QVariant& p) {
        buttonAliveAtUnregister = !titleButton.isNull();
        return QVariant::fromValue(OperationResult(p.toList().value(0).toString(), Unregistered));
    });
    HudModuleStage stage;
    stage.sendCanvasReady();
    EXPECT_EQ(titleButton.data(), stage.module->navigationGuideButton());

    // A contributor's tool lives in the bar until shutdown.
    QWidget contributor;
    QPointer<UxPushButton> tool = new UxPushButton(QStringLiteral("Tool"), &contributor);
    const auto placed = ZornaEventManager::sendSyncEventValue<CanvasRightToolResult>(
        ZornaEventType::RegisterCanvasRightTool, CanvasRightToolRegistration{QStringLiteral("Test.Tool"), 300, tool});
    EXPECT_EQ(placed.status, Registered);
    EXPECT_TRUE(stage.module->toolBarOverlay()->isAncestorOf(tool));

    QPointer<ToolBarOverlay> bar = stage.module->toolBarOverlay();
    stage.module->preStop();
    EXPECT_EQ(host.count(ZornaEventType::UnregisterTitleBarRightItem), 1);
    EXPECT_TRUE(buttonAliveAtUnregister);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->registry()->count(), 0);
    EXPECT_EQ(tool->parentWidget(), &contributor) << "the tool went back to its owner while the bar lived";

    stage.module->stop();
    EXPECT_TRUE(bar.isNull());
    EXPECT_TRUE(titleButton.isNull());
    ASSERT_FALSE(tool.isNull()) << "the module never deletes a contributed tool";
    // The routes outlive the bar and answer "not handled".
    const auto late = ZornaEventManager::sendSyncEventValue<CanvasRightToolResult>(
        ZornaEventType::RegisterCanvasRightTool, CanvasRightToolRegistration{QStringLiteral("Test.Late"), 1, tool});
    EXPECT_EQ(late, CanvasRightToolResult(QStringLiteral("Test.Late"), NotHandled));
}

} // namespace
