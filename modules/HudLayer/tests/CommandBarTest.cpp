/*
 * Tests the command bar, whose controller reads render runtime state from the event bus and shows
 * its usable render modes in the overlay's display-mode box. When the user picks a mode, the
 * controller sends a setting change; it also asks for navigation-mode switches and shows
 * fullscreen state on a button. Before each test, the fixture answers the application-language
 * query from a member the test may reassign, then builds the controller over the overlay and
 * registers its routes. Events go in through sendAndSettle, and outgoing requests are read back
 * from the BusRecorder by count and argument.
 */
#include "HudTestSupport.h"

#include "CommandBarController.h"
#include "CommandBarOverlay.h"

#include <TestSupport.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>

#include <memory>

namespace {

// Builds a string-valued option with default text and translations keyed by names such as "zh" or
// "zh_CN".
TarsilonSettingOption option(const std::string& value, const std::string& text,
                             std::unordered_map<std::string, std::string> translations = {})
{
    TarsilonSettingOption o;
    o.value.kind = TarsilonSettingValueKind::String;
    o.value.stringValue = value;
    o.label.text = text;
    o.label.translations = std::move(translations);
    return o;
}

// Produces a state with a data context and a supported render-mode capability under "renderMode".
// The current value goes into the effective plugin settings only when non-empty, so an empty
// current means no value is set at all.
RenderControlRuntimeState stateWith(std::vector<TarsilonSettingOption> modes, const std::string& current = {})
{
    RenderControlRuntimeState s;
    s.hasDataContext = true;
    s.dataContext.renderModeCapability.supported = true;
    s.dataContext.renderModeCapability.settingKey = "renderMode";
    s.dataContext.renderModeCapability.modes = std::move(modes);
    if (!current.empty()) {
        TarsilonSettingValue v;
        v.stringValue = current;
        s.effectiveSettings.pluginSettings["renderMode"] = v;
    }
    return s;
}

// Returns the box's item texts in index order.
QStringList boxTexts(const CommandBarOverlay& overlay)
{
    QStringList texts;
    for (int i = 0; i < overlay.displayModeBox()->count(); ++i)
        texts << overlay.displayModeBox()->itemText(i);
    return texts;
}

// Renders an icon at 16 by 16 in one fixed pixel format, so two icons can be compared by their
// pixels.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

class CommandBarTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        // The lambda reads language each time it is called, so a test that reassigns language
        // before sending events changes what the controller sees.
        bus.answer(ZornaEventType::GetApplicationLanguage, [this](const QVariant&) { return QVariant(language); });
        controller = std::make_unique<CommandBarController>(overlay.get());
        // Routes are registered before any test event is sent, since the tests rely on the
        // controller receiving them.
        controller->registerRoutes();
    }

    QString language = QStringLiteral("en_US");
    BusRecorder bus;
    std::unique_ptr<CommandBarOverlay> overlay = std::make_unique<CommandBarOverlay>();
    // Declared after overlay, so it is destroyed first, while the overlay it was given still
    // exists.
    std::unique_ptr<CommandBarController> controller;
};

TEST_F(CommandBarTest, OptionLabelFallsBackFromRegionToLanguageToDefaultToValue)
{
    struct Case {
        const char* what;
        TarsilonLocalizedText label;
        const char* language;
        const char* expected;
    };
    // Traced through the cases: "zh-CN" finds the "zh_CN" key, so hyphen and underscore match;
    // surrounding spaces are trimmed; an empty region text falls through to "zh"; with no matching
    // key the default text is used; and with an empty default, the value "points" is returned. An
    // empty language skips the translations entirely.
    const Case cases[] = {
        {"exact region", {"Points", {{"zh_CN", "点"}, {"zh", "点云"}}}, "zh-CN", "点"},
        {"language only", {"Points", {{"zh", "点云"}}}, " zh-CN ", "点云"},
        {"empty region text", {"Points", {{"zh_CN", ""}, {"zh", "点云"}}}, "zh_CN", "点云"},
        {"default text", {"Points", {{"de", "Punkte"}}}, "zh-CN", "Points"},
        {"value", {"", {}}, "zh-CN", "points"},
        {"no language", {"Points", {{"zh", "点云"}}}, "", "Points"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandBarController::chooseOptionLabel(c.label, QString::fromUtf8(c.language),
                                                          QStringLiteral("points")),
                  QString::fromUtf8(c.expected))
            << c.what;
}

TEST_F(CommandBarTest, RuntimeStateBuildsTheBoxOrHidesIt)
{
    // The overlay is shown so that isVisible() on the box reflects whether the controller hid it.
    overlay->show();
    language = QStringLiteral("zh-CN");
    // Same kind of label as the others, but Int64-valued, so the controller drops it as a
    // non-string option.
    TarsilonSettingOption number = option("3", "Three");
    number.value.kind = TarsilonSettingValueKind::Int64;
    RenderControlRuntimeState unsupported = stateWith({option("a", "A"), option("b", "B")});
    unsupported.dataContext.renderModeCapability.supported = false;
    struct Case {
        const char* what;
        RenderControlRuntimeState state;
        QStringList texts;
        int current;
    };
    // The box fills and shows only with two or more usable options. In the first case, language is
    // zh-CN, so "splat" shows its "zh" text, while "points" has neither text nor translation and
    // shows its value. An unknown current selects index 0.
    const Case cases[] = {
        {"two options, current second",
         stateWith({option("splat", "Splats", {{"zh", "高斯"}}), option("points", "")}, "points"),
         {QStringLiteral("高斯"), QStringLiteral("points")}, 1},
        {"current unknown: first", stateWith({option("a", "A"), option("b", "B")}, "zzz"), {"A", "B"}, 0},
        {"one option", stateWith({option("a", "A")}), {}, -1},
        {"non-string option dropped", stateWith({option("a", "A"), number}), {"A"}, 0},
        {"empty value dropped", stateWith({option("a", "A"), option("", "Empty")}), {"A"}, 0},
        {"not supported", unsupported, {}, -1},
        {"no data context", RenderControlRuntimeState(), {}, -1},
    };
    for (const Case& c : cases) {
        // All cases run in sequence on one controller, so each state must replace the box contents
        // left by the one before.
        sendAndSettle(ZornaEventType::RenderRuntimeStateChanged, c.state);
        EXPECT_EQ(boxTexts(*overlay), c.texts) << c.what;
        EXPECT_EQ(overlay->displayModeBox()->isVisible(), c.texts.size() > 1) << c.what;
        // With one option or none the box is empty and hidden, so the current index is checked
        // only when it shows.
        if (c.texts.size() > 1)
            EXPECT_EQ(overlay->displayModeBox()->currentIndex(), c.current) << c.what;
    }
    // A state with no data context still counts as received.
    EXPECT_TRUE(controller->hasRuntimeState());
}

TEST_F(CommandBarTest, PickSendsOneReadAndOneApplyChangingOnlyThatSetting)
{
    RenderControlRuntimeState state = stateWith({option("splat", "Splats"), option("points", "Points")}, "splat");
    // Unrelated overrides, a field of view and the bool "lod" setting, must come back unchanged in
    // the apply request.
    state.userOverrides.fieldOfView = RenderControlOptionalDouble(75.0);
    TarsilonSettingValue other;
    other.kind = TarsilonSettingValueKind::Bool;
    other.boolValue = true;
    state.userOverrides.pluginSettings["lod"] = other;
    bus.answer(ZornaEventType::GetRenderRuntimeState, [&](const QVariant&) { return QVariant::fromValue(state); });
    bus.answer(ZornaEventType::ApplyRenderUserOverrides, [](const QVariant&) { return QVariant(); });
    bus.record(ZornaEventType::SetNavMode);
    QObject::connect(controller.get(), &CommandBarController::requestPluginRenderModeChange,
                     &applyPluginRenderModeSelection);
    QObject::connect(controller.get(), &CommandBarController::requestNavModeChange, &applyNavModeRequest);

    // A successful load makes the controller fetch the runtime state exactly once. The recorder is
    // then cleared so the counts below cover only the pick.
    sendAndSettle(ZornaEventType::DataLoadSucceeded, DataLoadResult());
    ASSERT_EQ(bus.count(ZornaEventType::GetRenderRuntimeState), 1);
    ASSERT_EQ(boxTexts(*overlay), (QStringList{"Splats", "Points"}));
    bus.sent.clear();

    overlay->displayModeBox()->setCurrentIndex(1);
    // Picking reuses the state already fetched: the Get count stays at 1.
    EXPECT_EQ(bus.count(ZornaEventType::GetRenderRuntimeState), 1);
    ASSERT_EQ(bus.count(ZornaEventType::ApplyRenderUserOverrides), 1);
    const auto sent = bus.argument(ZornaEventType::ApplyRenderUserOverrides).value<RenderControlUserOverrides>();
    RenderControlUserOverrides expected = state.userOverrides;
    TarsilonSettingValue points;
    points.stringValue = "points";
    expected.pluginSettings["renderMode"] = points;
    // The request equals the stored user overrides with only "renderMode" set to "points".
    EXPECT_TRUE(sent == expected);

    // Fly is requested, but the switch follows only what the canvas reports; mode 2 changes nothing.
    overlay->navModeControl()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    ASSERT_EQ(bus.count(ZornaEventType::SetNavMode), 1);
    EXPECT_EQ(bus.argument(ZornaEventType::SetNavMode).value<NavMode>(), NavMode::Fly);
    // The request alone leaves the controller's mode at 0 until the canvas reports the change.
    EXPECT_EQ(controller->navMode(), 0);
    sendAndSettle(ZornaEventType::NavModeChanged, NavMode::Fly);
    EXPECT_EQ(controller->navMode(), 1);
    sendAndSettle(ZornaEventType::NavModeChanged, NavMode(2));
    EXPECT_EQ(controller->navMode(), 1);
    // Neither the segmented control nor the outgoing requests react to mode 2: the index stays 1
    // and no second SetNavMode is sent.
    EXPECT_EQ(overlay->navModeControl()->currentIndex(), 1);
    EXPECT_EQ(bus.count(ZornaEventType::SetNavMode), 1);
}

TEST_F(CommandBarTest, FullscreenSwapsIconAndToolTipAndTheButtonAsksForIt)
{
    bus.record(ZornaEventType::ToggleFullscreen);
    UxPushButton* button = overlay->fullscreenButton();
    const QImage enter = iconImage(UxIcon::getFluentIcon(0xE740, 16, 16, 16));
    const QImage leave = iconImage(UxIcon::getFluentIcon(0xE73F, 16, 16, 16));
    // The two icons must differ, otherwise the swaps checked below would pass trivially.
    ASSERT_NE(enter, leave);
    EXPECT_EQ(iconImage(button->icon()), enter);
    EXPECT_EQ(button->toolTip(), "Press F11 to enter fullscreen.");
    // Entering fullscreen swaps in the other icon and the exit hint; leaving restores both.
    sendAndSettle(ZornaEventType::FullscreenStateChanged, true);
    EXPECT_EQ(iconImage(button->icon()), leave);
    EXPECT_EQ(button->toolTip(), "Press Esc or F11 to exit fullscreen.");
    sendAndSettle(ZornaEventType::FullscreenStateChanged, false);
    EXPECT_EQ(iconImage(button->icon()), enter);
    button->click();
    QCoreApplication::processEvents();
    // A click sends exactly one ToggleFullscreen request.
    EXPECT_EQ(bus.count(ZornaEventType::ToggleFullscreen), 1);
    // The navigation control's texts come from the overlay itself and need no event.
    EXPECT_EQ(overlay->navModeControl()->buttonToolTip(0), "Orbit around a target point to inspect the model.");
    EXPECT_EQ(overlay->navModeControl()->buttonText(1), "Fly");
}

} // namespace
