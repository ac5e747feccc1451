// The cloud module's sign-out and automatic sign-in switch against a loopback regional server, with the
// saved sign-in in a keyring of its own (tests/support/run-with-keyring.sh).
#include "LoopbackCloudServer.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraView.h"
#include "TestCertificateAuthority.h"
#include "VespiraAssets.h"

#include <AppSettingsManager.h>
#include <SettingsStore.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// The loopback account and the saved sign-in share this password, so an automatic sign-in with the
// saved entry succeeds.
const QString Password = QStringLiteral("pw-77c1-secret");

// Returns false both when no saved sign-in can be read and when its automatic flag is off.
bool savedAutomaticFlag()
{
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    return ResourceCenterVespiraSavedSignIn::read(&saved) && saved.autoSignInEnabled;
}

} // namespace

TEST(ModuleAutoSignIn, SignOutStopsTheAutomaticSignInAndTheSwitchStartsItAgain)
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
    // Clears the proxy variables so that requests go straight to the loopback server.
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(var);
    LoopbackCloudServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.setAccount("alice", Password);
    server.setToken("tok-module", "Bearer", LoopbackCloudServer::TokenShape::NestedToken);
    {
        // Writes a settings file that points the Europe region's API base URL at the loopback
        // server, replacing any file already there.
        const QString file = SettingsStore::configFilePath();
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[Vespira]\n" + serviceRegionApiBaseUrlKey(Europe).toUtf8() + "=" + server.apiBaseUrl().toUtf8()
                  + "\n");
    }
    // Makes this process trust the test certificate authority, so the TLS connection to the
    // loopback server is accepted.
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("europe"));
    // The saved sign-in has its automatic flag on, so the module signs in by itself once it has
    // started.
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({QStringLiteral("alice"), Password, true}));
    // Counts the POST requests to the login path that the server has seen; each sign-in attempt
    // adds one.
    const auto logins = [&] {
        int n = 0;
        for (const auto& request : server.tls().requests())
            n += request.method == "POST" && request.path == LoopbackCloudServer::pathOf("/login") ? 1 : 0;
        return n;
    };

    VespiraAssets module;
    ASSERT_TRUE(module.preInitialize({}));
    ASSERT_TRUE(module.initialize());
    ASSERT_TRUE(module.postInitialize());
    ResourceCenterVespiraView* view = module.cloudView();
    const auto state = [&] { return view->sessionAdapter()->sessionSnapshot().state; };
    ASSERT_TRUE(waitUntil([&] { return state() == SignedIn; }, 15000)) << "the page signs in by itself";
    EXPECT_EQ(module.getCloudAccount().signInState, int(SignedIn));
    EXPECT_EQ(logins(), 1);

    // Signing out turns the automatic sign-in off and keeps the page from signing in again.
    module.handleCloudSignOutRequest();
    // Checked right away, without waiting: the session is already signed out when the call
    // returns.
    EXPECT_EQ(state(), int(SignedOut));
    EXPECT_FALSE(savedAutomaticFlag());
    EXPECT_TRUE(view->automaticSignInAttempted());
    EXPECT_FALSE(module.getCloudSignInPreference().automaticSignInEnabled);
    EXPECT_EQ(view->sessionAdapter()->sessionSnapshot().apiBaseUrl, server.apiBaseUrl())
        << "the region's endpoint stays applied";
    // Waits 300 ms so that a sign-in started after the sign-out would show up in the count.
    spin(300);
    EXPECT_EQ(logins(), 1);

    // The switch on: stored, and one automatic sign-in runs in the same region.
    module.handleCloudAutoSignInChanged(true);
    EXPECT_TRUE(savedAutomaticFlag());
    ASSERT_TRUE(waitUntil([&] { return state() == SignedIn; }, 15000));
    EXPECT_EQ(view->sessionAdapter()->sessionSnapshot().serviceRegion, int(Europe));
    // The switch causes exactly one more login, for a total of two.
    EXPECT_EQ(logins(), 2);
    EXPECT_TRUE(module.getCloudSignInPreference().automaticSignInEnabled);

    // The switch off: stored; the session stays.
    module.handleCloudAutoSignInChanged(false);
    EXPECT_FALSE(savedAutomaticFlag());
    EXPECT_EQ(state(), int(SignedIn));
    // Waits briefly before the preference is checked, and the session is expected to stay signed
    // in.
    spin(100);
    EXPECT_FALSE(module.getCloudSignInPreference().automaticSignInEnabled);

    module.stop();
}
