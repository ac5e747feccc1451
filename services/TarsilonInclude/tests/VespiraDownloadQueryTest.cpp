/*
 * Checks that the cloud-download queries give a neutral answer when no handler answers, or when
 * the reply has the wrong type. Each Responder registers a synchronous handler for one event and
 * lives only inside its block. So the query before any block runs with no handler, and each
 * block's answer comes from that block's reply.
 */
#include "TarsilonVespiraDownloadQuery.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QObject>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers one synchronous event with a fixed reply while it lives.
struct Responder
{
    Responder(ZornaEventType id, QVariant reply)
        : receiver(std::make_unique<QObject>())
    {
        // The reply is captured by value, and the receiver object is passed as the registration's
        // context.
        ZornaEventManager::registerSyncEvent(id, [reply](const QVariant&) { return reply; }, receiver.get());
    }
    std::unique_ptr<QObject> receiver;
};

} // namespace

TEST(VespiraDownloadQuery, CountWithoutPluginWrongTypeAndNumber)
{
    // No handler gives 0, a string reply gives 0 rather than a conversion, and an int reply of 2
    // gives 2.
    EXPECT_EQ(TarsilonVespiraDownloadQuery::getActiveDownloadCount(), 0);
    {
        Responder r(ZornaEventType::GetActiveCloudDownloadCount, QVariant(QStringLiteral("many")));
        EXPECT_EQ(TarsilonVespiraDownloadQuery::getActiveDownloadCount(), 0);
    }
    {
        Responder r(ZornaEventType::GetActiveCloudDownloadCount, QVariant(2));
        EXPECT_EQ(TarsilonVespiraDownloadQuery::getActiveDownloadCount(), 2);
    }
}

TEST(VespiraDownloadQuery, FinalizingAnswerOnlyFromABoolean)
{
    // `answered` starts true to show the query clears it when nothing answers. An int 1 is not
    // taken as a boolean, so both the answer and the flag stay false.
    bool answered = true;
    EXPECT_FALSE(TarsilonVespiraDownloadQuery::hasFinalizingDownloads(&answered));
    EXPECT_FALSE(answered);
    {
        Responder r(ZornaEventType::HasFinalizingCloudDownloads, QVariant(true));
        EXPECT_TRUE(TarsilonVespiraDownloadQuery::hasFinalizingDownloads(&answered));
        EXPECT_TRUE(answered);
    }
    {
        Responder r(ZornaEventType::HasFinalizingCloudDownloads, QVariant(1));
        EXPECT_FALSE(TarsilonVespiraDownloadQuery::hasFinalizingDownloads(&answered));
        EXPECT_FALSE(answered);
    }
}
