// The cloud road in this process through the loaded plug-in: the module manager starts the window frame,
// the resource index, the settings panel and the cloud plug-in; the plug-in signs in by itself from the
// keyring (tests/support/run-with-keyring.sh) against the loopback cloud server; the test browses the
// cloud page's cards down to a result and downloads it through the confirmation dialog, and watches the
// started and completed notifications; "Open Data" opens the copy. It drives widgets and the bus only.
#include "CloudPageFixture.h"
#include "LoopbackCloudServer.h"
#include "ModuleHostSupport.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraView.h"
#include "TestArchives.h"
#include "TestCertificateAuthority.h"
#include "VespiraAccountViewModels.h"

#include <AppSettingsManager.h>
#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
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

// Shared by the loopback server's account and the saved sign-in written at 131, so the plug-in's
// automatic sign-in presents the password the server expects.
const QString Password = QStringLiteral("pw-road-9d1e");

// The cloud page's card list and the card of an entry id, invalid while it is not shown.
QAbstractItemView* cardList()
{
    // Returns null until the module manager has contributed the cloud page, so the callers polled
    // by waitUntil get an empty result instead of dereferencing a missing widget.
    QWidget* page = moduleWidget("ResourceCenterVespiraView");
    if (!page)
        return nullptr;
    // Matches by meta-object class name through inherits(), so the first child view of that class
    // or a subclass is taken.
    for (QAbstractItemView* view : page->findChildren<QAbstractItemView*>())
        if (view->inherits("ResourceCenterCardListView"))
            return view;
    return nullptr;
}

QStringList cardIds()
{
    QStringList ids;
    QAbstractItemView* list = cardList();
    // The list and its model are checked on every pass, so an absent page or model yields an empty
    // list; the ids only feed failure messages such as the one at 159.
    for (int row = 0; list && list->model() && row < list->model()->rowCount(); ++row)
        ids << list->model()->index(row, 0).data(ResourceCenterVespiraView::EntryRole).value<Entry>().entryId;
    return ids;
}

// Returns an invalid index while the page, the list or the card is not shown, which is what the
// waits at 152 and 158 poll; with duplicate ids the first row wins.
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

// Precondition: a card list exists and the index is valid, since the list pointer is used without
// a check; callers first wait for cardOf to become valid.
void doubleClickCard(const QModelIndex& index)
{
    QAbstractItemView* list = cardList();
    // Scrolling first keeps the centre from visualRect inside the viewport, so the clicks land on
    // the card rather than outside it.
    list->scrollTo(index);
    const QPoint centre = list->visualRect(index).center();
    // A plain click before the double click gives the view an ordinary press and release on the
    // card, as a real double click would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// The texts of every open notification.
QStringList notificationTexts()
{
    // Every QLabel text of every notification widget is collected, so a title or a body both
    // match; ids whose widget is gone are skipped.
    QStringList texts;
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    for (int id : manager->getNotificationIds())
        if (QWidget* bar = manager->getNotificationWidget(id))
            for (QLabel* label : bar->findChildren<QLabel*>())
                texts << label->text();
    return texts;
}

} // namespace

TEST(CloudRoadInProcess, SignsInBrowsesAndDownloadsThroughTheLoadedPlugIn)
{
    // The application object can exist only once per process, so it is created only if no earlier
    // test did.
    if (!UxApplication::isInitialized())
        UxApplication::init();
    // Unsetting every proxy variable keeps any proxy from the environment out of the requests to
    // the loopback server.
    for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(var);
    // Makes this run's test certificate authority trusted, so the HTTPS connections to the
    // loopback server verify.
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
    LoopbackCloudServer server;
    QString error;
    // On failure the server's error text is streamed into the assertion message.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    server.setAccount("alice", Password);
    server.setToken("tok-road", "Bearer", LoopbackCloudServer::TokenShape::NestedToken);
    server.serveOrganization(cloudpage::organization(server));
    cloudpage::serveThumbnails(server);
    // The result of "d09" is the sample PLY, zipped.
    QTemporaryDir work;
    // The archive lives in the temporary directory and is removed with it when the test ends.
    const QString archive = work.filePath(QStringLiteral("scene.zip"));
    QFile sample(QStringLiteral(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    // One entry named scene.ply holding the sample's bytes; the opened path is later expected to
    // end in /scene.ply.
    ASSERT_TRUE(testarchives::write(archive, QStringLiteral("zip"), {testarchives::file("scene.ply", sample.readAll())}));
    QFile zipped(archive);
    ASSERT_TRUE(zipped.open(QIODevice::ReadOnly));
    // Served under file id f-d09 as d09.zip, with the MD5 hex digest of the very bytes written at
    // 122, read back from the file.
    server.serveDownload(QStringLiteral("f-d09"), archive, QStringLiteral("d09.zip"),
                         QString::fromLatin1(QCryptographicHash::hash(zipped.readAll(), QCryptographicHash::Md5).toHex()));
    // The download root is created and set inside the temporary directory, so the downloaded copy
    // stays out of any real user folder.
    QDir().mkpath(work.filePath(QStringLiteral("downloads")));
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(work.filePath(QStringLiteral("downloads")));
    // An https override on the loopback server: followed with no region detection.
    qputenv("TARSILON_VESPIRA_API_BASE_URL", server.apiBaseUrl().toUtf8());
    // Written before startModules, so the plug-in can find the saved sign-in when it starts.
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({QStringLiteral("alice"), Password, true}));
    // The OpenResource route is registered against this local object, which lives until the end of
    // the test.
    QObject routes;
    QList<TarsilonResourceOpen::OpenTarget> opened;
    ZornaEventManager::registerEvent(
        ZornaEventType::OpenResource,
        [&opened](const QVariant& payload) {
            // The payload may arrive wrapped in a list; then its first element is the OpenTarget.
            const QVariant v = payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload;
            opened << v.value<TarsilonResourceOpen::OpenTarget>();
        },
        &routes, EventThreadType::GuiThread);
    ASSERT_TRUE(startModules());
    // Sent synchronously, so the startup window exists before the sign-in wait begins.
    ZornaEventManager::sendSyncEvent(ZornaEventType::ShowStartupWindow);
    using TarsilonResourceCenterAccount::AccountViewModel;
    // Polls the account mirror for up to 20 seconds until its sign-in state is 2, the state the
    // following comment calls signed in.
    ASSERT_TRUE(waitUntil(
        [] { return ZornaEventManager::sendSyncEventValue<AccountViewModel>(ZornaEventType::GetCloudAccount).signInState == 2; },
        20000))
        << "the plug-in signs in by itself from the keyring";
    // While signed out the same button reads "Sign in to Vespira" (see VespiraModuleHostTest); the
    // tooltip change shows the header followed the sign-in.
    EXPECT_EQ(moduleWidget("ResourceCenterAccountHeaderButton")->toolTip(), QStringLiteral("Open Vespira account settings"));

    // Signed in: the cloud node becomes current at once and shows the organisation's root.
    ASSERT_EQ(activate(QStringLiteral("ResourceCenter.Vespira")), int(TarsilonUiContribution::Activated));
    // The card site:11 is the organisation root the activation must show.
    ASSERT_TRUE(waitUntil([] { return cardOf(QStringLiteral("site:11")).isValid(); }, 15000));
    QWidget* page = moduleWidget("ResourceCenterVespiraView");
    ASSERT_TRUE(page->isVisible());

    // Site → data set → its result.
    doubleClickCard(cardOf(QStringLiteral("site:11")));
    // On a timeout the message lists the card ids that were shown.
    ASSERT_TRUE(waitUntil([] { return cardOf(QStringLiteral("dataset:d09")).isValid(); }, 15000))
        << cardIds().join(',').toStdString();
    doubleClickCard(cardOf(QStringLiteral("dataset:d09")));
    QString resultId;
    ASSERT_TRUE(waitUntil(
        [&] {
            QAbstractItemView* list = cardList();
            // The last entry of kind 2 on the page is taken as the result; the wait ends as soon
            // as one is found.
            for (int row = 0; list && row < list->model()->rowCount(); ++row) {
                const Entry e = list->model()->index(row, 0).data(ResourceCenterVespiraView::EntryRole).value<Entry>();
                if (e.kind == 2)
                    resultId = e.entryId;
            }
            return !resultId.isEmpty();
        },
        15000));

    // Gives the page time to paint before it is grabbed.
    spin(200);
    const QImage shot = page->grab().toImage();
    shot.save(artifactPath(QStringLiteral("cloud-inprocess-browse.png")));
    QSet<QRgb> colours;
    // Samples every fourth pixel on both axes; an 800x600 grab gives 200x150 = 30000 samples, and
    // more than 20 distinct colours count as a drawn page.
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the page with its result card is drawn";

    // Download: the confirmation dialog is drawn; confirming it starts the download.
    QPointer<QWidget> confirm;
    bool confirmed = false;
    QAbstractItemView* list = cardList();
    const QPoint centre = list->visualRect(cardOf(resultId)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    // Queued before the double click: if the dialog runs its own event loop, the double click at
    // 212 returns only after it closes, and this zero-delay timer fires inside that loop to find
    // and confirm it.
    QTimer::singleShot(0, [&] {
        // A fatal assertion here returns only from the lambda; confirmed then stays false, so the
        // wait at 213 fails instead.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::allWidgets())
                if (w->isVisible() && w->inherits("VespiraDownloadConfirmDialog"))
                    confirm = w;
            return !confirm.isNull();
        }));
        spin(100);
        const QImage image = confirm->grab().toImage();
        image.save(artifactPath(QStringLiteral("cloud-download-confirm-inprocess.png")));
        QSet<QRgb> drawn;
        // The dialog is smaller than the page, so every second pixel is sampled.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                drawn.insert(image.pixel(x, y));
        EXPECT_GT(drawn.size(), 20) << "the dialog is drawn";
        QAbstractButton* download = nullptr;
        // The last visible button titled "Download" is clicked.
        for (QAbstractButton* b : confirm->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == QStringLiteral("Download"))
                download = b;
        ASSERT_NE(download, nullptr);
        download->click();
        confirmed = true;
    });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
    // Done when the click happened and the dialog is either deleted or hidden.
    ASSERT_TRUE(waitUntil([&] { return confirmed && (!confirm || !confirm->isVisible()); }, 10000))
        << "no confirmation dialog";
    ASSERT_TRUE(waitUntil([] { return notificationTexts().contains(QStringLiteral("Download Started")); }, 15000))
        << notificationTexts().join('|').toStdString();
    // The download, checksum check and unpacking get up to 60 seconds; the message lists every
    // notification text.
    ASSERT_TRUE(waitUntil([] { return notificationTexts().contains(QStringLiteral("Download Complete")); }, 60000))
        << notificationTexts().join('|').toStdString();

    // "Open Data" opens the downloaded model as a cloud-local copy.
    QAbstractButton* openData = nullptr;
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // The "Open Data" button is searched in every open notification; the last match is kept.
    for (int id : notifications->getNotificationIds())
        if (QWidget* bar = notifications->getNotificationWidget(id))
            for (QAbstractButton* b : bar->findChildren<QAbstractButton*>())
                if (b->text() == QStringLiteral("Open Data"))
                    openData = b;
    ASSERT_NE(openData, nullptr);
    openData->click();
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 30000));
    // Lets any second OpenResource event arrive before the count is checked to be exactly one.
    spin(200);
    ASSERT_EQ(opened.size(), 1);
    const TarsilonResourceOpen::OpenTarget& target = opened.first();
    EXPECT_EQ(target.kind, 0);
    EXPECT_EQ(target.origin, 1);
    EXPECT_EQ(target.openMode, 0);
    EXPECT_EQ(target.source, 4);
    ASSERT_EQ(target.paths.size(), 1);
    EXPECT_TRUE(target.paths.first().endsWith(QStringLiteral("/scene.ply"))) << target.paths.first().toStdString();
    // The opened path must exist on disk as well as end in /scene.ply.
    EXPECT_TRUE(QFileInfo::exists(target.paths.first()));

    // Notifications are closed after the shutdown so none remain visible to later tests in this
    // process.
    ZornaModuleManager::getInstance().shutdown(ZornaBootstrap::key());
    for (int id : UxNotificationManager::getInstance()->getNotificationIds())
        UxNotificationManager::getInstance()->closeNotification(id);
    qunsetenv("TARSILON_VESPIRA_API_BASE_URL");
}
