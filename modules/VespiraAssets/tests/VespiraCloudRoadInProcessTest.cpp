// The cloud road in this process through the loaded plug-in: the module manager starts the window frame,
// the resource index, the settings panel and the cloud plug-in; the plug-in signs in by itself from the
// keyring (tests/support/run-with-keyring.sh) against the loopback cloud server, and the test browses the
// cloud page's cards down to a result. It drives widgets and the bus only.
#include "CloudPageFixture.h"
#include "LoopbackCloudServer.h"
#include "ModuleHostSupport.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraView.h"
#include "TestCertificateAuthority.h"
#include "VespiraAccountViewModels.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QAbstractItemView>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace modulehost;
using ResourceCenterVespira::Entry;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::artifactPath;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

const QString Password = QStringLiteral("pw-road-9d1e");

// The cloud page's card list and the card of an entry id, invalid while it is not shown.
QAbstractItemView* cardList()
{
    QWidget* page = moduleWidget("ResourceCenterVespiraView");
    if (!page)
        return nullptr;
    for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>())
        if (view->inherits("ResourceCenterCardListView"))
            return view;
    return nullptr;
}

QStringList cardIds()
{
    QStringList ids;
    QAbstractItemView* list = cardList();
    for (int row = 0; list && list->model() && row < list->model()->rowCount(); ++row)
        ids << list->model()->index(row, 0).data(ResourceCenterVespiraView::EntryRole).value<Entry>().entryId;
    return ids;
}

QModelIndex cardOf(const QString& entryId)
{
    QAbstractItemView* list = cardList();
    if (!list || !list->model())
        return {};
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(ResourceCenterVespiraView::EntryRole).value<Entry>().entryId == entryId)
            return index;
    }
    return {};
}

void doubleClickCard(const QModelIndex& index)
{
    QAbstractItemView* list = cardList();
    list->scrollTo(index);
    const QPoint centre = list->visualRect(index).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

} // namespace

TEST(CloudRoadInProcess, SignsInFromTheKeyringAndBrowsesToAResult)
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(var);
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackCloudServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.setAccount("alice", Password);
    server.setToken("tok-road", "Bearer", LoopbackCloudServer::TokenShape::NestedToken);
    server.serveOrganization(cloudpage::organization(server));
    cloudpage::serveThumbnails(server);
    // An https override on the loopback server: followed with no region detection.
    qputenv("TARSILON_VESPIRA_API_BASE_URL", server.apiBaseUrl().toUtf8());
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({QStringLiteral("alice"), Password, true}));
    ASSERT_TRUE(startModules());
    ZornaEventManager::sendSyncEvent(ZornaEventType::ShowStartupWindow);
    using TarsilonResourceCenterAccount::AccountViewModel;
    ASSERT_TRUE(waitUntil(
        [] { return ZornaEventManager::sendSyncEventValue<AccountViewModel>(ZornaEventType::GetCloudAccount).signInState == 2; },
        20000))
        << "the plug-in signs in by itself from the keyring";
    EXPECT_EQ(moduleWidget("ResourceCenterAccountHeaderButton")->toolTip(), QStringLiteral("Open Vespira account settings"));

    // Signed in: the cloud node becomes current at once and shows the organisation's root.
    ASSERT_EQ(activate(QStringLiteral("ResourceCenter.Vespira")), int(TarsilonUiContribution::Activated));
    ASSERT_TRUE(waitUntil([] { return cardOf(QStringLiteral("site:11")).isValid(); }, 15000));
    QWidget* page = moduleWidget("ResourceCenterVespiraView");
    ASSERT_TRUE(page->isVisible());

    // Site → data set → its result.
    doubleClickCard(cardOf(QStringLiteral("site:11")));
    ASSERT_TRUE(waitUntil([] { return cardOf(QStringLiteral("dataset:d09")).isValid(); }, 15000))
        << cardIds().join(',').toStdString();
    doubleClickCard(cardOf(QStringLiteral("dataset:d09")));
    QString resultId;
    ASSERT_TRUE(waitUntil(
        [&] {
            QAbstractItemView* list = cardList();
            for (int row = 0; list && row < list->model()->rowCount(); ++row) {
                const Entry e = list->model()->index(row, 0).data(ResourceCenterVespiraView::EntryRole).value<Entry>();
                if (e.kind == 2)
                    resultId = e.entryId;
            }
            return !resultId.isEmpty();
        },
        15000));

    spin(200);
    const QImage shot = page->grab().toImage();
    shot.save(artifactPath(QStringLiteral("cloud-inprocess-browse.png")));
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the page with its result card is drawn";

    ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key());
    for (int id : UxNotificationManager::getInstance()->getNotificationIds())
        UxNotificationManager::getInstance()->closeNotification(id);
    qunsetenv("TARSILON_VESPIRA_API_BASE_URL");
}
