// The Operation page's values: control positions, the shown-alike comparison, merging outside changes
// and writing only what the controls changed, against the real settings manager.
#include "OperationSettingsSnapshot.h"

#include <gtest/gtest.h>

namespace os = operationsettings;

namespace {

// What the page's controls would give back for `s`: every value through its control position.
OperationSettingsSnapshot asShown(OperationSettingsSnapshot s)
{
    // Sensitivities land on whole positions, rounding to the nearest: 37.4 shows as 37 and 37.5 as
    // 38.
    s.orbitRotationSensitivity = float(os::sensitivityPosition(s.orbitRotationSensitivity));
    s.orbitZoomSensitivity = float(os::sensitivityPosition(s.orbitZoomSensitivity));
    s.flyRotationSensitivity = float(os::sensitivityPosition(s.flyRotationSensitivity));
    // Acceleration is stored in tenths: 2.0 becomes position 20 and comes back as 2.0.
    s.accelerationMultiplier = float(os::accelerationPosition(s.accelerationMultiplier)) / 10.0f;
    // Speeds map onto a 0..1000 position within their range and back. With the range 0.5..10, the
    // value 2.0 gives (1.5 / 9.5) × 1000 ≈ 157.9, which rounds to 158, and 158 maps back to 0.5 +
    // 0.158 × 9.5 = 2.001.
    s.keyboardSpeedAbsolute = os::absoluteFromPosition(
        os::absolutePosition(s.keyboardSpeedAbsolute, s.keyboardSpeedMin, s.keyboardSpeedMax), s.keyboardSpeedMin,
        s.keyboardSpeedMax);
    s.wheelSpeedAbsolute = os::absoluteFromPosition(
        os::absolutePosition(s.wheelSpeedAbsolute, s.wheelSpeedMin, s.wheelSpeedMax), s.wheelSpeedMin,
        s.wheelSpeedMax);
    return s;
}

class OperationSettings : public ::testing::Test
{
protected:
    // The settings manager is a process-wide instance, so defaults are written before and after
    // each test to keep values from leaking into the next one.
    void SetUp() override { os::write(OperationSettingsSnapshot{}); }
    void TearDown() override { os::write(OperationSettingsSnapshot{}); }
};

} // namespace

TEST(OperationSettingsMapping, ControlPositions)
{
    EXPECT_EQ(os::absolutePosition(2.0f, 0.5f, 10.0f), 158);
    EXPECT_NEAR(os::absoluteFromPosition(158, 0.5f, 10.0f), 2.001f, 1e-4);
    EXPECT_EQ(os::accelerationPosition(2.0f), 20);
    // Checks that the tenths division asShown uses gives 3.7 within the tolerance of
    // EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(float(37) / 10.0f, 3.7f);
    // An empty or inverted range maps to position 0, values outside the range clamp to 0 or 1000,
    // and 5.25 is the midpoint of 0.5..10.
    const struct {
        const char* label;
        float absolute, min, max;
        int position;
    } cases[] = {{"equal ends", 5.0f, 10.0f, 10.0f, 0},
                 {"inverted range", 5.0f, 10.0f, 1.0f, 0},
                 {"below the range", 0.1f, 0.5f, 10.0f, 0},
                 {"above the range", 50.0f, 0.5f, 10.0f, 1000},
                 {"half-way", 5.25f, 0.5f, 10.0f, 500}};
    for (const auto& c : cases)
        EXPECT_EQ(os::absolutePosition(c.absolute, c.min, c.max), c.position) << c.label;
    EXPECT_EQ(os::sensitivityPosition(37.4f), 37);
    EXPECT_EQ(os::sensitivityPosition(37.5f), 38);
}

TEST(OperationSettingsMapping, DefaultsShownByTheControlsEqualTheDefaults)
{
    const OperationSettingsSnapshot defaults;
    const OperationSettingsSnapshot shown = asShown(defaults);
    // os::equal has to compare at the controls' resolution: 2.001 and 2.0 share position 158,
    // while position 159 differs.
    EXPECT_NE(shown.keyboardSpeedAbsolute, defaults.keyboardSpeedAbsolute); // 2.001 against 2.0
    EXPECT_TRUE(os::equal(shown, defaults));
    OperationSettingsSnapshot edited = shown;
    edited.keyboardSpeedAbsolute = os::absoluteFromPosition(159, 0.5f, 10.0f);
    EXPECT_FALSE(os::equal(edited, defaults));
    edited = shown;
    edited.accelerationMultiplier = 3.7f;
    EXPECT_FALSE(os::equal(edited, defaults));
}

TEST_F(OperationSettings, AStoredValueShownApproximatelyLoadsCleanAndSurvivesAnApply)
{
    ViewControlSettingsManager* m = ViewControlSettingsManager::instance();
    m->setOrbitRotationSensitivity(37.4f);
    const OperationSettingsSnapshot stored = os::read();
    // 37.4 shows as 37, yet the draft equals what is stored, so the page loads with no pending
    // change.
    OperationSettingsSnapshot draft = asShown(stored);
    EXPECT_TRUE(os::equal(draft, os::read()));

    draft.flyHeightLocked = true;
    // The draft carries 37 and 2.001, but those positions match the stored ones, so the manager
    // keeps 37.4 and 2.0 and writes only the fly-height lock.
    os::write(draft);
    EXPECT_FLOAT_EQ(m->getOrbitRotationSensitivity(), 37.4f);
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedAbsolute(), 2.0f);
    EXPECT_TRUE(m->getFlyHeightLocked());

    draft.orbitRotationSensitivity = 38.0f; // a real edit is written
    os::write(draft);
    EXPECT_FLOAT_EQ(m->getOrbitRotationSensitivity(), 38.0f);
}

TEST_F(OperationSettings, AnInvalidRangeKeepsThatBlocksRangeAndSpeedOnly)
{
    ViewControlSettingsManager* m = ViewControlSettingsManager::instance();
    OperationSettingsSnapshot draft = asShown(os::read());
    // Keyboard min equals max, an invalid range. The keyboard min, max and absolute speed keep
    // their stored defaults, while the percent and the valid wheel block are written.
    draft.keyboardSpeedMin = 10.0f;
    draft.keyboardSpeedMax = 10.0f;
    draft.keyboardSpeedAbsolute = 7.0f;
    draft.wheelSpeedMin = 1.0f;
    draft.wheelSpeedMax = 4.0f;
    draft.wheelSpeedAbsolute = 3.0f;
    draft.keyboardSpeedPercent = 70;
    os::write(draft);
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedMin(), 0.5f);
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedMax(), 10.0f);
    EXPECT_FLOAT_EQ(m->getKeyboardNavigationDefaultSpeedAbsolute(), 2.0f);
    EXPECT_EQ(m->getKeyboardNavigationDefaultSpeedPercent(), 70);
    EXPECT_FLOAT_EQ(m->getWheelNavigationDefaultSpeedMin(), 1.0f);
    EXPECT_FLOAT_EQ(m->getWheelNavigationDefaultSpeedMax(), 4.0f);
    EXPECT_FLOAT_EQ(m->getWheelNavigationDefaultSpeedAbsolute(), 3.0f);
}

TEST_F(OperationSettings, HiddenCompensationValuesSurviveAnApply)
{
    ViewControlSettingsManager* m = ViewControlSettingsManager::instance();
    // No control shows these two values. They are set directly and must still be unchanged after a
    // write.
    m->setOrbitRotationDistanceCompensationEnabled(false);
    m->setOrbitZoomDistanceCompensationEnabled(false);
    OperationSettingsSnapshot draft = asShown(os::read());
    draft.navigationFeedbackEnabled = false;
    os::write(draft);
    EXPECT_FALSE(m->getOrbitRotationDistanceCompensationEnabled());
    EXPECT_FALSE(m->getOrbitZoomDistanceCompensationEnabled());
    EXPECT_FALSE(m->getNavigationFeedbackEnabled());
}

TEST(OperationSettingsMerge, OutsideChangesFollowUntouchedFieldsAndKeepEdits)
{
    const OperationSettingsSnapshot baseline;
    OperationSettingsSnapshot draft = asShown(baseline);
    draft.orbitZoomSensitivity = 80.0f;      // edited
    draft.keyboardSpeedAbsolute = 6.0f;      // edited
    OperationSettingsSnapshot fresh = baseline;
    fresh.orbitZoomSensitivity = 20.0f;      // changed elsewhere, edited here: kept
    fresh.flyRotationSensitivity = 65.5f;    // changed elsewhere, untouched: followed
    fresh.wheelSpeedAbsolute = 4.0f;         // untouched (shown as 2.001): followed
    fresh.keyboardSpeedAbsolute = 3.0f;
    fresh.flyHeightLocked = true;
    // For each field, an edit in the draft (a change from the baseline at control resolution) wins
    // over the fresh value; otherwise the fresh value is taken. wheelSpeedAbsolute shows as 2.001,
    // which still has the baseline's position, so it counts as untouched and follows fresh to 4.0.
    const OperationSettingsSnapshot merged = os::merge(baseline, draft, fresh);
    EXPECT_FLOAT_EQ(merged.orbitZoomSensitivity, 80.0f);
    EXPECT_FLOAT_EQ(merged.keyboardSpeedAbsolute, 6.0f);
    EXPECT_FLOAT_EQ(merged.flyRotationSensitivity, 65.5f);
    EXPECT_FLOAT_EQ(merged.wheelSpeedAbsolute, 4.0f);
    EXPECT_TRUE(merged.flyHeightLocked);
}
