// The navigation settings bound to the orbit and fly manipulators and the feedback presenter.
#include "ScenePaneCanvas/ViewerCanvasController.h"

#include "ScenePaneCanvas/HexarCanvas.h"

#include <ScenePaneFeedback/NavigationFeedbackPresenter.h>
#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <UxWidgets/UxTheme.h>
#include <ViewControlSettingsManager.h>

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace navsettings {

// Maps a 0..100 slider setting exponentially to a factor of 0.2 x 25^(s/100), so 0 gives 0.2, 50
// gives 1.0 and 100 gives 5.0. NaN counts as 0, and values outside the range are clamped first.
// The result passes through float, so it holds exactly the single-precision value.
double sensitivityFactor(double setting)
{
    const double s = std::isnan(setting) ? 0.0 : std::clamp(setting, 0.0, 100.0);
    return double(float(0.2 * std::pow(25.0, s / 100.0)));
}

// Turns a 0..100 setting into a speed percentage of base^(p/100). With base 16, 0 gives 1, 50
// gives 4 and 100 gives 16. NaN counts as 0, a non-finite power falls back to 20, and the result
// is always clamped to 1..100.
double speedPercent(double setting, double base)
{
    const double p = std::isnan(setting) ? 0.0 : std::clamp(setting, 0.0, 100.0);
    double percent = std::pow(base, p / 100.0);
    if (!std::isfinite(percent))
        percent = 20.0;
    return std::clamp(percent, 1.0, 100.0);
}

// A non-finite setting becomes 2.0, and anything at or below zero is raised to 1e-9, so the stored
// speed is always positive. For example, -3 gives 1e-9.
double absoluteSpeed(double setting)
{
    return std::max(std::isfinite(setting) ? setting : 2.0, 1e-9);
}

} // namespace navsettings

namespace {

using VC = ViewControlSettingsManager;

// Warning logged by each of the three connect methods when the settings singleton is missing.
constexpr const char* kNoSettingsManager = "[ViewerCanvasController] ViewControlSettingsManager instance is null.";
// The theme colour the feedback icons are highlighted with.
constexpr int kFeedbackAccentSystemColor = 67;

// Copies the manipulator's record, lets `change` edit it and hands the whole record back.
template <typename Manipulator, typename Change>
void updateSettings(const std::shared_ptr<Manipulator>& manipulator, Change change)
{
    // With no manipulator, `change` is never called, so apply calls made before the canvas has
    // manipulators do nothing.
    if (!manipulator)
        return;
    // The whole record is read and written back, so every field that `change` leaves alone keeps
    // its current value. Each lambda below edits only its own field.
    auto settings = manipulator->settings();
    change(settings);
    manipulator->setSettings(settings);
}

} // namespace

// Pushes every stored setting through the same apply methods that the change signals use, so the
// initial state and later edits follow one path. Without the settings singleton nothing is
// applied.
void ViewerCanvasController::applyViewControlSettings()
{
    VC* vc = VC::instance();
    if (!vc)
        return;
    // The enabled state is applied first. The accent colour is then set only when both a canvas
    // and a presenter exist.
    applyNavigationFeedbackEnabled(vc->getNavigationFeedbackEnabled());
    if (canvas && canvas->navigationFeedbackPresenter()) {
        // The accent is read from the current theme mode at the moment this runs. Nothing in this
        // file re-applies it on a theme change.
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(kFeedbackAccentSystemColor);
        // QColor's F accessors give 0..1 components, which are narrowed to float for the
        // presenter.
        canvas->navigationFeedbackPresenter()->setAccentColor(float(accent.redF()), float(accent.greenF()),
                                                             float(accent.blueF()), float(accent.alphaF()));
    }
    applyOrbitYAxisInversion(vc->getOrbitYAxisInversion());
    applyOrbitPitchAngleLimit(vc->getOrbitPitchAngleLimit());
    applyOrbitRotationDistanceCompensation(vc->getOrbitRotationDistanceCompensationEnabled());
    applyOrbitZoomDistanceCompensation(vc->getOrbitZoomDistanceCompensationEnabled());
    applyWheelZoomDirection(vc->getWheelZoomDirection());
    applyZoomAnchor(vc->getZoomAnchor());
    applyRotateAnchor(vc->getRotateAnchor());
    applyOrbitRotationSensitivity(vc->getOrbitRotationSensitivity());
    applyOrbitZoomSensitivity(vc->getOrbitZoomSensitivity());
    applyOrbitDoubleClickFocusMode(vc->getOrbitDoubleClickFocusMode());

    // Fly-mode settings follow. Each apply method checks `canvas` itself, so a missing fly
    // manipulator only skips that part.
    applyFlyYAxisInversion(vc->getFlyYAxisInversion());
    applyFlyPitchAngleLimit(vc->getFlyPitchAngleLimit());
    applyFlyHeightLocked(vc->getFlyHeightLocked());
    applyFlyWheelSpeedDirection(vc->getFlyWheelSpeedDirection());
    applyFlyRotationSensitivity(vc->getFlyRotationSensitivity());
    applyAccelerationMultiplier(vc->getAccelerationMultiplier());
    // The mode method itself re-reads the percent and absolute speeds from the manager before the
    // next two calls set them again.
    applyKeyboardNavigationSpeedMode(vc->getKeyboardNavigationDefaultSpeedMode());
    applyKeyboardNavigationSpeedPercent(vc->getKeyboardNavigationDefaultSpeedPercent());
    applyKeyboardNavigationSpeedAbsolute(vc->getKeyboardNavigationDefaultSpeedAbsolute());
    applyWheelNavigationSpeedMode(vc->getWheelNavigationDefaultSpeedMode());
    applyWheelNavigationSpeedPercent(vc->getWheelNavigationDefaultSpeedPercent());
    applyWheelNavigationSpeedAbsolute(vc->getWheelNavigationDefaultSpeedAbsolute());
}

// Toggles the presenter only when its state differs. A frame is still requested whenever a
// presenter exists, even if nothing changed.
void ViewerCanvasController::applyNavigationFeedbackEnabled(bool enabled)
{
    NavigationFeedbackPresenter* presenter = canvas ? canvas->navigationFeedbackPresenter() : nullptr;
    if (!presenter)
        return;
    if (presenter->isEnabled() != enabled)
        presenter->setEnabled(enabled);
    requestCanvasFrame();
}

// Qt adds a new connection on every call, so each call here makes every handler run once more per
// change. `this` as context drops the connections when the controller is destroyed.
void ViewerCanvasController::connectViewControlSettingsManager()
{
    VC* vc = VC::instance();
    if (!vc) {
        qWarning().noquote() << kNoSettingsManager;
        return;
    }
    // The orbit and fly groups below each fetch the singleton again and warn on their own.
    connect(vc, &VC::navigationFeedbackEnabledChanged, this, &ViewerCanvasController::applyNavigationFeedbackEnabled);
    connectViewControlSettingsManagerForOrbitMode();
    connectViewControlSettingsManagerForFlyMode();
}

void ViewerCanvasController::connectViewControlSettingsManagerForOrbitMode()
{
    VC* vc = VC::instance();
    if (!vc) {
        qWarning().noquote() << kNoSettingsManager;
        return;
    }
    using C = ViewerCanvasController;
    connect(vc, &VC::orbitYAxisInversionChanged, this, &C::applyOrbitYAxisInversion);
    connect(vc, &VC::orbitPitchAngleLimitChanged, this, &C::applyOrbitPitchAngleLimit);
    connect(vc, &VC::orbitRotationDistanceCompensationEnabledChanged, this, &C::applyOrbitRotationDistanceCompensation);
    connect(vc, &VC::orbitZoomDistanceCompensationEnabledChanged, this, &C::applyOrbitZoomDistanceCompensation);
    // The lambdas pass the signal's enum or float argument to apply methods that take int or
    // double, converting it implicitly.
    connect(vc, &VC::wheelZoomDirectionChanged, this, [this](VC::Direction d) { applyWheelZoomDirection(d); });
    connect(vc, &VC::zoomAnchorChanged, this, [this](VC::Anchor a) { applyZoomAnchor(a); });
    connect(vc, &VC::rotateAnchorChanged, this, [this](VC::Anchor a) { applyRotateAnchor(a); });
    connect(vc, &VC::orbitRotationSensitivityChanged, this, [this](float v) { applyOrbitRotationSensitivity(v); });
    connect(vc, &VC::orbitZoomSensitivityChanged, this, [this](float v) { applyOrbitZoomSensitivity(v); });
    connect(vc, &VC::orbitDoubleClickFocusModeChanged, this,
            [this](VC::OrbitDoubleClickFocusMode m) { applyOrbitDoubleClickFocusMode(m); });
}

void ViewerCanvasController::connectViewControlSettingsManagerForFlyMode()
{
    VC* vc = VC::instance();
    if (!vc) {
        qWarning().noquote() << kNoSettingsManager;
        return;
    }
    using C = ViewerCanvasController;
    connect(vc, &VC::flyYAxisInversionChanged, this, &C::applyFlyYAxisInversion);
    connect(vc, &VC::flyPitchAngleLimitChanged, this, &C::applyFlyPitchAngleLimit);
    connect(vc, &VC::flyHeightLockedChanged, this, &C::applyFlyHeightLocked);
    // Same pattern as in orbit mode: enum and float signal arguments are converted for the apply
    // methods.
    connect(vc, &VC::flyWheelSpeedDirectionChanged, this, [this](VC::Direction d) { applyFlyWheelSpeedDirection(d); });
    connect(vc, &VC::flyRotationSensitivityChanged, this, [this](float v) { applyFlyRotationSensitivity(v); });
    connect(vc, &VC::accelerationMultiplierChanged, this, [this](float v) { applyAccelerationMultiplier(v); });
    connect(vc, &VC::keyboardNavigationDefaultSpeedModeChanged, this,
            [this](VC::NavigationSpeedMode m) { applyKeyboardNavigationSpeedMode(m); });
    // The integer percent from the signal is widened to double before the exponential mapping.
    connect(vc, &VC::keyboardNavigationDefaultSpeedPercentChanged, this,
            [this](int v) { applyKeyboardNavigationSpeedPercent(v); });
    connect(vc, &VC::keyboardNavigationDefaultSpeedAbsoluteChanged, this,
            [this](float v) { applyKeyboardNavigationSpeedAbsolute(v); });
    connect(vc, &VC::wheelNavigationDefaultSpeedModeChanged, this,
            [this](VC::NavigationSpeedMode m) { applyWheelNavigationSpeedMode(m); });
    connect(vc, &VC::wheelNavigationDefaultSpeedPercentChanged, this,
            [this](int v) { applyWheelNavigationSpeedPercent(v); });
    connect(vc, &VC::wheelNavigationDefaultSpeedAbsoluteChanged, this,
            [this](float v) { applyWheelNavigationSpeedAbsolute(v); });
}

// Orbit.

void ViewerCanvasController::applyOrbitYAxisInversion(bool value)
{
    // Inversion is a public field on the manipulator, not part of its settings record. A null
    // canvas or manipulator is skipped.
    if (const auto orbit = canvas ? canvas->orbitManipulator() : nullptr)
        orbit->yAxisInverted = value;
}

// Set through the manipulator's own setter rather than through updateSettings.
void ViewerCanvasController::applyOrbitPitchAngleLimit(bool value)
{
    if (const auto orbit = canvas ? canvas->orbitManipulator() : nullptr)
        orbit->setPitchLimitEnabled(value);
}

void ViewerCanvasController::applyOrbitRotationDistanceCompensation(bool value)
{
    if (canvas)
        updateSettings(canvas->orbitManipulator(), [&](AnchorOrbitSettings& s) { s.rotationDistanceCompensation = value; });
}

void ViewerCanvasController::applyOrbitZoomDistanceCompensation(bool value)
{
    // A fixed zoom step is the absence of distance compensation.
    if (canvas)
        updateSettings(canvas->orbitManipulator(), [&](AnchorOrbitSettings& s) { s.fixedZoomStep = !value; });
}

// Only Backward reverses the wheel, and any other direction value leaves zoom unreversed.
void ViewerCanvasController::applyWheelZoomDirection(int direction)
{
    if (canvas)
        updateSettings(canvas->orbitManipulator(),
                       [&](AnchorOrbitSettings& s) { s.wheelZoomReversed = direction == VC::Backward; });
}

// ViewportCenter is stored as 1, and every other anchor is stored as 0.
void ViewerCanvasController::applyZoomAnchor(int anchor)
{
    if (canvas)
        updateSettings(canvas->orbitManipulator(),
                       [&](AnchorOrbitSettings& s) { s.zoomAnchor = anchor == VC::ViewportCenter ? 1 : 0; });
}

void ViewerCanvasController::applyRotateAnchor(int anchor)
{
    if (canvas)
        updateSettings(canvas->orbitManipulator(),
                       [&](AnchorOrbitSettings& s) { s.rotateAnchor = anchor == VC::ViewportCenter ? 1 : 0; });
}

// A setting of 50 yields a sensitivity of 1.0. See sensitivityFactor for the full range.
void ViewerCanvasController::applyOrbitRotationSensitivity(double value)
{
    if (canvas)
        updateSettings(canvas->orbitManipulator(),
                       [&](AnchorOrbitSettings& s) { s.rotationSensitivity = navsettings::sensitivityFactor(value); });
}

void ViewerCanvasController::applyOrbitZoomSensitivity(double value)
{
    if (canvas)
        updateSettings(canvas->orbitManipulator(),
                       [&](AnchorOrbitSettings& s) { s.zoomSensitivity = navsettings::sensitivityFactor(value); });
}

// The mode is mapped before the canvas check. Any value other than ViewPlaneFocus or
// EqualDistanceFocus falls back to look-at focus.
void ViewerCanvasController::applyOrbitDoubleClickFocusMode(int mode)
{
    const int focus = mode == VC::ViewPlaneFocus ? AnchorOrbitSettings::kViewPlaneFocus
                      : mode == VC::EqualDistanceFocus ? AnchorOrbitSettings::kEqualDistanceFocus
                                                       : AnchorOrbitSettings::kLookAtFocus;
    if (canvas)
        updateSettings(canvas->orbitManipulator(), [&](AnchorOrbitSettings& s) { s.doubleClickFocusMode = focus; });
}

// Fly.

void ViewerCanvasController::applyFlyYAxisInversion(bool value)
{
    if (const auto fly = canvas ? canvas->flyManipulator() : nullptr)
        fly->yAxisInverted = value;
}

void ViewerCanvasController::applyFlyPitchAngleLimit(bool value)
{
    if (const auto fly = canvas ? canvas->flyManipulator() : nullptr)
        fly->setPitchLimitEnabled(value);
}

void ViewerCanvasController::applyFlyHeightLocked(bool value)
{
    if (canvas)
        updateSettings(canvas->flyManipulator(), [&](FlyNavigationSettings& s) { s.heightLocked = value; });
}

void ViewerCanvasController::applyFlyWheelSpeedDirection(int direction)
{
    // Forward becomes +1.0, and every other direction becomes -1.0.
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.wheelDirectionSign = direction == VC::Forward ? 1.0 : -1.0; });
}

void ViewerCanvasController::applyFlyRotationSensitivity(double value)
{
    if (canvas)
        updateSettings(canvas->flyManipulator(), [&](FlyNavigationSettings& s) {
            // sensitivityFactor yields 0.2..5.0, and the 0.01 floor is applied on top of that.
            s.rotationSpeedFactor = std::max(navsettings::sensitivityFactor(value), 0.01);
        });
}

void ViewerCanvasController::applyAccelerationMultiplier(double value)
{
    if (canvas)
        updateSettings(canvas->flyManipulator(), [&](FlyNavigationSettings& s) {
            // NaN or infinity becomes 1, and values below 1 are raised to 1. For example, 0.5
            // gives 1 and 3 gives 3.
            s.accelerationMultiplier = std::isfinite(value) ? std::max(value, 1.0) : 1.0;
        });
}

// Without the settings singleton, not even the mode is applied. Otherwise both the percent and
// absolute speeds are re-applied from the manager, so both fields match the stored values
// whichever mode is now active.
void ViewerCanvasController::applyKeyboardNavigationSpeedMode(int mode)
{
    VC* vc = VC::instance();
    if (!vc)
        return;
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.keyboardSpeedMode = mode == VC::Percent ? 0 : 1; });
    applyKeyboardNavigationSpeedPercent(vc->getKeyboardNavigationDefaultSpeedPercent());
    applyKeyboardNavigationSpeedAbsolute(vc->getKeyboardNavigationDefaultSpeedAbsolute());
}

void ViewerCanvasController::applyKeyboardNavigationSpeedPercent(double value)
{
    // Keyboard speed uses base 16: a setting of 0 gives 1%, 50 gives 4% and 100 gives 16%.
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.keyboardSpeedPercent = navsettings::speedPercent(value, 16.0); });
}

void ViewerCanvasController::applyKeyboardNavigationSpeedAbsolute(double value)
{
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.keyboardSpeedAbsolute = navsettings::absoluteSpeed(value); });
}

// This mirrors the keyboard mode: it sets the mode, then re-applies both wheel speeds from the
// manager.
void ViewerCanvasController::applyWheelNavigationSpeedMode(int mode)
{
    VC* vc = VC::instance();
    if (!vc)
        return;
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.wheelSpeedMode = mode == VC::Percent ? 0 : 1; });
    applyWheelNavigationSpeedPercent(vc->getWheelNavigationDefaultSpeedPercent());
    applyWheelNavigationSpeedAbsolute(vc->getWheelNavigationDefaultSpeedAbsolute());
}

void ViewerCanvasController::applyWheelNavigationSpeedPercent(double value)
{
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.wheelSpeedPercent = navsettings::speedPercent(value, 9.0); });
}

void ViewerCanvasController::applyWheelNavigationSpeedAbsolute(double value)
{
    if (canvas)
        updateSettings(canvas->flyManipulator(),
                       [&](FlyNavigationSettings& s) { s.wheelSpeedAbsolute = navsettings::absoluteSpeed(value); });
}
