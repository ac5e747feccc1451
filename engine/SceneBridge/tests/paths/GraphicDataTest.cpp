// Graphic data over the recorder with real 2D resources: which resources displace or need others, the
// order update points the engine graphic at their paths, replacing the engine graphic, and a removed
// resource's path leaving the graphic.
#include "SceneGraphic/SceneGraphicDataImpl.h"
#include "SceneResource/HatchImpl.h"
#include "SceneResource/ShapePathImpl.h"
#include "SceneResource/TextPathImpl.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/LineType.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneGraphicData.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/ShapePath.h>
#include <SceneBridge/TextPath.h>

#include "support/TestIds.h"

#include <ShapeKernel/LinearEnt.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using Type = SceneResourceType;
using geometry::Point2d;

using test::freshId;

// One segment from (0, 0) to (1, 0) starting at width 1; an endWidth other than 1 gives a width
// that varies along the segment, which isVarLineWidth confirms for 2.0 below.
std::shared_ptr<ShapePath> shapePath(float endWidth = 1.0f)
{
    auto shape = std::make_shared<ShapePath>(freshId());
    auto u = std::make_shared<GeometryUnit>();
    u->geometry = std::make_shared<geometry::LineSeg2d>(Point2d{0, 0}, Point2d{1, 0});
    u->startWidth = 1.0f;
    u->endWidth = endWidth;
    shape->geometry() = {u};
    // A failed update is reported, but the helper still returns the shape.
    EXPECT_TRUE(shape->update());
    return shape;
}

std::shared_ptr<Hatch> solidHatch()
{
    // A solid hatch with one closed triangle loop; updateLoop writes that loop into the hatch's
    // loop path, which the graphic can then show.
    auto hatch = std::make_shared<Hatch>(freshId());
    hatch->setHatchType(HatchType::Solid);
    const Point2d a{0, 0}, b{1, 0}, c{1, 1};
    hatch->addLoop({std::make_shared<geometry::LineSeg2d>(a, b), std::make_shared<geometry::LineSeg2d>(b, c),
                    std::make_shared<geometry::LineSeg2d>(c, a)});
    hatch->updateLoop();
    return hatch;
}

std::shared_ptr<LineType> lineType()
{
    auto lt = std::make_shared<LineType>(freshId());
    lt->pushPattern(0.5f);
    lt->pushPattern(-0.25f);
    return lt;
}

// The held resource types in getAllResources order, which is the order the step tables compare
// against.
std::vector<Type> held(SceneGraphicData& data)
{
    std::vector<Type> out;
    for (const auto& r : data.getAllResources())
        out.push_back(r->getType());
    return out;
}

std::string handleName(const std::shared_ptr<hxr2d::HxrPath>& path) { return rec::name(path ? path->handle() : nullptr); }

// The path arguments of the hxr2dSetGraphicPath calls since the last clear.
std::vector<std::string> pathsSent()
{
    std::vector<std::string> out;
    // Only the last argument is kept, since that is where the path handle appears in these calls.
    for (const rec::Call& call : rec::calls())
        if (call.name == "hxr2dSetGraphicPath")
            out.push_back(call.args.back());
    return out;
}

class GraphicData : public ::testing::Test
{
protected:
    // The scene and node members are built at fixture construction, before SetUp, so this reset
    // also wipes their engine calls from the recording.
    void SetUp() override { rec::reset(); }

    std::shared_ptr<Scene> scene = std::make_shared<Scene>(freshId(), SceneType::Scene2d);
    std::shared_ptr<SceneNode> node = scene->createNode();
};

TEST_F(GraphicData, DisplacementAndRequirementTables)
{
    SceneGraphicData data(freshId(), scene->getId());
    const auto text = std::make_shared<TextPath>(freshId(), TextPathBackend::EnginePath);
    // Before any init there is no engine graphic, so adding fails; once one exists a Mesh is
    // refused as an invalid argument instead.
    EXPECT_EQ(data.addResource(text), ResultCode::Failed) << "no engine graphic yet";
    ASSERT_TRUE(data.initText(node, text));
    EXPECT_EQ(data.addResource(std::make_shared<Mesh>(freshId())), ResultCode::InvalidArgument);

    const auto shape = shapePath();
    const auto point = std::make_shared<PointPath>(freshId());
    const auto lt = lineType();
    const auto hatch = solidHatch();
    struct Step
    {
        const char* label;
        std::shared_ptr<SceneResource> added;
        ResultCode code;
        std::vector<Type> held;
    };
    // Steps run in order on one data object, each starting from what the previous step left: the
    // line type is refused while only a text path is held and accepted once a shape path arrives;
    // point, text and shape paths displace one another, while line type and hatch stay beside
    // them.
    const Step steps[] = {
        {"a line type needs a shape path", lt, ResultCode::Failed, {Type::TextPath}},
        {"a point path displaces the text", point, ResultCode::Success, {Type::PointPath}},
        {"a text path beside the point path's place", text, ResultCode::Success, {Type::TextPath}},
        {"a shape path displaces the text", shape, ResultCode::Success, {Type::ShapePath}},
        {"a line type joins the shape path", lt, ResultCode::Success, {Type::ShapePath, Type::LineType}},
        {"a hatch sits beside both", hatch, ResultCode::Success, {Type::ShapePath, Type::LineType, Type::Hatch}},
        {"a point path displaces the shape path only", point, ResultCode::Success,
         {Type::PointPath, Type::LineType, Type::Hatch}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(data.addResource(step.added), step.code) << step.label;
        EXPECT_EQ(held(data), step.held) << step.label;
    }
}

TEST_F(GraphicData, UpdatePointsTheGraphicInTypeOrder)
{
    SceneGraphicData data(freshId(), scene->getId());
    const auto shape = shapePath();
    const auto hatch = solidHatch();
    ASSERT_TRUE(data.initShape(node, shape));
    ASSERT_EQ(data.addResource(hatch), ResultCode::Success);
    // Clearing here leaves only the update's own calls in the recording.
    rec::clearCalls();
    EXPECT_TRUE(data.update());
    // With a shape path held only its path is sent, and the hatch adds no path call of its own.
    EXPECT_EQ(pathsSent(), std::vector<std::string>{handleName(shape->impl()->path)}) << "nothing for the hatch";

    // Alone, the hatch's loop path is shown.
    data.removeResource(Type::ShapePath);
    rec::clearCalls();
    EXPECT_TRUE(data.update());
    EXPECT_EQ(pathsSent(), std::vector<std::string>{handleName(hatch->impl()->getLoop()->getPath())});

    // A variable-width shape path with a line type ends the update before the hatch.
    SceneGraphicData varying(freshId(), scene->getId());
    const auto wide = shapePath(2.0f);
    ASSERT_TRUE(wide->impl()->isVarLineWidth());
    ASSERT_TRUE(varying.initShape(node, wide));
    ASSERT_EQ(varying.addResource(lineType()), ResultCode::Success);
    ASSERT_EQ(varying.addResource(hatch), ResultCode::Success);
    rec::clearCalls();
    // A variable-width shape path together with a line type makes update return false before any
    // path is sent, even though a hatch is also held.
    EXPECT_FALSE(varying.update());
    EXPECT_TRUE(pathsSent().empty());
}

TEST_F(GraphicData, InitReplacesTheGraphicAndRemovalTakesItsPathOff)
{
    SceneGraphicData data(freshId(), scene->getId());
    const auto text = std::make_shared<TextPath>(freshId(), TextPathBackend::EnginePath);
    ASSERT_TRUE(data.initText(node, text));
    // The first graphic's recorder name, kept to show that the second init releases exactly this
    // graphic.
    const std::string first = rec::name(data.impl()->graphic()->handle());
    EXPECT_EQ(rec::count("hxr2dSetGraphicBusinessId"), 1u);

    rec::clearCalls();
    // Initialising again with the same text path builds a new graphic rather than reusing the old
    // one.
    ASSERT_TRUE(data.initText(node, text));
    const std::string second = rec::name(data.impl()->graphic()->handle());
    EXPECT_NE(first, second);
    std::vector<std::string> order;
    for (const rec::Call& call : rec::calls())
        if (call.name == "hxr2dDetachGraphic" || call.name == "hxr2dCreateGraphic" || call.name == "hxr2dGraphicHandleDestroy"
            || call.name == "hxr2dSetGraphicBusinessId")
            order.push_back(call.name + (call.args.empty() ? "" : " " + call.args[1 % call.args.size()]));
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "hxr2dDetachGraphic " + first);
    EXPECT_EQ(order[1], "hxr2dGraphicHandleDestroy " + first) << "the old graphic released before the new one";
    // Only the create's name prefix is checked, since its arguments are not compared.
    EXPECT_EQ(order[2].rfind("hxr2dCreateGraphic", 0), 0u);
    EXPECT_EQ(order[3], "hxr2dSetGraphicBusinessId " + second);

    // Removing the shown resource leaves the graphic without a path; another one changes nothing.
    rec::clearCalls();
    // No hatch is held here, so removing one makes no engine call.
    data.removeResource(Type::Hatch);
    EXPECT_TRUE(rec::calls().empty());
    data.removeResource(Type::TextPath);
    // Removing the held text path points the graphic at no path, which the recorder prints as
    // "null".
    EXPECT_EQ(pathsSent(), std::vector<std::string>{"null"});
    EXPECT_FALSE(data.isResourceExist(Type::TextPath));

    // The engine making no graphic: false and invalid.
    rec::failNext("hxr2dCreateGraphic");
    EXPECT_FALSE(data.initHatch(node, solidHatch()));
    EXPECT_FALSE(data.isValid());
    // Nothing is made without the resource's engine path.
    EXPECT_FALSE(data.initText(node, std::make_shared<TextPath>(freshId(), TextPathBackend::Mesh)));
}

TEST_F(GraphicData, IdsAndTheNodeMirror)
{
    // Retag only exposes the protected setId to the test.
    struct Retag : SceneGraphicData
    {
        using SceneGraphicData::SceneGraphicData;
        using SceneGraphicData::setId;
    };
    auto data = std::make_shared<Retag>(freshId(), scene->getId());
    rec::clearCalls();
    // With no engine graphic yet, setId changes only the stored id.
    EXPECT_TRUE(data->setId(77));
    EXPECT_EQ(data->getId(), 77u);
    EXPECT_TRUE(rec::calls().empty()) << "no engine graphic to re-tag";

    ASSERT_TRUE(data->initShape(node, shapePath()));
    EXPECT_EQ(rec::lines("hxr2dSetGraphicBusinessId").size(), 1u);
    rec::clearCalls();
    // Adding the data to the node attaches its graphic, and removing the data detaches it, one
    // engine call each.
    ASSERT_EQ(node->addData(data), ResultCode::Success);
    EXPECT_EQ(rec::count("hxr2dAttachGraphic"), 1u);
    EXPECT_EQ(node->getData(SceneDataType::Graphic).size(), 1u);
    ASSERT_EQ(node->removeData(SceneDataType::Graphic), ResultCode::Success);
    EXPECT_EQ(rec::count("hxr2dDetachGraphic"), 1u);
}

} // namespace
} // namespace mervik::SceneBridge
