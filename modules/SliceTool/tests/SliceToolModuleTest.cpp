// The module's life cycle: the candidate-presentation routes live from initialize to stop.
#include "SliceTool.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <gtest/gtest.h>

namespace {

bool prepare(const QString& id)
{
    return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PrepareCandidatePresentation, id);
}

TEST(SliceToolModule, AnswersCandidatePresentationFromInitializeToStop)
{
    SliceTool module;
    EXPECT_EQ(module.getMetadata().moduleName, QStringLiteral("SliceTool"));
    EXPECT_EQ(module.getMetadata().moduleType, 1);
    EXPECT_FALSE(module.postInitialize()) << "nothing built yet";
    ASSERT_TRUE(module.initialize());
    EXPECT_TRUE(module.initialize()) << "a repeated call changes nothing";
    EXPECT_TRUE(module.postInitialize());

    EXPECT_TRUE(prepare(QStringLiteral("load-1")));
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::RollbackCandidatePresentation,
                                                            QStringLiteral("load-1")));
    EXPECT_TRUE(module.preStop());
    EXPECT_TRUE(module.stop());
    EXPECT_FALSE(prepare(QStringLiteral("load-2"))) << "the route ended with the module";
}

} // namespace
