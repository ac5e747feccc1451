// The module's life cycle: its parts, the candidate-presentation routes from initialize to stop, and the
// right-tool contribution against a host that places, refuses or half-answers the button.
#include "SliceToolTestSupport.h"

#include "SectionPlaneCanvasRightTool.h"
#include "SectionPlaneControlFlyout.h"
#include "SectionPlaneUiController.h"
#include "SliceTool.h"

#include <TarsilonLayoutIds.h>
#include <TarsilonUiContribution.h>
#include <UxWidgets/UxApplication.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowBase.h>

#include <QPointer>

namespace {

using namespace TarsilonUiContribution;

// Sends the prepare-candidate-presentation event synchronously with a load id and reads the reply
// as a bool, the same request as send104. The last check of the first test expects false once the
// module has stopped.
bool prepare(const QString& id)
{
    return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PrepareCandidatePresentation, id);
}

// The canvas tool bar as far as the bus goes: answers 81 and 83 as told, placing the button in `bar`.
class RightToolHostStub : public QObject
{
public:
    // Meta types are registered first because both handlers unpack typed values from the QVariant
    // payload, and the replies wrap typed results.
    RightToolHostStub()
    {
        registerMetaTypes();
        m_routes << ZornaEventManager::registerSyncEvent(
                        ZornaEventType::RegisterCanvasRightTool,
                        [this](const QVariant& payload) {
                            // The registration is the first element of the payload list; an empty
                            // list gives a default-constructed registration.
                            const auto registration = payload.toList().value(0).value<CanvasRightToolRegistration>();
                            registrations << registration;
                            // With placeWidget false the reply carries a null widget even when
                            // status is Registered, which is the half answer used by the second
                            // case.
                            QWidget* placed = placeWidget ? registration.widget : nullptr;
                            if (placed)
                                placed->setParent(&bar);
                            return QVariant::fromValue(CanvasRightToolResult(registration.stableId, status, placed));
                        },
                        this)
                 << ZornaEventManager::registerSyncEvent(
                        ZornaEventType::UnregisterCanvasRightTool,
                        [this](const QVariant& payload) {
                            unregistered << payload.toList().value(0).toString();
                            // Only the widget of the most recent registration is detached,
                            // whatever id is being unregistered, so the stub assumes one live
                            // registration at a time.
                            if (QWidget* w = registrations.isEmpty() ? nullptr : registrations.last().widget)
                                w->setParent(nullptr);
                            // Replies with the id just recorded and whatever unregisterStatus the
                            // test has set, so a NotFound answer can be staged.
                            return QVariant::fromValue(OperationResult(unregistered.last(), unregisterStatus));
                        },
                        this);
    }
    // Removing both routes means a later module, or the next test, finds no host answering these
    // events.
    ~RightToolHostStub() override
    {
        for (int id : m_routes)
            ZornaEventManager::removeEvent(id);
    }

    // Status that the next registration reply carries; the cases change it before building each
    // module.
    int status = Registered;
    int unregisterStatus = Unregistered;
    bool placeWidget = true;
    // Every registration received, in order and never cleared, so each case reads last() for its
    // own.
    QList<CanvasRightToolRegistration> registrations;
    // Ids from every unregistration; the loop measures one case by the change in its size.
    QStringList unregistered;
    QWidget bar;

private:
    QList<int> m_routes;
};

class SliceToolModuleTest : public ::testing::Test
{
protected:
    // The application object is created once per process, and only if another suite has not
    // already created it.
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
};

TEST_F(SliceToolModuleTest, AnswersCandidatePresentationFromInitializeToStop)
{
    SliceTool module;
    EXPECT_EQ(module.getMetadata().moduleName, QStringLiteral("SliceTool"));
    EXPECT_EQ(module.getMetadata().moduleType, 1);
    // postInitialize relies on the parts that initialize builds, so calling it first has to fail
    // rather than build them.
    EXPECT_FALSE(module.postInitialize()) << "nothing built yet";
    ASSERT_TRUE(module.initialize());
    // A QPointer becomes null when the controller is destroyed, which is how the test later sees
    // that preStop removed it.
    const QPointer<SectionPlaneUiController> ui = module.uiController();
    ASSERT_TRUE(ui && module.stateController() && module.manipulationAdapter() && module.rightToolContribution());
    EXPECT_TRUE(module.initialize()) << "a repeated call changes nothing";
    // The same pointer shows that the repeated initialize kept the existing controller instead of
    // building a new one.
    EXPECT_EQ(module.uiController(), ui.data());
    {
        // The capture lives only in this block, so the previous message handler is back in place
        // before the presentation calls run.
        WarningCapture warnings;
        EXPECT_TRUE(module.postInitialize()) << "no right-tool host: the plane works without its button";
        EXPECT_TRUE(warnings.contains("[SliceTool] Canvas Right Tool unavailable: button or window boundary is missing."));
    }

    // Once postInitialize has run, the module answers the prepare route, and a rollback with the
    // same id must also succeed.
    EXPECT_TRUE(prepare(QStringLiteral("load-1")));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RollbackCandidatePresentation,
                                                            QStringLiteral("load-1")));
    EXPECT_TRUE(module.preStop());
    EXPECT_FALSE(ui) << "the parts are gone after preStop";
    EXPECT_TRUE(module.stop());
    EXPECT_FALSE(prepare(QStringLiteral("load-2"))) << "the route ended with the module";
}

TEST_F(SliceToolModuleTest, RightToolContributionAgainstAnsweringAndRefusingHosts)
{
    // A main layout window is registered under the main id to provide the window boundary that the
    // first test reported as missing.
    auto* mainWindow = new ZornaLayoutWindowBase;
    ASSERT_TRUE(ZornaLayoutOrchestrator::instance()->registerWindow(TarsilonLayoutIds::MainWindowId, mainWindow));
    RightToolHostStub host;

    const struct
    {
        const char* label;
        int status;
        bool placeWidget;
        const char* warning;   // nullptr: registered
    } cases[] = {
        {"placed", Registered, true, nullptr},
        {"status 1 without a widget", Registered, false,
         "[SliceTool] Canvas Right Tool registration failed; core capability remains active. status=1"},
        {"refused", DuplicateStableId, true,
         "[SliceTool] Canvas Right Tool registration failed; core capability remains active. status=5"},
    };
    // The host stub lives through all cases while each case builds a fresh module, so the case
    // table decides only the host's answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        host.status = c.status;
        host.placeWidget = c.placeWidget;
        SliceTool module;
        ASSERT_TRUE(module.initialize());
        WarningCapture warnings;
        EXPECT_TRUE(module.postInitialize());
        ASSERT_FALSE(host.registrations.isEmpty());
        // Every case sends the same stable id, order 200 and the controller's own tool button,
        // whatever the host later answers.
        EXPECT_EQ(host.registrations.last().stableId, QStringLiteral("SectionPlane.ElevationClipping"));
        EXPECT_EQ(host.registrations.last().order, 200);
        EXPECT_EQ(host.registrations.last().widget, module.uiController()->toolButton());
        // The contribution counts as registered only for the case without a warning, which means
        // both a Registered status and a placed widget.
        EXPECT_EQ(module.rightToolContribution()->isRegistered(), c.warning == nullptr);
        if (c.warning) {
            EXPECT_TRUE(warnings.contains(c.warning)) << warnings.messages().join('\n').toStdString();
            // When the button is not placed, no flyout is attached.
            EXPECT_FALSE(module.uiController()->controlFlyout());
        } else {
            EXPECT_TRUE(module.uiController()->controlFlyout()) << "the flyout is attached to the placed button";
        }
        // Counting before preStop isolates this case: a registered contribution is unregistered
        // once, while a refused one is never unregistered.
        const int unregisteredBefore = host.unregistered.size();
        EXPECT_TRUE(module.preStop());
        EXPECT_EQ(host.unregistered.size() - unregisteredBefore, c.warning ? 0 : 1);
        EXPECT_FALSE(warnings.contains("did not reach the host")) << "status 3 is silent";
    }

    // An unregistration the host does not confirm is logged and still forgets the registration.
    host.status = Registered;
    host.placeWidget = true;
    // The host now answers an unregistration with NotFound, so the contribution has to log it and
    // still drop its registration.
    host.unregisterStatus = NotFound;
    SliceTool module;
    ASSERT_TRUE(module.initialize());
    ASSERT_TRUE(module.postInitialize());
    WarningCapture warnings;
    // Called directly instead of through preStop, so only this single unregistration's warning is
    // captured.
    module.rightToolContribution()->unregisterContribution();
    EXPECT_TRUE(warnings.contains("[SliceTool] Canvas Right Tool unregistration did not reach the host. status=6"));
    EXPECT_FALSE(module.rightToolContribution()->isRegistered());
    EXPECT_FALSE(module.uiController()->controlFlyout()) << "the flyouts went with it";
    delete mainWindow;
}

} // namespace
