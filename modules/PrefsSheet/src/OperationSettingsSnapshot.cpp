/*
 * Moves the navigation settings between the settings manager and the page's snapshot value, and
 * judges equality at the precision of the page's controls rather than of the stored floats. read()
 * copies each manager getter into a snapshot. equal() and merge() compare fields by the integer
 * control position they would show. write() reads the store again and calls a setter only for
 * fields whose position differs. merge() lets an outside change flow into fields the user has not
 * touched and keeps edited ones. The anonymous-namespace helpers bundle each speed block's five
 * fields, so both blocks share one comparison.
 */
#include "OperationSettingsSnapshot.h"

#include <cmath>

namespace operationsettings {

namespace {

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; the long result is
// narrowed to int.
int roundAway(double value)
{
    return static_cast<int>(std::lround(value));
}

// Two range bounds match when they round to the same tenth: 0.54 and 0.46 both give 5.
bool sameRange(float a, float b)
{
    return rangeTenths(a) == rangeTenths(b);
}

// The controls of one speed block show `a` and `b` alike; the absolute speeds over the range of `b`.
struct SpeedView
{
    ViewControlSettingsManager::NavigationSpeedMode mode;
    qint32 percent;
    float min;
    float max;
    float absolute;
};

// Checks both bounds at one decimal; the absolute speed is compared on its own in absoluteAlike.
bool rangeAlike(const SpeedView& a, const SpeedView& b)
{
    return sameRange(a.min, b.min) && sameRange(a.max, b.max);
}

// Places both absolute speeds on b's range, so swapping the arguments can change the answer. With
// b's range 0.5..10, an absolute speed of 2.0 gives round(1.5 / 9.5 * 1000) = round(157.89) = 158.
bool absoluteAlike(const SpeedView& a, const SpeedView& b)
{
    return absolutePosition(a.absolute, b.min, b.max) == absolutePosition(b.absolute, b.min, b.max);
}

// Copies the block's five fields in SpeedView's member order, which the braced initializer depends
// on.
SpeedView keyboardOf(const OperationSettingsSnapshot& s)
{
    return {s.keyboardSpeedMode, s.keyboardSpeedPercent, s.keyboardSpeedMin, s.keyboardSpeedMax,
            s.keyboardSpeedAbsolute};
}

SpeedView wheelOf(const OperationSettingsSnapshot& s)
{
    return {s.wheelSpeedMode, s.wheelSpeedPercent, s.wheelSpeedMin, s.wheelSpeedMax, s.wheelSpeedAbsolute};
}

// Mode and percent must match exactly, the range by tenths, and the absolute speed by slider
// position on b's range; all four are compared whatever the mode.
bool speedAlike(const SpeedView& a, const SpeedView& b)
{
    return a.mode == b.mode && a.percent == b.percent && rangeAlike(a, b) && absoluteAlike(a, b);
}

} // namespace

// Sensitivities compare at whole steps: 37.4 gives 37, 37.5 gives 38.
int sensitivityPosition(float value)
{
    return roundAway(value);
}

// The value in tenths: 2.16 gives 21.6, which rounds to 22.
int accelerationPosition(float value)
{
    return roundAway(static_cast<double>(value) * 10.0);
}

int rangeTenths(float value)
{
    return roundAway(static_cast<double>(value) * 10.0);
}

int absolutePosition(float absolute, float min, float max)
{
    // The negated test also catches NaN bounds as well as empty or inverted ranges, all of which
    // give 0.
    if (!(max > min))
        return 0;
    double t = (static_cast<double>(absolute) - min) / (static_cast<double>(max) - min);
    // Clamps to [0, 1], so an absolute speed outside the range lands at an end: on 0.5..10, 12
    // gives 1000 and 0.2 gives 0.
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return roundAway(t * 1000.0);
}

float absoluteFromPosition(int position, float min, float max)
{
    // The inverse of absolutePosition, with no rounding and no clamping: position 158 on 0.5..10
    // gives 0.5 + 158 * 9.5 / 1000 = 2.001. A position outside 0..1000 gives a value outside the
    // range.
    return min + static_cast<float>(position) * (max - min) / 1000.0f;
}

OperationSettingsSnapshot read()
{
    const ViewControlSettingsManager* m = ViewControlSettingsManager::instance();
    OperationSettingsSnapshot s;
    s.navigationFeedbackEnabled = m->getNavigationFeedbackEnabled();
    s.orbitYAxisInversion = m->getOrbitYAxisInversion();
    s.orbitPitchAngleLimit = m->getOrbitPitchAngleLimit();
    s.orbitRotationDistanceCompensationEnabled = m->getOrbitRotationDistanceCompensationEnabled();
    s.orbitZoomDistanceCompensationEnabled = m->getOrbitZoomDistanceCompensationEnabled();
    s.orbitZoomLimitReminderEnabled = m->getOrbitZoomLimitReminderEnabled();
    s.wheelZoomDirection = m->getWheelZoomDirection();
    s.zoomAnchor = m->getZoomAnchor();
    s.rotateAnchor = m->getRotateAnchor();
    s.orbitDoubleClickFocusMode = m->getOrbitDoubleClickFocusMode();
    s.orbitRotationSensitivity = m->getOrbitRotationSensitivity();
    s.orbitZoomSensitivity = m->getOrbitZoomSensitivity();
    s.flyYAxisInversion = m->getFlyYAxisInversion();
    s.flyPitchAngleLimit = m->getFlyPitchAngleLimit();
    s.flyHeightLocked = m->getFlyHeightLocked();
    s.flyWheelSpeedDirection = m->getFlyWheelSpeedDirection();
    s.flyRotationSensitivity = m->getFlyRotationSensitivity();
    s.accelerationMultiplier = m->getAccelerationMultiplier();
    s.keyboardSpeedMode = m->getKeyboardNavigationDefaultSpeedMode();
    s.keyboardSpeedPercent = m->getKeyboardNavigationDefaultSpeedPercent();
    s.keyboardSpeedMin = m->getKeyboardNavigationDefaultSpeedMin();
    s.keyboardSpeedMax = m->getKeyboardNavigationDefaultSpeedMax();
    s.keyboardSpeedAbsolute = m->getKeyboardNavigationDefaultSpeedAbsolute();
    s.wheelSpeedMode = m->getWheelNavigationDefaultSpeedMode();
    s.wheelSpeedPercent = m->getWheelNavigationDefaultSpeedPercent();
    s.wheelSpeedMin = m->getWheelNavigationDefaultSpeedMin();
    s.wheelSpeedMax = m->getWheelNavigationDefaultSpeedMax();
    s.wheelSpeedAbsolute = m->getWheelNavigationDefaultSpeedAbsolute();
    return s;
}

bool equal(const OperationSettingsSnapshot& a, const OperationSettingsSnapshot& b)
{
    // Bools, enumerations and percents compare exactly. The floats go through the same position
    // functions the controls use, so a stored 37.4 and a draft 37 count as equal.
    return a.navigationFeedbackEnabled == b.navigationFeedbackEnabled && a.orbitYAxisInversion == b.orbitYAxisInversion
        && a.orbitPitchAngleLimit == b.orbitPitchAngleLimit
        && a.orbitRotationDistanceCompensationEnabled == b.orbitRotationDistanceCompensationEnabled
        && a.orbitZoomDistanceCompensationEnabled == b.orbitZoomDistanceCompensationEnabled
        && a.orbitZoomLimitReminderEnabled == b.orbitZoomLimitReminderEnabled
        && a.wheelZoomDirection == b.wheelZoomDirection && a.zoomAnchor == b.zoomAnchor
        && a.rotateAnchor == b.rotateAnchor && a.orbitDoubleClickFocusMode == b.orbitDoubleClickFocusMode
        && sensitivityPosition(a.orbitRotationSensitivity) == sensitivityPosition(b.orbitRotationSensitivity)
        && sensitivityPosition(a.orbitZoomSensitivity) == sensitivityPosition(b.orbitZoomSensitivity)
        && a.flyYAxisInversion == b.flyYAxisInversion && a.flyPitchAngleLimit == b.flyPitchAngleLimit
        && a.flyHeightLocked == b.flyHeightLocked && a.flyWheelSpeedDirection == b.flyWheelSpeedDirection
        && sensitivityPosition(a.flyRotationSensitivity) == sensitivityPosition(b.flyRotationSensitivity)
        && accelerationPosition(a.accelerationMultiplier) == accelerationPosition(b.accelerationMultiplier)
        && speedAlike(keyboardOf(a), keyboardOf(b)) && speedAlike(wheelOf(a), wheelOf(b));
}

OperationSettingsSnapshot merge(const OperationSettingsSnapshot& baseline, const OperationSettingsSnapshot& draft,
                                const OperationSettingsSnapshot& fresh)
{
    // All 28 fields are reassigned below; copying the draft only initializes m.
    OperationSettingsSnapshot m = draft;
// A field counts as untouched when the draft still equals the baseline. Then the outside value
// wins; otherwise the user's edit stays.
#define TARSILON_MERGE_EXACT(f) m.f = draft.f == baseline.f ? fresh.f : draft.f
// The same rule, compared at control position: a baseline sensitivity of 50.2 and a draft of 50
// both give 50, so a fresh 70 replaces the draft.
#define TARSILON_MERGE_BY(f, pos) m.f = pos(draft.f) == pos(baseline.f) ? fresh.f : draft.f
    TARSILON_MERGE_EXACT(navigationFeedbackEnabled);
    TARSILON_MERGE_EXACT(orbitYAxisInversion);
    TARSILON_MERGE_EXACT(orbitPitchAngleLimit);
    TARSILON_MERGE_EXACT(orbitRotationDistanceCompensationEnabled);
    TARSILON_MERGE_EXACT(orbitZoomDistanceCompensationEnabled);
    TARSILON_MERGE_EXACT(orbitZoomLimitReminderEnabled);
    TARSILON_MERGE_EXACT(wheelZoomDirection);
    TARSILON_MERGE_EXACT(zoomAnchor);
    TARSILON_MERGE_EXACT(rotateAnchor);
    TARSILON_MERGE_EXACT(orbitDoubleClickFocusMode);
    TARSILON_MERGE_BY(orbitRotationSensitivity, sensitivityPosition);
    TARSILON_MERGE_BY(orbitZoomSensitivity, sensitivityPosition);
    TARSILON_MERGE_EXACT(flyYAxisInversion);
    TARSILON_MERGE_EXACT(flyPitchAngleLimit);
    TARSILON_MERGE_EXACT(flyHeightLocked);
    TARSILON_MERGE_EXACT(flyWheelSpeedDirection);
    TARSILON_MERGE_BY(flyRotationSensitivity, sensitivityPosition);
    TARSILON_MERGE_BY(accelerationMultiplier, accelerationPosition);
    TARSILON_MERGE_EXACT(keyboardSpeedMode);
    TARSILON_MERGE_EXACT(keyboardSpeedPercent);
    // Each bound merges on its own, so a fresh minimum can meet a user-edited maximum and form a
    // range whose minimum is not below its maximum; write() skips such a range.
    TARSILON_MERGE_BY(keyboardSpeedMin, rangeTenths);
    TARSILON_MERGE_BY(keyboardSpeedMax, rangeTenths);
    TARSILON_MERGE_EXACT(wheelSpeedMode);
    TARSILON_MERGE_EXACT(wheelSpeedPercent);
    TARSILON_MERGE_BY(wheelSpeedMin, rangeTenths);
    TARSILON_MERGE_BY(wheelSpeedMax, rangeTenths);
#undef TARSILON_MERGE_BY
#undef TARSILON_MERGE_EXACT
    // Absolute speeds by slider position over the baseline's range.
    const bool keyboardUntouched = absoluteAlike(keyboardOf(draft), keyboardOf(baseline));
    m.keyboardSpeedAbsolute = keyboardUntouched ? fresh.keyboardSpeedAbsolute : draft.keyboardSpeedAbsolute;
    const bool wheelUntouched = absoluteAlike(wheelOf(draft), wheelOf(baseline));
    m.wheelSpeedAbsolute = wheelUntouched ? fresh.wheelSpeedAbsolute : draft.wheelSpeedAbsolute;
    return m;
}

void write(const OperationSettingsSnapshot& d)
{
    using Vcs = ViewControlSettingsManager;
    Vcs* m = Vcs::instance();
    // Compares against what the store holds now, not against the page's baseline, so a setter runs
    // only when the control would show something other than the current stored value.
    const OperationSettingsSnapshot s = read();
    const auto exact = [](const auto& a, const auto& b) { return a == b; };
    const auto bySensitivity = [](float a, float b) { return sensitivityPosition(a) == sensitivityPosition(b); };
    // Calls the setter through its member pointer only when the values differ; the setter's
    // parameter type decides how value is converted.
    const auto set = [m](bool unchanged, auto setter, auto value) {
        if (!unchanged)
            (m->*setter)(value);
    };
    set(exact(d.navigationFeedbackEnabled, s.navigationFeedbackEnabled), &Vcs::setNavigationFeedbackEnabled,
        d.navigationFeedbackEnabled);
    set(exact(d.orbitYAxisInversion, s.orbitYAxisInversion), &Vcs::setOrbitYAxisInversion, d.orbitYAxisInversion);
    set(exact(d.orbitPitchAngleLimit, s.orbitPitchAngleLimit), &Vcs::setOrbitPitchAngleLimit, d.orbitPitchAngleLimit);
    set(exact(d.orbitRotationDistanceCompensationEnabled, s.orbitRotationDistanceCompensationEnabled),
        &Vcs::setOrbitRotationDistanceCompensationEnabled, d.orbitRotationDistanceCompensationEnabled);
    set(exact(d.orbitZoomDistanceCompensationEnabled, s.orbitZoomDistanceCompensationEnabled),
        &Vcs::setOrbitZoomDistanceCompensationEnabled, d.orbitZoomDistanceCompensationEnabled);
    set(exact(d.orbitZoomLimitReminderEnabled, s.orbitZoomLimitReminderEnabled),
        &Vcs::setOrbitZoomLimitReminderEnabled, d.orbitZoomLimitReminderEnabled);
    set(exact(d.wheelZoomDirection, s.wheelZoomDirection), &Vcs::setWheelZoomDirection, d.wheelZoomDirection);
    set(exact(d.zoomAnchor, s.zoomAnchor), &Vcs::setZoomAnchor, d.zoomAnchor);
    set(exact(d.rotateAnchor, s.rotateAnchor), &Vcs::setRotateAnchor, d.rotateAnchor);
    set(exact(d.orbitDoubleClickFocusMode, s.orbitDoubleClickFocusMode), &Vcs::setOrbitDoubleClickFocusMode,
        d.orbitDoubleClickFocusMode);
    set(bySensitivity(d.orbitRotationSensitivity, s.orbitRotationSensitivity), &Vcs::setOrbitRotationSensitivity,
        d.orbitRotationSensitivity);
    set(bySensitivity(d.orbitZoomSensitivity, s.orbitZoomSensitivity), &Vcs::setOrbitZoomSensitivity,
        d.orbitZoomSensitivity);
    set(exact(d.flyYAxisInversion, s.flyYAxisInversion), &Vcs::setFlyYAxisInversion, d.flyYAxisInversion);
    set(exact(d.flyPitchAngleLimit, s.flyPitchAngleLimit), &Vcs::setFlyPitchAngleLimit, d.flyPitchAngleLimit);
    set(exact(d.flyHeightLocked, s.flyHeightLocked), &Vcs::setFlyHeightLocked, d.flyHeightLocked);
    set(exact(d.flyWheelSpeedDirection, s.flyWheelSpeedDirection), &Vcs::setFlyWheelSpeedDirection,
        d.flyWheelSpeedDirection);
    set(bySensitivity(d.flyRotationSensitivity, s.flyRotationSensitivity), &Vcs::setFlyRotationSensitivity,
        d.flyRotationSensitivity);
    set(accelerationPosition(d.accelerationMultiplier) == accelerationPosition(s.accelerationMultiplier),
        &Vcs::setAccelerationMultiplier, d.accelerationMultiplier);

    // One speed block's draft and stored views together with its four setters, so both blocks
    // share the loop below.
    struct Block
    {
        SpeedView draft;
        SpeedView stored;
        void (Vcs::*setMode)(Vcs::NavigationSpeedMode);
        void (Vcs::*setPercent)(int);
        void (Vcs::*setRange)(float, float);
        void (Vcs::*setAbsolute)(float);
    };
    const Block blocks[] = {
        {keyboardOf(d), keyboardOf(s), &Vcs::setKeyboardNavigationDefaultSpeedMode,
         &Vcs::setKeyboardNavigationDefaultSpeedPercent, &Vcs::setKeyboardNavigationDefaultSpeedRange,
         &Vcs::setKeyboardNavigationDefaultSpeedAbsolute},
        {wheelOf(d), wheelOf(s), &Vcs::setWheelNavigationDefaultSpeedMode, &Vcs::setWheelNavigationDefaultSpeedPercent,
         &Vcs::setWheelNavigationDefaultSpeedRange, &Vcs::setWheelNavigationDefaultSpeedAbsolute},
    };
    // For each block, writes mode and percent first, then the range, then the absolute speed, so
    // the absolute speed is always written after its range.
    for (const Block& b : blocks) {
        set(b.draft.mode == b.stored.mode, b.setMode, b.draft.mode);
        set(b.draft.percent == b.stored.percent, b.setPercent, b.draft.percent);
        if (!(b.draft.max > b.draft.min))
            continue; // an invalid range keeps the stored range and speed
        const bool rangeUnchanged = rangeAlike(b.draft, b.stored);
        // Sends both bounds through one setter, even when only one of them differs.
        if (!rangeUnchanged)
            (m->*b.setRange)(b.draft.min, b.draft.max);
        // A moved range moves the absolute speed with it; otherwise only a moved slider writes it.
        set(rangeUnchanged && absoluteAlike(b.draft, b.stored), b.setAbsolute, b.draft.absolute);
    }
}

} // namespace operationsettings
