// The manipulation-target records other modules compile.
#include <ScenePane/CanvasManipulationTarget.h>

#include <QObject>
#include <QVariant>
#include <gtest/gtest.h>

#include <limits>

// Each case pairs a pose with the isValid result expected. Per these rows, origin and normal must
// be finite. The normal's length must also be finite and above 1e-9: exactly 1e-9 fails, 2e-9
// passes, and components of 1e300 overflow the length. A zero width or infinite height fails too.
TEST(ManipulationRecords, PoseValidity)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const CanvasManipulationPose good{{1, 2, 3}, {0, 0, 5}, 2, 3};
    const struct {
        const char* label;
        CanvasManipulationPose pose;
        bool valid;
    } cases[] = {
        {"unit-free normal", good, true},
        {"default record", CanvasManipulationPose{}, false},
        {"normal at the length limit", {{0, 0, 0}, {0, 0, 1e-9}, 1, 1}, false},
        {"short normal above the limit", {{0, 0, 0}, {0, 0, 2e-9}, 1, 1}, true},
        {"zero normal", {{0, 0, 0}, {0, 0, 0}, 1, 1}, false},
        {"normal overflows its length", {{0, 0, 0}, {1e300, 1e300, 0}, 1, 1}, false},
        {"NaN origin", {{nan, 0, 0}, {0, 0, 1}, 1, 1}, false},
        {"infinite normal", {{0, 0, 0}, {0, inf, 1}, 1, 1}, false},
        {"zero width", {{0, 0, 0}, {0, 0, 1}, 0, 1}, false},
        {"infinite height", {{0, 0, 0}, {0, 0, 1}, 1, inf}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pose.isValid(), c.valid) << c.label;
}

// A default snapshot has revision 0, is hidden and not interactive, has a normal z of 1 and the
// accent (0, 120, 212, 255), and yields an invalid pose. A binding must compare equal after a
// round trip through QVariant.
TEST(ManipulationRecords, SnapshotDefaultsAndBindingTravelInAVariant)
{
    const CanvasManipulationSnapshot snapshot;
    EXPECT_EQ(snapshot.revision, 0u);
    EXPECT_FALSE(snapshot.visible || snapshot.interactive);
    EXPECT_EQ(snapshot.normal.z, 1.0);
    EXPECT_EQ(snapshot.accentColor, QColor(0, 120, 212, 255));
    EXPECT_FALSE(snapshot.pose().isValid());

    QObject context;
    const CanvasManipulationBinding binding{nullptr, &context, 1};
    EXPECT_EQ(QVariant::fromValue(binding).value<CanvasManipulationBinding>(), binding);
}
