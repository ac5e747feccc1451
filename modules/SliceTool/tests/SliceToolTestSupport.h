// Shared by the section-plane tests: a presented model in a viewed scene over the call-recording
// engine, the canvas and data-adapter routes 78 and 42 answered by a stub, and a state controller
// with its routes.
#pragma once

#include "SectionPlaneStateController.h"

#include <ScenePane/CanvasPointerMetaTypes.h>

#include <ZornaEvent/ZornaEventManager.h>

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <hexar/HexarRecorder.h>

#include <QObject>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Answers 78 and 42 the way the canvas and the data adapter do.
class DataContextStub : public QObject
{
public:
    // Both routes are bound to member functions that read the public fields when called, so tests
    // change the answers by setting id and scene.
    DataContextStub()
    {
        m_routes << ZornaEventManager::registerSyncEvent(ZornaEventType::GetActiveDataContextId, this,
                                                         &DataContextStub::contextId)
                 << ZornaEventManager::registerSyncEvent(ZornaEventType::GetCanvasScene, this,
                                                         &DataContextStub::canvasScene);
    }
    // Removing the routes means the next test's stub is the only one answering these events.
    ~DataContextStub() override
    {
        for (int id : m_routes)
            ZornaEventManager::removeEvent(id);
    }
    quint64 contextId() { return id; }
    // Returns the shared scene itself, so the canvas route and the test both work on the same
    // Scene.
    std::shared_ptr<mervik::SceneBridge::Scene> canvasScene() { return scene; }

    // Stays 0 until present() stores the id of the node it created.
    quint64 id = 0;
    std::shared_ptr<mervik::SceneBridge::Scene> scene;

private:
    QList<int> m_routes;
};

// Collects the warnings logged while it lives (one at a time).
class WarningCapture
{
public:
    // Clears the shared list and installs record, keeping the previous handler. The state is
    // static, so a second capture alive at the same time would clear the first one's messages.
    WarningCapture() { s_messages.clear(), s_previous = qInstallMessageHandler(&WarningCapture::record); }
    ~WarningCapture() { qInstallMessageHandler(s_previous); }
    // Matches substrings, so a test can look for part of a message, such as just the status text.
    bool contains(const QString& text) const
    {
        for (const QString& m : s_messages)
            if (m.contains(text))
                return true;
        return false;
    }
    const QStringList& messages() const { return s_messages; }

private:
    // Keeps warnings and criticals only, and forwards every message to the previous handler so
    // normal output goes on.
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            s_messages << message;
        s_previous(type, context, message);
    }
    // Static so that the free-function handler installed with Qt can reach the list; inline so a
    // header can define it.
    static inline QStringList s_messages;
    static inline QtMessageHandler s_previous = nullptr;
};

// Sends the prepare-candidate-presentation event with a load id and returns the synchronous bool
// reply.
inline bool send104(const QString& id)
{
    return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PrepareCandidatePresentation, id);
}
// Sends the rollback-candidate-presentation event with a load id and returns the synchronous bool
// reply.
inline bool send105(const QString& id)
{
    return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RollbackCandidatePresentation, id);
}

class SectionPlaneSceneTest : public ::testing::Test
{
protected:
    // Each test starts with the recorder's calls reset, then builds a fresh 3D scene whose camera
    // and stage tie it to the viewer; the ASSERT stops the test when the stage is not added.
    void SetUp() override
    {
        using namespace mervik::SceneBridge;
        hexar::recorder::reset();
        stub.scene = std::make_shared<Scene>(IdManager::getInstance().getId(), SceneType::Scene3d);
        // A viewed scene: the engine reports node boxes only for scenes on a stage.
        camera = std::make_shared<Camera>(stub.scene->getId(), IdManager::getInstance().getId(),
                                          PerspectiveProjectionParam{});
        stage = std::make_shared<Stage>(camera, stub.scene);
        ASSERT_EQ(viewer.addStage(stage), ResultCode::Success);
        controller = std::make_unique<SectionPlaneStateController>();
        // The controller's routes must be registered before any test sends the presentation
        // events.
        ASSERT_TRUE(controller->registerRoutes());
    }
    void TearDown() override
    {
        // The controller and its routes go first, before the scene leaves the viewer.
        controller.reset();
        viewer.removeStage(stage);
    }

    // A presented model with that world box.
    std::shared_ptr<mervik::SceneBridge::SceneNode> present(std::initializer_list<float> box = {0, 0, 0, 10, 10, 4})
    {
        // A list shorter than six values leaves the remaining entries at 0.
        float b[6] = {};
        std::copy(box.begin(), box.end(), b);
        // The bounds are recorded before the node is created and updated, so the update can pick
        // up this box.
        hexar::recorder::setNodeWorldBounding(true, b);
        auto node = stub.scene->createNode();
        node->update();
        // After this the context-id route answers with the new node's id.
        stub.id = node->getId();
        return node;
    }

    // Members are built in declaration order, so the viewer exists before SetUp adds the stage to
    // it.
    mervik::SceneBridge::Viewer viewer{mervik::SceneBridge::IdManager::getInstance().getId(),
                                       mervik::SceneBridge::RenderViewerConfig{0, 320, 240}, false};
    DataContextStub stub;
    std::shared_ptr<mervik::SceneBridge::Camera> camera;
    std::shared_ptr<mervik::SceneBridge::Stage> stage;
    std::unique_ptr<SectionPlaneStateController> controller;
};
