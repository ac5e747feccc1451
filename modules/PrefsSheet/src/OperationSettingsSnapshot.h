#pragma once

#include <ViewControlSettingsManager.h>

#include <QtGlobal>

// The navigation settings of the Operation page as one value: what the settings manager holds, the page's
// baseline, its draft and its defaults. Defaults equal the settings library's.
struct OperationSettingsSnapshot
{
    using Vcs = ViewControlSettingsManager;

    bool navigationFeedbackEnabled = true;
    bool orbitYAxisInversion = false;
    bool orbitPitchAngleLimit = true;
    bool orbitRotationDistanceCompensationEnabled = true;
    bool orbitZoomDistanceCompensationEnabled = true;
    bool orbitZoomLimitReminderEnabled = true;
    Vcs::Direction wheelZoomDirection = Vcs::Forward;
    Vcs::Anchor zoomAnchor = Vcs::MousePoint;
    Vcs::Anchor rotateAnchor = Vcs::MousePoint;
    Vcs::OrbitDoubleClickFocusMode orbitDoubleClickFocusMode = Vcs::LookAtFocus;
    float orbitRotationSensitivity = 50.0f;
    float orbitZoomSensitivity = 50.0f;
    bool flyYAxisInversion = false;
    bool flyPitchAngleLimit = true;
    bool flyHeightLocked = false;
    Vcs::Direction flyWheelSpeedDirection = Vcs::Forward;
    float flyRotationSensitivity = 50.0f;
    float accelerationMultiplier = 2.0f;
    Vcs::NavigationSpeedMode keyboardSpeedMode = Vcs::Percent;
    qint32 keyboardSpeedPercent = 50;
    float keyboardSpeedMin = 0.5f;
    float keyboardSpeedMax = 10.0f;
    float keyboardSpeedAbsolute = 2.0f;
    Vcs::NavigationSpeedMode wheelSpeedMode = Vcs::Percent;
    qint32 wheelSpeedPercent = 50;
    float wheelSpeedMin = 0.5f;
    float wheelSpeedMax = 10.0f;
    float wheelSpeedAbsolute = 2.0f;
};

namespace operationsettings {

// Positions of the page's controls for a value (rounded half away from zero).
int sensitivityPosition(float value);          // slider 0..100, the value itself
int accelerationPosition(float value);         // slider 10..50, value x 10
int rangeTenths(float value);                  // spin box with one decimal, in tenths
int absolutePosition(float absolute, float min, float max); // slider 0..1000 over [min, max]; 0 for an invalid range
float absoluteFromPosition(int position, float min, float max);

// The 28 values of ViewControlSettingsManager::instance(), in field order.
OperationSettingsSnapshot read();

// Whether the page's controls would show `a` and `b` alike: exact for bools, enumerations and percents, by
// control position for the rest (absolute speeds over the range of `b`). A stored value the controls can
// show only approximately (sensitivity 37.4, absolute speed 2.0) thus equals what the page shows for it.
bool equal(const OperationSettingsSnapshot& a, const OperationSettingsSnapshot& b);

// An outside change merged into the page: per field, the fresh value where the draft still shows the
// baseline's, else the draft's (the user's edit is kept).
OperationSettingsSnapshot merge(const OperationSettingsSnapshot& baseline, const OperationSettingsSnapshot& draft,
                                const OperationSettingsSnapshot& fresh);

// Writes to ViewControlSettingsManager::instance() every field of `draft` that the controls show unlike the
// stored value, in field order; a block's range and absolute speed only when its minimum is below its
// maximum (range first, so the absolute speed is clamped into it).
void write(const OperationSettingsSnapshot& draft);

} // namespace operationsettings
