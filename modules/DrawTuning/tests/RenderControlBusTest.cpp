// The built DrawTuning module started by the module manager from a manifest, driven over the real
// event bus: what each route answers and what it broadcasts.
#include "RenderControlTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <TarsilonRenderControlRecords.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QDir>

#include <gtest/gtest.h>

// Tests stand in for the host: they make the pass key.
class ZornaBootstrap
{
public:
    static HostPrivilegeKey key() { return HostPrivilegeKey(); }
};

// The typed senders pack one element per argument; this tag travels as an empty QVariantList.
struct EmptyListPayload
{
};
namespace ZornaEventDetail {
template <>
inline QVariant pack<EmptyListPayload>(const EmptyListPayload&)
{
    return QVariant(QVariantList());
}
} // namespace ZornaEventDetail

using namespace rctest;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// What render control broadcasts, in arrival order.
class Broadcasts : public QObject
{
public:
    QList<int> order;
    QList<RenderControlEffectiveSettingsChange> changes;
    QList<RenderControlRuntimeState> states;

    Broadcasts()
    {
        ZornaEventManager::registerEvent(
            ZornaEventType::EffectiveRenderSettingsChanged,
            [this](const QVariant& p) {
                order << 75;
                changes << qvariant_cast<RenderControlEffectiveSettingsChange>(p.toList().value(0));
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::RenderRuntimeStateChanged,
            [this](const QVariant& p) {
                order << 76;
                states << qvariant_cast<RenderControlRuntimeState>(p.toList().value(0));
            },
            this, EventThreadType::GuiThread);
    }

    // The events that arrive from now on, once the queue has been given time to deliver all of them.
    QList<int> take()
    {
        waitUntil([this] { return !order.isEmpty(); }, 2000);
        spin(50);
        const QList<int> seen = order;
        order.clear();
        return seen;
    }
};

template <typename R, typename... Args>
R ask(ZornaEventType type, const Args&... args)
{
    const QVariant reply = ZornaEventManager::sendSyncEvent(type, args...);
    EXPECT_EQ(reply.userType(), qMetaTypeId<R>()) << "event " << int(type);
    return qvariant_cast<R>(reply);
}

RenderControlDataContext qualityOnlyContext()
{
    return contextWith({descriptor("quality", doubleValue(1000), doubleValue(0), doubleValue(5000))});
}

class RenderControlBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TarsilonRenderControlRecords::registerMetaTypes();
        const QString manifest = QDir(tarsilon::test::tempRoot()).filePath("DrawTuningModules.xml");
        ASSERT_TRUE(tarsilon::test::writeFile(manifest, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
                                                        "  <module>\n    <moduleName>DrawTuning</moduleName>\n"
                                                        "    <moduleType>core</moduleType>\n"
                                                        "    <moduleEnable>true</moduleEnable>\n"
                                                        "    <moduleLoadPriority>100</moduleLoadPriority>\n"
                                                        "  </module>\n</Modules>\n"));
        ASSERT_TRUE(m_manager.startup(ZornaBootstrap::key(), manifest, QStringLiteral(TARSILON_BIN_DIR "/Modules/Core"),
                                      QStringLiteral(TARSILON_BIN_DIR "/Modules/Plugins"), {{"BaseDelayMs", 100}}));
        m_started = true;
    }

    void TearDown() override
    {
        if (m_started)
            m_manager.shutdown(ZornaBootstrap::key());
    }

    RenderControlRuntimeState state() { return ask<RenderControlRuntimeState>(ZornaEventType::GetRenderRuntimeState); }

    ZornaModuleManager m_manager;
    bool m_started = false;
};

TEST_F(RenderControlBus, AnswersDefaultsUntilStopRemovesItsRoutes)
{
    ASSERT_NE(m_manager.getRegistry().value("DrawTuning").instance, nullptr);
    EXPECT_EQ(ask<RenderControlEffectiveSettings>(ZornaEventType::GetEffectiveRenderSettings),
              RenderControlEffectiveSettings());
    EXPECT_EQ(state(), RenderControlRuntimeState());

    m_manager.shutdown(ZornaBootstrap::key());
    m_started = false;
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(ZornaEventType::GetRenderRuntimeState).isValid());
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, fieldOfView(90.0)).isValid());
}

TEST_F(RenderControlBus, OverridesAnswerAndBroadcastTheirChange)
{
    Broadcasts seen;
    // 70 publishes the runtime state only.
    const auto withContext = ask<RenderControlEffectiveSettings>(ZornaEventType::SetRenderDataContext, qualityOnlyContext());
    EXPECT_EQ(withContext.pluginSettings, (TarsilonSettingValueMap{{"quality", doubleValue(1000)}}));
    EXPECT_EQ(seen.take(), QList<int>{76});
    ASSERT_EQ(seen.states.size(), 1);
    EXPECT_TRUE(seen.states.last().hasDataContext);

    // Only the field of view changes: a change record for the canvas domain alone.
    const auto effective = ask<RenderControlEffectiveSettings>(ZornaEventType::ApplyRenderUserOverrides, fieldOfView(90.0));
    EXPECT_EQ(effective.canvas.fieldOfView, 90.0);
    EXPECT_EQ(seen.take(), QList<int>{75});
    ASSERT_EQ(seen.changes.size(), 1);
    const RenderControlEffectiveSettingsChange change = seen.changes.last();
    EXPECT_EQ(change.revision, 1u);
    EXPECT_TRUE(change.canvasChanged);
    EXPECT_FALSE(change.pluginSettingsChanged);
    EXPECT_EQ(change.settings, effective);
    EXPECT_EQ(change.userOverrides, fieldOfView(90.0));

    // The applier's report is answered with the state and published.
    const auto reported = ask<RenderControlRuntimeState>(ZornaEventType::ReportRenderSettingsApplyResolution,
                                                        report(1, fieldOfView(90.0), true, true));
    EXPECT_EQ(reported, state());
    EXPECT_EQ(seen.take(), QList<int>{76});

    // The same overrides again while settled: a new revision, the state published, nothing to apply.
    ask<RenderControlEffectiveSettings>(ZornaEventType::ApplyRenderUserOverrides, fieldOfView(90.0));
    EXPECT_EQ(seen.take(), QList<int>{76});
    EXPECT_EQ(seen.states.last().revision, 2u);
    EXPECT_EQ(seen.states.last(), state());

    // An empty payload list: the operation is not run.
    const RenderControlRuntimeState before = state();
    const QVariant reply = ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, EmptyListPayload());
    ASSERT_EQ(reply.userType(), qMetaTypeId<RenderControlEffectiveSettings>());
    EXPECT_EQ(qvariant_cast<RenderControlEffectiveSettings>(reply), RenderControlEffectiveSettings())
        << "the default record, not the 90 degrees in force";
    spin(100);
    EXPECT_TRUE(seen.order.isEmpty());
    EXPECT_EQ(state(), before);

    // A resolution for revision 0 changes nothing but is answered and published.
    const auto ignored = ask<RenderControlRuntimeState>(ZornaEventType::ReportRenderSettingsApplyResolution,
                                                       report(0, RenderControlUserOverrides(), true, true));
    EXPECT_EQ(ignored, before);
    EXPECT_EQ(seen.take(), QList<int>{76});
    EXPECT_EQ(state(), before);

    // 69 evaluates without changing or publishing anything.
    RenderControlDataContext preferring = qualityOnlyContext();
    preferring.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverModeSecond);
    const auto evaluated = ask<RenderControlEffectiveSettings>(ZornaEventType::EvaluateRenderSettings, preferring);
    EXPECT_EQ(evaluated.canvas, (RenderControlCanvasSettings{90.0, 1.2f, RenderControlDriverModeSecond}));
    spin(100);
    EXPECT_TRUE(seen.order.isEmpty());
    EXPECT_EQ(state(), before);
}

TEST_F(RenderControlBus, ADataContextOnlyEverPublishesTheState)
{
    Broadcasts seen;
    ask<RenderControlEffectiveSettings>(ZornaEventType::SetRenderDataContext, qualityOnlyContext());
    RenderControlUserOverrides overrides = fieldOfView(100.0);
    overrides.pluginSettings = {{"quality", doubleValue(2500)}};
    ask<RenderControlEffectiveSettings>(ZornaEventType::ApplyRenderUserOverrides, overrides);
    EXPECT_EQ(seen.take(), (QList<int>{76, 75}));
    ASSERT_TRUE(seen.changes.last().canvasChanged && seen.changes.last().pluginSettingsChanged);

    // Both domains are pending and the effective settings change: still 76 alone.
    RenderControlDataContext next = qualityOnlyContext();
    next.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverModeFirst);
    const auto effective = ask<RenderControlEffectiveSettings>(ZornaEventType::SetRenderDataContext, next);
    EXPECT_EQ(effective.canvas.renderingMode, RenderControlDriverModeFirst);
    EXPECT_EQ(seen.take(), QList<int>{76});
    EXPECT_EQ(seen.states.last().revision, 1u);

    // Reset goes the way of an apply.
    const auto reset = ask<RenderControlEffectiveSettings>(ZornaEventType::ResetRenderUserOverrides);
    EXPECT_EQ(reset.canvas, (RenderControlCanvasSettings{60.0, 1.2f, RenderControlDriverModeFirst}));
    EXPECT_EQ(seen.take(), QList<int>{75});
    EXPECT_EQ(seen.changes.last().revision, 2u);
    EXPECT_EQ(seen.changes.last().userOverrides, RenderControlUserOverrides());
}

} // namespace
