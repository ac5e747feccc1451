// The records of a data load, its presentation in the canvas and its render settings, as they travel
// between modules.
#include "TarsilonCanvasOpenRecords.h"
#include "TarsilonDataPluginTypes.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace {

// Wraps the record under its registered name and takes it out again.
template <typename T>
T roundTrip(const T& value, const char* name)
{
    const int id = qRegisterMetaType<T>(name);
    const QVariant variant(id, &value);
    EXPECT_EQ(variant.userType(), id) << name;
    EXPECT_STREQ(variant.typeName(), name);
    return variant.value<T>();
}

} // namespace

TEST(DataBounds, EmptyBoxIsTheDefaultAndValidityNeedsFiniteOrderedValues)
{
    const TarsilonDataBounds empty;
    EXPECT_EQ(empty.minX, DBL_MAX);
    EXPECT_EQ(empty.maxZ, -DBL_MAX);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* label;
        TarsilonDataBounds box;
        bool valid;
    } cases[] = {
        {"empty box", empty, false},
        {"point", {1, 2, 3, 1, 2, 3}, true},
        {"box", {-1, -2, -3, 1, 2, 3}, true},
        {"max below min on z", {0, 0, 1, 1, 1, 0}, false},
        {"NaN", {0, 0, 0, nan, 1, 1}, false},
        {"infinite", {-std::numeric_limits<double>::infinity(), 0, 0, 1, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.box.isValid(), c.valid) << c.label;
    EXPECT_NE((TarsilonDataBounds{0, 0, 0, nan, 1, 1}), (TarsilonDataBounds{0, 0, 0, nan, 1, 1}));
}

TEST(CanvasOpenRecords, TravelInVariantsUnderTheirNames)
{
    ViewerCanvasOpenPresentationRequest request;
    EXPECT_FALSE(request.hasSpawnPoint);
    EXPECT_FALSE(request.bounds.isValid());
    request.requestId = " open-1 ";
    request.sceneNodeId = 42;
    request.bounds = {-1, -1, -1, 1, 1, 1};
    request.hasSpawnPoint = true;
    request.spawnPoint.eye[2] = 5;
    request.spawnPoint.forward[2] = -1;
    request.spawnPoint.up[1] = 1;
    EXPECT_EQ(roundTrip(request, "ViewerCanvasOpenPresentationRequest"), request);

    const ViewerCanvasOpenPresentationResult presented{"open-1", 42};
    EXPECT_EQ(roundTrip(presented, "ViewerCanvasOpenPresentationResult"), presented);

    const ViewerCanvasStableFrameCaptureRequest capture{"open-1", 42};
    EXPECT_EQ(roundTrip(capture, "ViewerCanvasStableFrameCaptureRequest"), capture);

    ViewerCanvasStableFrameCaptureResult captured;
    EXPECT_EQ(captured.status, ViewerCanvasStableFrameCaptureStatus::Failed);
    EXPECT_TRUE(captured.frame.isNull());
    captured.requestId = "open-1";
    captured.status = ViewerCanvasStableFrameCaptureStatus::Succeeded;
    captured.frame = QImage(4, 3, QImage::Format_RGB32);
    captured.frame.fill(Qt::gray);
    EXPECT_EQ(roundTrip(captured, "ViewerCanvasStableFrameCaptureResult"), captured);
    EXPECT_EQ(roundTrip(ViewerCanvasStableFrameCaptureStatus::Succeeded, "ViewerCanvasStableFrameCaptureStatus"),
              ViewerCanvasStableFrameCaptureStatus::Succeeded);
}
