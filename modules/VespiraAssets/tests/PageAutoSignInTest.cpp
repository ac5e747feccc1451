// The cloud page's automatic sign-in against four loopback regional servers, with the saved sign-in in a
// keyring of its own (tests/support/run-with-keyring.sh).
#include "RegionalServers.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraView.h"
#include "VespiraRegionDetector.h"

#include <AppSettingsManager.h>
#include <TestSupport.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::RouteFault;
using tarsilon::test::waitUntil;

namespace {

const QString Password = QStringLiteral("pw-41aa-secret");
using regionalservers::server;
// Registered during static initialisation, so the four servers exist before any test runs. Google
// Test owns the environment and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new regionalservers::Environment(Password));

// Counts POST requests to the login route on one region's TLS server since SetUp cleared its
// request list.
int loginCount(int region)
{
    int n = 0;
    for (const auto& request : server(region).tls().requests()) {
        if (request.method == "POST" && request.path == LoopbackCloudServer::pathOf("/login"))
            ++n;
    }
    return n;
}

} // namespace

class PageAutoSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.resize(900, 600);
        UxNotificationManager::getInstance()->setHostWidget(&host, 0);
        host.show();
        // The loop covers all four regions, China through NorthAmerica.
        for (int region = China; region <= NorthAmerica; ++region) {
            regionalservers::setProbeAnswer(region, 0);
            server(region).tls().releaseStalls(); // probes an earlier test left held
            // A default RouteFault clears any login failure a previous test set.
            server(region).tls().setFault(LoopbackCloudServer::pathOf("/login"), RouteFault());
            // Cleared so that loginCount sees only this test's requests.
            server(region).tls().clearRequests();
        }
        // Each test starts with no override, the automatic region, no remembered region and a
        // saved sign-in flagged for automatic use, and changes only what it needs.
        qunsetenv("TARSILON_VESPIRA_API_BASE_URL");
        AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("auto"));
        AppSettingsManager::instance()->setVespiraLastDetectedRegion(QString());
        ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({QStringLiteral("alice"), Password, true}));
    }
    void TearDown() override
    {
        qunsetenv("TARSILON_VESPIRA_API_BASE_URL");
        // Closed here so that a notification id from one test never shows up in the next.
        for (int id : UxNotificationManager::getInstance()->getNotificationIds())
            UxNotificationManager::getInstance()->closeNotification(id);
        UxNotificationManager::getInstance()->removeHostWidget(0);
    }
    static SessionSnapshot snapshotOf(const ResourceCenterVespiraView& page)
    {
        return page.sessionAdapter()->sessionSnapshot();
    }
    // Every probe waits for releaseProbes, so that a sign-in failure surely arrives while the detection
    // runs; the page's detection gets bounds far above any wait. Set before the page's first event.
    static void holdProbes()
    {
        RouteFault held;
        // noAnswer holds each probe request open until releaseStalls.
        held.noAnswer = true;
        for (int region = China; region <= NorthAmerica; ++region)
            server(region).tls().setFault(LoopbackCloudServer::ApiPath, held);
    }
    static void holdDetectionOpen(ResourceCenterVespiraView& page)
    {
        // Ten minutes for both bounds, far above any wait in these tests.
        page.regionDetector()->setTimeouts(600000, 600000);
    }
    // The held probes and all later ones answer at once; the `unreachable` regions with 503.
    static void releaseProbes(QList<int> unreachable)
    {
        for (int region = China; region <= NorthAmerica; ++region) {
            regionalservers::setProbeAnswer(region, 0, unreachable.contains(region) ? 503 : 404);
            server(region).tls().releaseStalls();
        }
    }
    static void failLogins(int region)
    {
        RouteFault fault;
        // Every login to this region gets 503 until SetUp resets the route.
        fault.status = 503;
        server(region).tls().setFault(LoopbackCloudServer::pathOf("/login"), fault);
    }

    QWidget host;
};

TEST_F(PageAutoSignInTest, AnExplicitRegionSignsInOncePerPageLife)
{
    AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("europe"));
    ResourceCenterVespiraView page;
    ASSERT_TRUE(waitUntil([&] { return snapshotOf(page).state == SignedIn; }));
    EXPECT_EQ(snapshotOf(page).serviceRegion, int(Europe));
    EXPECT_EQ(loginCount(Europe), 1);
    EXPECT_EQ(loginCount(China) + loginCount(Japan) + loginCount(NorthAmerica), 0);
    EXPECT_FALSE(page.regionConnectionViewModel().detecting) << "an explicit region detects nothing";

    // Signing out and asking again must not start a second login; the 300 ms spin gives a second
    // request time to reach the server.
    page.sessionAdapter()->signOut();
    page.startAutomaticSignIn();
    tarsilon::test::spin(300);
    EXPECT_EQ(loginCount(Europe), 1) << "once per page life";
}

TEST_F(PageAutoSignInTest, AFailureDuringDetectionFailsOverOnceWithTheFailedRegionLast)
{
    // Japan is remembered, so it is tried at once while the held probes keep detection running.
    AppSettingsManager::instance()->setVespiraLastDetectedRegion(QStringLiteral("japan"));
    holdProbes();
    failLogins(Japan);
    ResourceCenterVespiraView page;
    holdDetectionOpen(page);
    QSignalSpy logins(page.sessionAdapter(), &ResourceCenterVespiraSessionAdapter::loginFinished);
    ASSERT_TRUE(waitUntil([&] { return logins.count() == 1; })) << "the remembered region at once";
    EXPECT_EQ(loginCount(Japan), 1);
    EXPECT_TRUE(page.regionConnectionViewModel().detecting);
    // With China and Europe unreachable, Japan and NorthAmerica remain. Japan failed and goes
    // last, so the single failover goes to NorthAmerica, which is then remembered.
    releaseProbes({China, Europe});
    ASSERT_TRUE(waitUntil([&] { return snapshotOf(page).state == SignedIn; }));
    EXPECT_EQ(snapshotOf(page).serviceRegion, int(NorthAmerica)) << "Japan answered best but failed: ranked last";
    EXPECT_EQ(loginCount(NorthAmerica), 1);
    EXPECT_EQ(loginCount(China) + loginCount(Europe), 0);
    EXPECT_EQ(AppSettingsManager::instance()->getVespiraLastDetectedRegion(), QStringLiteral("north-america"));
    // -1 means no sign-in notification, since the failover succeeded.
    EXPECT_EQ(page.signInNotificationId(), -1);
}

TEST_F(PageAutoSignInTest, ASecondFailureIsReportedWithItsAction)
{
    AppSettingsManager::instance()->setVespiraLastDetectedRegion(QStringLiteral("japan"));
    holdProbes();
    failLogins(Japan);
    failLogins(NorthAmerica);
    ResourceCenterVespiraView page; // never shown: the notification is wanted
    holdDetectionOpen(page);
    QSignalSpy logins(page.sessionAdapter(), &ResourceCenterVespiraSessionAdapter::loginFinished);
    ASSERT_TRUE(waitUntil([&] { return logins.count() == 1; }));
    EXPECT_TRUE(page.regionConnectionViewModel().detecting);
    EXPECT_EQ(page.signInNotificationId(), -1) << "the first failure waits for the detection";
    releaseProbes({China, Europe});
    // The notification appears only after detection ends and the failover login to NorthAmerica
    // fails too.
    ASSERT_TRUE(waitUntil([&] { return page.signInNotificationId() > 0; }));
    EXPECT_EQ(loginCount(Japan), 1);
    EXPECT_EQ(loginCount(NorthAmerica), 1);
    EXPECT_EQ(loginCount(China) + loginCount(Europe), 0) << "one failover only";
    EXPECT_EQ(page.accountViewModel().attentionState, int(TarsilonResourceCenterAccount::AutomaticSignInFailed));
    QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(page.signInNotificationId());
    ASSERT_NE(bar, nullptr);
    QStringList texts;
    // The bar's labels and its non-empty button texts are read to check the title and that exactly
    // one action is offered.
    for (UxLabel* label : bar->findChildren<UxLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Automatic Sign-In to Vespira Failed")));
    QStringList actions;
    for (UxPushButton* button : bar->findChildren<UxPushButton*>()) {
        if (!button->text().isEmpty())
            actions << button->text();
    }
    ASSERT_EQ(actions.size(), 1);
    EXPECT_TRUE(actions.first() == QStringLiteral("Sign In Again") || actions.first() == QStringLiteral("Use Another Account"))
        << actions.first().toStdString();

    // The page shown: the notification goes. A cancellation is never reported.
    page.show();
    // Showing the page closes the notification. The page is hidden again before the cancellation
    // check.
    EXPECT_EQ(page.signInNotificationId(), -1);
    page.hide();
    Error canceled;
    canceled.code = QStringLiteral("REQUEST_CANCELED");
    // A REQUEST_CANCELED failure leaves no notification, even with the page hidden.
    page.handleAutomaticSignInFailure(canceled);
    EXPECT_EQ(page.signInNotificationId(), -1);
}

TEST_F(PageAutoSignInTest, AnHttpsOverrideIsFollowedWithoutDetectionAndAnHttpOneIgnored)
{
    // An HTTPS override pointing at the Japan server is used directly: no detection runs and the
    // sign-in goes there.
    qputenv("TARSILON_VESPIRA_API_BASE_URL", server(Japan).apiBaseUrl().toUtf8());
    {
        // Scoped so the first page is destroyed before the environment changes.
        ResourceCenterVespiraView page;
        ASSERT_TRUE(waitUntil([&] { return snapshotOf(page).state == SignedIn; }));
        EXPECT_EQ(page.sessionAdapter()->apiBaseUrl(), server(Japan).apiBaseUrl());
        EXPECT_TRUE(page.regionConnectionViewModel().apiBaseUrlOverridden);
        EXPECT_FALSE(page.regionDetector()->isRunning());
        EXPECT_EQ(loginCount(Japan), 1);
    }
    QString plain = server(Europe).apiBaseUrl();
    // The same Europe server under http is not taken as an override. The explicit china region's
    // endpoint is used, and Europe gets no login.
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    qputenv("TARSILON_VESPIRA_API_BASE_URL", plain.toUtf8());
    AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("china"));
    ResourceCenterVespiraView page;
    EXPECT_FALSE(page.regionConnectionViewModel().apiBaseUrlOverridden);
    ASSERT_TRUE(waitUntil([&] { return snapshotOf(page).state == SignedIn; }));
    EXPECT_EQ(page.sessionAdapter()->apiBaseUrl(), server(China).apiBaseUrl()) << "the region's own endpoint";
    EXPECT_EQ(loginCount(Europe), 0);
}

TEST_F(PageAutoSignInTest, ThePreferenceIsStoredAndAnUnflaggedSignInWaits)
{
    AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("china"));
    // Replaces the saved sign-in from SetUp with one whose automatic use is off.
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({QStringLiteral("alice"), Password, false}));
    ResourceCenterVespiraView page;
    tarsilon::test::spin(400);
    EXPECT_EQ(loginCount(China), 0) << "automatic sign-in is off";
    // Saving the preference rewrites only the flag in the saved sign-in; the password read back is
    // unchanged.
    page.saveAutoSignInPreference(true);
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::read(&saved));
    EXPECT_TRUE(saved.autoSignInEnabled);
    EXPECT_EQ(saved.password, Password);
    page.saveAutoSignInPreference(false);
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::read(&saved));
    EXPECT_FALSE(saved.autoSignInEnabled);
}
