// The update road: the 1.0.0 package installs through its wizard; the installed viewer, pointed at the
// loopback update server, finds the 9.9.9 package, downloads it through one cut connection, and hands it
// to the updater, whose package wizard upgrades the installation; the upgraded viewer then closes the
// update. Every program is driven by one click script whose entries name their program.
#include "SetupRoad.h"

#include "LoopbackUpdateServer.h"

#include <DirAtlas.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

using namespace setuproad;
using tarsilon::test::LoopbackUpdateServer;
using tarsilon::test::waitUntil;

namespace {

const QString kOld = QStringLiteral(TARSILON_PACKAGE_VERSION);
const QString kNew = QStringLiteral("9.9.9");
const QString kOfferUuid = QStringLiteral("e2e-upgrade-offer");

bool replied(const LoopbackUpdateServer& server, const QString& uuid, const QString& status)
{
    for (const auto& reply : server.upgradeReplies())
        if (reply.uuid == uuid && reply.status == status)
            return true;
    return false;
}

} // namespace

TEST(UpdateRoad, InstalledViewerDownloadsResumesAndHandsOverToTheUpgradeWizard)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    prepareEnvironment();
    const QString prefix = defaultPrefix();
    ASSERT_TRUE(QFileInfo(packagePath(kOld)).isExecutable());
    ASSERT_TRUE(QFileInfo(packagePath(kNew)).isExecutable());

    // 1.0.0, installed through its wizard without starting the viewer.
    const QStringList installClicks = wizardInstallClicks(QStringLiteral("TarsilonSetup"), false);
    ASSERT_EQ(runToEnd(packagePath(kOld), {}, drivenEnvironment(installClicks.join(QLatin1Char(',')), {}), kRunMs), 0);
    ASSERT_EQ(readJson(installStatePath()).value(QStringLiteral("version")).toString(), kOld);

    // The server offers the 9.9.9 package and cuts its first transfer half-way.
    LoopbackUpdateServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString name = QFileInfo(packagePath(kNew)).fileName();
    server.addPackage(name, packagePath(kNew));
    const QByteArray route = "/packages/" + name.toUtf8();
    tarsilon::test::RouteFault cut;
    cut.cutAfterBytes = QFileInfo(packagePath(kNew)).size() / 2 + 1;
    server.tls().setFault(route, cut);
    server.setOffer(server.offerFor(name, kNew, kOfferUuid));

    {
        QDir().mkpath(QFileInfo(DirAtlas::getSettingsFilePath()).absolutePath());
        QSettings settings(DirAtlas::getSettingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Update/ServiceUrl"), server.baseUrl());
        settings.setValue(QStringLiteral("Update/AppSecret"), LoopbackUpdateServer::Options().appSecret);
        settings.setValue(QStringLiteral("Update/AutoUpdateCheckEnabled"), true);
    }

    // The viewer: the button, then "Install" once downloaded; the package's wizard: the upgrade, no launch
    // (the updater starts the installation afterwards).
    const QString grabs = tarsilon::test::tempRoot() + QStringLiteral("/grabs-update");
    QStringList clicks{QStringLiteral("Tarsilon:UpdateTitleBarButton"), QStringLiteral("Tarsilon:UpdateInstallButton")};
    clicks += wizardInstallClicks(QStringLiteral("TarsilonSetup"), false);
    QProcessEnvironment environment = drivenEnvironment(clicks.join(QLatin1Char(',')), grabs);
    environment.insert(QStringLiteral("TARSILON_TEST_CA_FILE"), server.caFile());
    QProcess viewer;
    viewer.setProcessEnvironment(environment);
    viewer.setProcessChannelMode(QProcess::ForwardedChannels);
    viewer.setWorkingDirectory(prefix);
    viewer.start(prefix + QStringLiteral("/Tarsilon"), QStringList());
    ASSERT_TRUE(viewer.waitForStarted(30000));

    // The offer shows on the title bar (its grab before the click), the download resumes after the cut with a
    // range, and "Install" ends the viewer.
    const QString available = grabs + QStringLiteral("/01-UpdateTitleBarButton.png");
    // Read whole: the grab is written while this waits.
    EXPECT_TRUE(waitUntil([&] { return !QImage(available).isNull(); }, 120000));
    const QString shot = tarsilon::test::artifactPath(QStringLiteral("e2e-update-available.png"));
    QFile::remove(shot);
    EXPECT_TRUE(QFile::copy(available, shot));
    ASSERT_TRUE(waitUntil([&] { return viewer.state() == QProcess::NotRunning; }, kRunMs));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    const auto transfers = server.tls().requestsTo(route);
    ASSERT_GE(transfers.size(), 2);
    EXPECT_TRUE(transfers.first().header("Range").isEmpty());
    EXPECT_TRUE(transfers.last().header("Range").startsWith("bytes=")) << transfers.last().header("Range").toStdString();
    EXPECT_NE(transfers.last().header("Range"), QByteArray("bytes=0-"));

    // The updater ran the package; its wizard upgraded the installation and the updater started it again.
    EXPECT_TRUE(waitUntil([&] { return readJson(installStatePath()).value(QStringLiteral("version")).toString() == kNew; },
                          kRunMs))
        << tarsilon::test::readFile(installStatePath()).toStdString();
    EXPECT_TRUE(tarsilon::test::readFile(prefix + QStringLiteral("/product/product.xml")).contains("<MajorVersion>9<"));
    // The new viewer closes the update: the offer answered "03", the pending install and the package gone.
    EXPECT_TRUE(waitUntil([&] { return replied(server, kOfferUuid, QStringLiteral("03")); }, kRunMs));
    const QString viewerProgram = prefix + QStringLiteral("/Tarsilon");
    EXPECT_FALSE(processesOf(viewerProgram).isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] {
            const QJsonObject state = readJson(DirAtlas::getUpdateStateFilePath());
            return state.value(QStringLiteral("installPending")).toObject().value(QStringLiteral("version")).toString().isEmpty();
        },
        60000));
    EXPECT_TRUE(QDir(DirAtlas::getUpdateDownloadCacheDirPath()).entryList({QStringLiteral("*.run")}, QDir::Files).isEmpty());
    keepGrabs(grabs, QStringLiteral("update"));
    endProcessesOf(viewerProgram);
    EXPECT_TRUE(waitUntil([&] { return leftoverRunners().isEmpty(); }, 60000))
        << leftoverRunners().join(QLatin1Char(' ')).toStdString();
    server.stop();
}
