/*
 * Tests for ViewControlSettingsManager: loading legacy keys and values that are out of range or
 * not numeric, clamping and fallbacks in the setters, the speed range setter, and stepwise wheel
 * adjustments. CountedSaves counts save requests so that each test can check which calls ask for
 * one, and blockOf gives the text the manager writes.
 */
#include "ViewControlSettingsManager.h"

#include "SettingsTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

using prefstore::test::blockOf;
using prefstore::test::CountedSaves;
using prefstore::test::load;
using VC = ViewControlSettingsManager;

TEST(ViewControlSettings, LoadingAppliesLegacyKeysRangesAndFallbacks)
{
    {
        // Two loads go into one manager: the second must replace what the first set.
        CountedSaves<VC> c;
        load(c.manager, "[Common]\nMouseSensitivity=1.6\n");
        EXPECT_FLOAT_EQ(c.manager.getOrbitRotationSensitivity(), 80.0f);
        EXPECT_FLOAT_EQ(c.manager.getFlyRotationSensitivity(), 80.0f);
        // An explicit OrbitMode key beats the legacy one, while the fly value still comes from
        // MouseSensitivity 3.0 and is capped at 100.
        load(c.manager, "[Common]\nMouseSensitivity=3.0\n[OrbitMode]\nRotationSensitivity=12.5\n");
        EXPECT_FLOAT_EQ(c.manager.getOrbitRotationSensitivity(), 12.5f);
        EXPECT_FLOAT_EQ(c.manager.getFlyRotationSensitivity(), 100.0f);
        const QString block = blockOf(c.manager);
        EXPECT_FALSE(block.contains(QLatin1String("MouseSensitivity")));
        EXPECT_FALSE(block.contains(QLatin1String("[Common]")));
        EXPECT_EQ(c.saves, 0) << "loading asks for no save";
    }
    {
        VC m(nullptr);
        // Legacy FlyMode speed keys fill the keyboard navigation values. The wheel values, which
        // no legacy key here names, keep their defaults of 2.0 and Percent.
        load(m, "[FlyMode]\nDefaultSpeed=3.5\nDefaultSpeedMode=Absolute\nDefaultSpeedPercent=70\n");
        EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedAbsolute(), 3.5f);
        EXPECT_EQ(m.getKeyboardNavigationDefaultSpeedMode(), VC::Absolute);
        EXPECT_EQ(m.getKeyboardNavigationDefaultSpeedPercent(), 70);
        EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedMin(), 0.5f);
        EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedMax(), 10.0f);
        EXPECT_FLOAT_EQ(m.getWheelNavigationDefaultSpeedAbsolute(), 2.0f);
        EXPECT_EQ(m.getWheelNavigationDefaultSpeedMode(), VC::Percent);
        const QString block = blockOf(m);
        EXPECT_TRUE(block.contains(QLatin1String("\nKeyboardNavigationDefaultSpeed=3.5\n")));
        EXPECT_TRUE(block.contains(QLatin1String("\nKeyboardNavigationDefaultSpeedMode=Absolute\n")));
        EXPECT_FALSE(block.contains(QLatin1String("\nDefaultSpeed")));
    }
    {
        VC m(nullptr);
        // Each line is invalid in its own way.
        load(m, "[FlyMode]\nKeyboardNavigationDefaultSpeedMin=8\nKeyboardNavigationDefaultSpeedMax=5\n"
                "KeyboardNavigationDefaultSpeed=12\nKeyboardNavigationDefaultSpeedPercent=50.0\n"
                "WheelNavigationDefaultSpeedMin=abc\nWheelNavigationDefaultSpeedMax=x\n"
                "RotationSensitivity=abc\nAccelerationMultiplier=junk\n"
                "[OrbitMode]\nZoomAnchor=viewportcenter\nRotateAnchor=ViewportCenter\nZoomSensitivity=2.26\n"
                "DoubleClickFocusMode=EqualDistanceFocus\n");
        // A minimum above the maximum and non-numeric bounds both leave the default range of 0.5
        // to 10.
        EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedMin(), 0.5f);
        EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedMax(), 10.0f);
        // 12 lies above the maximum and is pulled down to 10.
        EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedAbsolute(), 10.0f);
        EXPECT_EQ(m.getKeyboardNavigationDefaultSpeedPercent(), 0) << "read as an integer";
        EXPECT_FLOAT_EQ(m.getWheelNavigationDefaultSpeedMin(), 0.5f);
        EXPECT_FLOAT_EQ(m.getWheelNavigationDefaultSpeedMax(), 10.0f);
        // A non-numeric rotation sensitivity ends up as 0.0, unlike the bounds, which fall back to
        // their defaults.
        EXPECT_FLOAT_EQ(m.getFlyRotationSensitivity(), 0.0f);
        // The junk value ends up as 1.0, the lowest acceleration the setter test below accepts.
        EXPECT_FLOAT_EQ(m.getAccelerationMultiplier(), 1.0f);
        EXPECT_EQ(m.getZoomAnchor(), VC::MousePoint) << "enumeration names are case-sensitive";
        EXPECT_EQ(m.getRotateAnchor(), VC::ViewportCenter);
        EXPECT_EQ(m.getOrbitDoubleClickFocusMode(), VC::EqualDistanceFocus);
        const QString block = blockOf(m);
        // Written rounded to one decimal, so 2.26 becomes 2.3.
        EXPECT_TRUE(block.contains(QLatin1String("\nZoomSensitivity=2.3\n"))) << "one decimal";
        EXPECT_TRUE(block.contains(QLatin1String("\nAccelerationMultiplier=1.0\n")));
    }
}

TEST(ViewControlSettings, SetterClampsAndChangeSignals)
{
    CountedSaves<VC> c;
    VC& m = c.manager;
    QSignalSpy accel(&m, &VC::accelerationMultiplierChanged);
    QSignalSpy anchor(&m, &VC::zoomAnchorChanged);

    // The cases run in order on one manager. Each touches a different setting, except
    // acceleration, which is set twice.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<double()> get;
        double expected;
    };
    // Numbers are clamped to their range, NaN becomes 0, and values outside an enumeration are
    // replaced by a fixed member.
    const Case cases[] = {
        {"acceleration below range", [&] { m.setAccelerationMultiplier(0.2f); }, [&] { return m.getAccelerationMultiplier(); }, 1.0},
        {"acceleration above range", [&] { m.setAccelerationMultiplier(9.0f); }, [&] { return m.getAccelerationMultiplier(); }, 5.0},
        {"rotation above range", [&] { m.setOrbitRotationSensitivity(150.0f); }, [&] { return m.getOrbitRotationSensitivity(); }, 100.0},
        {"fly rotation NaN", [&] { m.setFlyRotationSensitivity(std::nanf("")); }, [&] { return m.getFlyRotationSensitivity(); }, 0.0},
        {"zoom below range", [&] { m.setOrbitZoomSensitivity(-3.0f); }, [&] { return m.getOrbitZoomSensitivity(); }, 0.0},
        {"percent above range", [&] { m.setWheelNavigationDefaultSpeedPercent(130); }, [&] { return m.getWheelNavigationDefaultSpeedPercent(); }, 100},
        {"speed above its range", [&] { m.setKeyboardNavigationDefaultSpeedAbsolute(12.0f); }, [&] { return m.getKeyboardNavigationDefaultSpeedAbsolute(); }, 10.0},
        {"anchor outside the enumeration", [&] { m.setZoomAnchor(static_cast<VC::Anchor>(5)); }, [&] { return m.getZoomAnchor(); }, VC::ViewportCenter},
        {"direction outside the enumeration", [&] { m.setFlyWheelSpeedDirection(static_cast<VC::Direction>(-3)); }, [&] { return m.getFlyWheelSpeedDirection(); }, VC::Forward},
        {"focus outside the enumeration", [&] { m.setOrbitDoubleClickFocusMode(static_cast<VC::OrbitDoubleClickFocusMode>(9)); }, [&] { return m.getOrbitDoubleClickFocusMode(); }, VC::LookAtFocus},
    };
    for (const Case& k : cases) {
        k.set();
        EXPECT_DOUBLE_EQ(k.get(), k.expected) << k.name;
    }
    // Both acceleration cases changed the value, and the single anchor case produced the only
    // anchor change.
    EXPECT_EQ(accel.count(), 2);
    EXPECT_EQ(anchor.count(), 1);
    const int saves = c.saves;
    m.setAccelerationMultiplier(5.000001f); // fuzzy-equal to the held 5.0
    m.setZoomAnchor(VC::ViewportCenter);
    // false is the value held since construction, so this changes nothing either.
    m.setOrbitYAxisInversion(false);
    EXPECT_EQ(c.saves, saves) << "equal values save nothing";
    EXPECT_EQ(accel.count(), 2);
    EXPECT_EQ(anchor.count(), 1);
    // An anchor is written by its enumerator name.
    EXPECT_TRUE(blockOf(m).contains(QLatin1String("\nZoomAnchor=ViewportCenter\n")));
}

TEST(ViewControlSettings, RangeSetterRefusesEmptyRangesAndCarriesTheSpeed)
{
    CountedSaves<VC> c;
    VC& m = c.manager;
    QStringList order;
    QObject::connect(&m, &VC::keyboardNavigationDefaultSpeedRangeChanged, [&](float lo, float hi) {
        order << QStringLiteral("range %1 %2").arg(lo).arg(hi);
    });
    QObject::connect(&m, &VC::keyboardNavigationDefaultSpeedAbsoluteChanged, [&](float v) {
        order << QStringLiteral("speed %1").arg(v);
    });
    // A range with no width, one outside the allowed bounds, and the range already held are all
    // refused or ignored, with no signal and no save.
    m.setKeyboardNavigationDefaultSpeedRange(5.0f, 5.0f);
    m.setKeyboardNavigationDefaultSpeedRange(20000.0f, 30000.0f);
    m.setKeyboardNavigationDefaultSpeedRange(0.5f, 10.0f);
    EXPECT_EQ(c.saves, 0);
    EXPECT_TRUE(order.isEmpty());

    // Narrowing the range to 3..6 saves once and announces the range first, then the speed, which
    // is raised to the new minimum of 3.
    m.setKeyboardNavigationDefaultSpeedRange(3.0f, 6.0f);
    EXPECT_EQ(c.saves, 1);
    EXPECT_EQ(order, (QStringList{QStringLiteral("range 3 6"), QStringLiteral("speed 3")}));
    EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedMin(), 3.0f);
    EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedMax(), 6.0f);
    EXPECT_FLOAT_EQ(m.getKeyboardNavigationDefaultSpeedAbsolute(), 3.0f);
}

TEST(ViewControlSettings, WheelStepAdjustments)
{
    CountedSaves<VC> c;
    VC& m = c.manager;
    // Any save this mode change requests is counted before the baseline below.
    m.setKeyboardNavigationDefaultSpeedMode(VC::Absolute);
    const int saves = c.saves;
    // Three steps up from the default speed give 2.285, which is written rounded as 2.3.
    EXPECT_TRUE(m.adjustKeyboardNavigationDefaultSpeedByWheelSteps(3));
    EXPECT_NEAR(m.getKeyboardNavigationDefaultSpeedAbsolute(), 2.285f, 1e-5);
    EXPECT_EQ(c.saves, saves + 1);
    EXPECT_TRUE(blockOf(m).contains(QLatin1String("\nKeyboardNavigationDefaultSpeed=2.3\n")));
    m.setKeyboardNavigationDefaultSpeedAbsolute(10.0f);
    QSignalSpy speed(&m, &VC::keyboardNavigationDefaultSpeedAbsoluteChanged);
    // At the 10.0 maximum a step up changes nothing: it returns false and emits no signal.
    EXPECT_FALSE(m.adjustKeyboardNavigationDefaultSpeedByWheelSteps(1));
    EXPECT_EQ(speed.count(), 0);

    m.setWheelNavigationDefaultSpeedPercent(3);
    // From 3, five steps down stop at 0 and still count as a change; a further step down at 0
    // returns false.
    EXPECT_TRUE(m.adjustWheelNavigationDefaultSpeedByWheelSteps(-5));
    EXPECT_EQ(m.getWheelNavigationDefaultSpeedPercent(), 0);
    EXPECT_FALSE(m.adjustWheelNavigationDefaultSpeedByWheelSteps(-1));
    // A huge step count ends at the 100 cap.
    EXPECT_TRUE(m.adjustWheelNavigationDefaultSpeedByWheelSteps(1000000000));
    EXPECT_EQ(m.getWheelNavigationDefaultSpeedPercent(), 100);

    const int before = c.saves;
    // Zero steps change nothing and ask for no save.
    EXPECT_FALSE(m.adjustOrbitZoomSensitivityByWheelSteps(0));
    EXPECT_EQ(c.saves, before);
    EXPECT_TRUE(m.adjustOrbitZoomSensitivityByWheelSteps(-2));
    // Two steps down from the default land at 48.
    EXPECT_FLOAT_EQ(m.getOrbitZoomSensitivity(), 48.0f);
    m.setOrbitZoomSensitivity(100.0f);
    // At 100 further steps up are refused, so 100 is the top of the zoom range.
    EXPECT_FALSE(m.adjustOrbitZoomSensitivityByWheelSteps(4));
}
