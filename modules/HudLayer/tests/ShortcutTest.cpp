// F1, L and Ctrl + wheel over the stand-in canvas of the placed module, with real events through the
// application's filters; a probe on the canvas sees what passes.
#include "HudModuleStage.h"

#include "NavigationGuideController.h"
#include "NavigationShortcutController.h"
#include "SpeedAdjustOverlay.h"

#include <UxWidgets/UxLabel.h>
#include <ViewControlSettingsManager.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QWheelEvent>

using tarsilon::test::waitUntil;

namespace {

// Counts the key and wheel events that reach the watched object.
class InputProbe : public QObject
{
public:
    // Plain counters, so a test can zero them between cases.
    int keys = 0;
    int wheels = 0;
    // Returns false, so each counted event still goes on to the canvas; the probe only observes
    // what got past the filters.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            ++keys;
        if (event->type() == QEvent::Wheel)
            ++wheels;
        return false;
    }
};

class ShortcutTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        // Each test builds a fresh stage and announces the canvas as ready before any input is
        // sent.
        stage = std::make_unique<HudModuleStage>();
        stage->sendCanvasReady();
        // The stage window is made active and the canvas focused, because which widget has focus
        // decides whether a key or wheel is a shortcut, as the line-edit and slider cases show.
        QApplication::setActiveWindow(stage->window);
        stage->canvas->setFocus();
        stage->canvas->installEventFilter(&probe);
        // Zoom sensitivity starts at 50 in every test; the wheel test counts its steps from there.
        ViewControlSettingsManager::instance()->setOrbitZoomSensitivity(50.0f);
    }
    void TearDown() override
    {
        stage.reset();
        HudTest::TearDown();
    }

    NavigationGuideController* guide() const { return stage->module->navigationGuideController(); }

    // Sends synchronously through QApplication::sendEvent, so every filter has run by the time the
    // call returns and checks can follow at once.
    void key(QObject* receiver, QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             bool autoRepeat = false)
    {
        QKeyEvent event(type, code, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(receiver, &event);
    }
    void press(QObject* receiver, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(receiver, QEvent::KeyPress, code, modifiers);
        key(receiver, QEvent::KeyRelease, code, modifiers);
    }
    void ctrlWheel(QObject* receiver, int delta)
    {
        // A wheel event at 20,20 with only Ctrl held and a vertical angle delta, where 120 units
        // make one ordinary notch.
        QWheelEvent event(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(receiver, &event);
    }
    float sensitivity() const { return ViewControlSettingsManager::instance()->getOrbitZoomSensitivity(); }

    std::unique_ptr<HudModuleStage> stage;
    InputProbe probe;
};

TEST_F(ShortcutTest, HeldF1TogglesTheGuideOnceAndSwallowsRepeatsAndRelease)
{
    // F1 acts only where the guide is available, so this precondition is checked first.
    ASSERT_TRUE(guide()->isGuideAvailable());
    key(stage->canvas, QEvent::KeyPress, Qt::Key_F1);
    // Auto-repeat delivers release and press pairs flagged as repeats. These must neither toggle
    // the guide again nor reach the canvas.
    for (int i = 0; i < 3; ++i) {
        key(stage->canvas, QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier, true);
        key(stage->canvas, QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier, true);
    }
    EXPECT_TRUE(guide()->isGuideVisible());
    // While F1 is held the shortcut controller marks it as consumed. The final non-repeat release
    // clears the mark, and the probe saw none of the six repeats or the first press.
    EXPECT_TRUE(stage->module->shortcutController()->isKeyConsumed(Qt::Key_F1));
    key(stage->canvas, QEvent::KeyRelease, Qt::Key_F1);
    EXPECT_FALSE(stage->module->shortcutController()->isKeyConsumed(Qt::Key_F1));
    EXPECT_EQ(probe.keys, 0);
    // The container becomes visible later than the controller's flag changes, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return stage->module->navigationGuideContainer()->isVisible(); }));
    // A second press hides it again.
    press(stage->canvas, Qt::Key_F1);
    EXPECT_FALSE(guide()->isGuideVisible());
}

TEST_F(ShortcutTest, KeysThatAreNoShortcutHerePassUntouched)
{
    // The line edit is a child of the canvas, so it can take focus inside the same active window.
    auto* edit = new QLineEdit(stage->canvas);
    edit->show();
    // Each case arranges its context and then sends a press and release. Both must reach the
    // receiver unconsumed and leave the guide hidden.
    const struct
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> arrange;
        QObject* receiver;
    } cases[] = {
        {"Shift+F1", Qt::Key_F1, Qt::ShiftModifier, [] {}, stage->canvas},
        {"Ctrl+L", Qt::Key_L, Qt::ControlModifier, [] {}, stage->canvas},
        {"F1 in a line edit", Qt::Key_F1, Qt::NoModifier, [&] { edit->setFocus(); }, edit},
        {"F1 on the resource-centre page", Qt::Key_F1, Qt::NoModifier,
         [&] { stage->controller->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId); }, stage->canvas},
    };
    // A separate probe watches the line edit, because in that case the events are sent to the edit
    // rather than the canvas.
    InputProbe editProbe;
    edit->installEventFilter(&editProbe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run in order and the page switch comes last, so it cannot affect the earlier
        // cases.
        c.arrange();
        // The counters are reset per case, so the expected 2 is exactly one press and one release.
        probe.keys = editProbe.keys = 0;
        press(c.receiver, c.key, c.modifiers);
        EXPECT_FALSE(guide()->isGuideVisible());
        EXPECT_EQ(c.receiver == edit ? editProbe.keys : probe.keys, 2) << "press and release reach the widget";
        EXPECT_FALSE(stage->module->shortcutController()->isKeyConsumed(c.key));
    }
}

TEST_F(ShortcutTest, CtrlWheelGathersFineDeltasIntoStepsAndShowsTheReadout)
{
    // One fine step is consumed without a change; the second completes a notch.
    ctrlWheel(stage->canvas, 60);
    EXPECT_EQ(probe.wheels, 0);
    EXPECT_FLOAT_EQ(sensitivity(), 50.0f);
    EXPECT_FALSE(stage->module->speedAdjustOverlay()->isVisible());
    // 60 plus 60 make the 120 of one notch. That step raises sensitivity by 1, from 50 to 51, and
    // the readout shows the new value.
    ctrlWheel(stage->canvas, 60);
    EXPECT_FLOAT_EQ(sensitivity(), 51.0f);
    EXPECT_EQ(stage->module->speedAdjustOverlay()->label()->text(), QStringLiteral("Zoom sensitivity 51"));
    EXPECT_TRUE(waitUntil([&] { return stage->module->speedAdjustOverlay()->isVisible(); }));

    // A turn of direction or a pause starts a new gesture: leftovers do not carry over.
    qint64 now = 1000000;
    // An injected clock lets the test step past WheelGesturePauseMs without waiting in real time.
    stage->module->shortcutController()->setClock([&now] { return now; });
    // The 90 upward stays short of a notch and is dropped by the turn to -60. Only the second -60
    // then completes a notch (51 to 50). The next -60 is left pending, and after the pause the
    // following -60 starts afresh and again falls short.
    ctrlWheel(stage->canvas, 90);
    ctrlWheel(stage->canvas, -60);
    EXPECT_FLOAT_EQ(sensitivity(), 51.0f);
    ctrlWheel(stage->canvas, -60);
    EXPECT_FLOAT_EQ(sensitivity(), 50.0f);
    ctrlWheel(stage->canvas, -60);
    now += NavigationShortcutController::WheelGesturePauseMs + 1;
    ctrlWheel(stage->canvas, -60);
    EXPECT_FLOAT_EQ(sensitivity(), 50.0f);
    // Releasing Ctrl ends the gesture too.
    key(stage->canvas, QEvent::KeyRelease, Qt::Key_Control);
    ctrlWheel(stage->canvas, -60);
    EXPECT_FLOAT_EQ(sensitivity(), 50.0f);
    // A whole notch in fly mode adjusts the keyboard speed instead.
    sendAndSettle(ZornaEventType::NavModeChanged, NavMode::Fly);
    const int percent = ViewControlSettingsManager::instance()->getKeyboardNavigationDefaultSpeedPercent();
    // One 120-unit delta is a whole notch at once. In fly mode it changes the keyboard speed
    // percent and leaves zoom sensitivity at 50.
    ctrlWheel(stage->canvas, 120);
    EXPECT_FLOAT_EQ(sensitivity(), 50.0f);
    EXPECT_NE(ViewControlSettingsManager::instance()->getKeyboardNavigationDefaultSpeedPercent(), percent);
    EXPECT_TRUE(stage->module->speedAdjustOverlay()->label()->text().startsWith("Keyboard fine movement speed"));
    EXPECT_EQ(probe.wheels, 0) << "the camera never sees Ctrl + wheel";
}

TEST_F(ShortcutTest, CtrlWheelWithASliderFocusedPasses)
{
    // With a slider focused inside the canvas, Ctrl + wheel is not a shortcut: both events reach
    // the probe and sensitivity stays 50.
    auto* slider = new QSlider(Qt::Horizontal, stage->canvas);
    slider->show();
    slider->setFocus();
    // Guards the premise, since without the focus change the test would only repeat the canvas
    // case.
    ASSERT_EQ(QApplication::focusWidget(), slider);
    ctrlWheel(stage->canvas, 120);
    ctrlWheel(stage->canvas, 120);
    EXPECT_EQ(probe.wheels, 2);
    EXPECT_FLOAT_EQ(sensitivity(), 50.0f);
}

} // namespace
