// The cloud page under Xvfb against the loopback cloud server, with a Secret Service of its own: sign-in
// through the dialog, browsing, navigation, page states, requests and screenshots in both themes.
#include "CloudPageFixture.h"
#include "DownloadRoadFixture.h"
#include "ResourceCenterVespiraController.h"
#include "ResourceCenterVespiraSavedSignIn.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraSignInDialog.h"
#include "ResourceCenterVespiraView.h"

#include <AppSettingsManager.h>
#include <TarsilonOutsideText.h>
#include "ResourceCenterVespiraViewParts.h"
#include "TestSupport.h"
#include "VespiraNavigationLog.h"
#include "VespiraPresentation.h"
#include "WidgetOnScreen.h"

#include <ResourceCenterCardListView.h>
#include <ResourceCenterResourceCardDelegate.h>
#include <ResourceCenterStateView.h>
#include <os/CredentialStore.h>

#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxPreviewCard.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QVBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using downloadroad::server;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

using Dialog = ResourceCenterVespiraSignInDialog;

// Returns the first visible top-level sign-in dialog, or nullptr; hidden dialogs are skipped.
Dialog* shownDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Averages the pixels of `rect` clipped to the image. A rect wholly outside gives no pixels, and
// an invalid colour is returned instead of dividing by zero.
QColor meanColor(const QImage& image, const QRect& rect)
{
    qint64 r = 0, g = 0, b = 0, n = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

// Sum of the absolute channel differences, from 0 to 765. For example, red (220,40,40) against
// blue (40,60,220) gives 380.
int distance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// Scales to 64x64 first, so every image is averaged over the same 4096 pixels; tests treat a value
// under 100 as the dark theme.
int lightness(const QImage& image)
{
    return meanColor(image.scaled(64, 64), QRect(0, 0, 64, 64)).lightness();
}

// How often the page logged that it could not delete the saved sign-in.
int credentialClearFailures()
{
    // A missing log counts as zero, so tests compare counts taken before and after an action.
    QFile log(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
    return log.open(QIODevice::ReadOnly) ? log.readAll().count("view.credentialClearFailed") : 0;
}

} // namespace

// Runs the whole page in a shown window against the loopback server, with the fixture's
// organisation, thumbnails and no saved sign-in.
class CloudPageTest : public DownloadRoadTest
{
protected:
    // The API base variable and the server routes are set before the page is built. The select
    // route's reply is cleared, and any saved sign-in is removed so every test starts signed out
    // with nothing saved.
    void SetUp() override
    {
        DownloadRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        qputenv("TARSILON_VESPIRA_API_BASE_URL", server().apiBaseUrl().toUtf8());
        server().serveOrganization(cloudpage::organization(server()));
        cloudpage::serveThumbnails(server());
        server().clearReply("GET", tarsilon::test::LoopbackCloudServer::pathOf("/organizations/actions/select"));
        ResourceCenterVespiraSavedSignIn::remove();
        makePage();
    }

    // The page in a window painted with the theme's background, as the main window hosts it.
    void makePage()
    {
        // Destroying the old window also destroys the old page, its child. A zero-margin layout
        // lets the page fill the 1200x820 window. An exposure failure returns from this helper
        // only.
        window.reset(new QWidget);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window,
                         UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        window->setPalette(palette);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new ResourceCenterVespiraView(window.get());
        // The region connection of the download flow is not part of the page yet: the tests connect the
        // session to the loopback server as the China endpoint themselves.
        page->sessionAdapter()->setServiceEndpoint(China, server().apiBaseUrl(), false);
        layout->addWidget(page);
        window->resize(1200, 820);
        window->show();
        window->activateWindow();
        // The window must be active so key clicks reach the card list.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The window goes first, taking the page with it, so the raw pointer is cleared. The theme
    // goes back to Light for the next test.
    void TearDown() override
    {
        window.reset();
        page = nullptr;
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        DownloadRoadTest::TearDown();
    }

    // Runs `drive` on the sign-in dialog once it is shown, from inside its modal loop.
    void whenDialogShown(std::function<void(Dialog*)> drive)
    {
        // requestSignIn runs a modal loop, so a 20 ms timer polls from inside it. On first seeing
        // the dialog the timer stops and deletes itself before `drive` runs, so `drive` runs once.
        // Parented to the page, the timer is destroyed with the page if no dialog appears.
        auto* timer = new QTimer(page);
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, page, [timer, drive] {
            Dialog* dialog = shownDialog();
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            drive(dialog);
        });
        timer->start();
    }

    // Signs in through the dialog.
    void signInThroughDialog(bool remember)
    {
        whenDialogShown([remember](Dialog* d) {
            d->userNameEdit()->setText("alice");
            d->passwordEdit()->setText(QString::fromLatin1(downloadroad::Password));
            d->rememberPasswordBox()->setChecked(remember);
            d->signInButton()->click();
        });
        // A fatal failure here returns from this helper, not from the calling test.
        ASSERT_EQ(page->requestSignIn(), SignInCompleted);
        // Content with no busy operation means the first listing after sign-in has arrived.
        ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content && !page->isBusy(); }));
    }

    // The theme goes into the file name, for example "cloud-cards-dark.png", so both runs keep
    // their images.
    void save(const QString& name, QWidget* widget)
    {
        widget->grab().save(tarsilon::test::artifactPath(name + "-" + theme() + ".png"));
    }

    QString theme() const { return UxTheme::getInstance()->getThemeMode() == UxTheme::Dark ? "dark" : "light"; }

    // Linear search of column 0 by entry id; returns an invalid index when no card matches.
    QModelIndex cardOf(const QString& entryId) const
    {
        for (int r = 0; r < page->cardModel()->rowCount(); ++r) {
            const QModelIndex index = page->cardModel()->index(r, 0);
            if (index.data(ResourceCenterVespiraView::EntryRole).value<Entry>().entryId == entryId)
                return index;
        }
        return {};
    }

    // Activates a card with the Return key and waits for the folder's listing.
    bool enterWithReturn(const QString& entryId)
    {
        const QModelIndex card = cardOf(entryId);
        if (!card.isValid())
            return false;
        QApplication::setActiveWindow(window.get());
        page->cardList()->setFocus();
        page->cardList()->setCurrentIndex(card);
        // The Return key goes to the focused widget, so focus must have arrived before the key
        // click.
        if (!waitUntil([&] { return page->cardList()->hasFocus(); }, 3000))
            return false;
        const QStringList before = page->pathSegments();
        QTest::keyClick(page->cardList(), Qt::Key_Return);
        return waitUntil([&] { return page->pathSegments() != before && !page->isBusy(); });
    }

    std::unique_ptr<QWidget> window;
    ResourceCenterVespiraView* page = nullptr;
};

// The theme is set before the base SetUp, so the page is built and painted in it.
class CloudPageThemeTest : public CloudPageTest, public ::testing::WithParamInterface<UxTheme::UxThemeMode>
{
protected:
    void SetUp() override
    {
        UxTheme::getInstance()->setThemeMode(GetParam());
        CloudPageTest::SetUp();
    }
};

// Test names get the suffix "Light" or "Dark".
INSTANTIATE_TEST_SUITE_P(Themes, CloudPageThemeTest, ::testing::Values(UxTheme::Light, UxTheme::Dark),
                         [](const auto& info) { return info.param == UxTheme::Dark ? "Dark" : "Light"; });

TEST_P(CloudPageThemeTest, SignInBrowseAndPageStates)
{
    const bool dark = GetParam() == UxTheme::Dark;
    // Signed out at start with a saved sign-in that does not sign in automatically (the automatic one is
    // PageAutoSignInTest's).
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({"alice", QString::fromLatin1(downloadroad::Password), false}));
    // The saved sign-in is written after SetUp built a page, so a new page must read it.
    makePage();
    spin(100);
    EXPECT_EQ(page->bodyState(), ResourceCenterVespiraView::SignedOut);
    EXPECT_TRUE(page->stateView()->isVisible());
    EXPECT_EQ(page->sessionAdapter()->sessionSnapshot().state, ResourceCenterVespira::SignedOut);
    const QImage signedOut = window->grab().toImage();
    save("cloud-signed-out", page);
    // The signed-out page is dark exactly in the dark theme.
    EXPECT_EQ(lightness(signedOut) < 100, dark) << lightness(signedOut);

    // The dialog: blanks, the busy state, a refused password, then success with Remember Password.
    bool checked = false;
    // Checks the prefill, a blank user name disabling the button, the busy state blocking Escape
    // and a title-bar button, and the refused password's message, then signs in with the right
    // password.
    whenDialogShown([&](Dialog* d) {
        EXPECT_EQ(d->userNameEdit()->text(), "alice") << "filled from the saved sign-in";
        d->userNameEdit()->setText("   ");
        d->passwordEdit()->setText("x");
        EXPECT_FALSE(d->signInButton()->isEnabled()) << "a user name of blanks";
        d->userNameEdit()->setText("alice");
        d->passwordEdit()->setText("wrong");
        EXPECT_TRUE(d->signInButton()->isEnabled());
        d->rememberPasswordBox()->setChecked(true);
        d->signInButton()->click();
        EXPECT_TRUE(d->isSigningIn());
        EXPECT_FALSE(d->getTitleBarButton(4)->isEnabled());
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible()) << "Escape is blocked while signing in";
        EXPECT_TRUE(waitUntil([&] { return !d->isSigningIn(); }));
        EXPECT_EQ(d->errorLine()->text(), signInFailurePresentation("LOGIN_CREDENTIAL_INVALID").message);
        d->passwordEdit()->setText(QString::fromLatin1(downloadroad::Password));
        spin(50);
        save("cloud-sign-in-dialog", d);
        checked = true;
        d->signInButton()->click();
    });
    // `checked` proves that the driver ran inside the modal loop before the sign-in completed.
    ASSERT_EQ(page->requestSignIn(), SignInCompleted);
    ASSERT_TRUE(checked);
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content && !page->isBusy(); }));
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    EXPECT_TRUE(ResourceCenterVespiraSavedSignIn::read(&saved));
    // Once signed in, the request completes without showing a dialog.
    EXPECT_EQ(page->requestSignIn(), SignInCompleted) << "signed in: no dialog";

    // Cards with their own thumbnails.
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndex a = cardOf("site:11"), b = cardOf("site:12");
        return a.isValid() && b.isValid() && !a.data(ResourceCenterVespiraView::EntryRole).value<Entry>().thumbnail.isNull()
               && !b.data(ResourceCenterVespiraView::EntryRole).value<Entry>().thumbnail.isNull();
    }));
    spin(100);
    const QImage cards = page->cardList()->viewport()->grab().toImage();
    save("cloud-cards", page);
    for (const QString& site : {QStringLiteral("11"), QStringLiteral("12")}) {
        const QModelIndex index = cardOf("site:" + site);
        QStyleOptionViewItem option;
        option.initFrom(page->cardList());
        option.widget = page->cardList();
        option.rect = page->cardList()->visualRect(index);
        auto* delegate = static_cast<ResourceCenterResourceCardDelegate*>(page->cardList()->itemDelegate());
        // The media rect comes from the delegate's own layout for that card. The sample covers its
        // middle half in width, a quarter in height from a third down: for 200x120 at (0,0), that
        // is (50,40,100,30).
        const QRect mediaRect = UxPreviewCardPainter::layout(delegate->resolvedCardOption(option, index)).mediaRect;
        const QRect media(mediaRect.left() + mediaRect.width() / 4, mediaRect.top() + mediaRect.height() / 3,
                          mediaRect.width() / 2, mediaRect.height() / 4);
        // The painted thumbnail must be within 90 of its site's colour.
        EXPECT_LT(distance(meanColor(cards, media), cloudpage::siteColor(site)), 90)
            << site.toStdString() << " " << meanColor(cards, media).name().toStdString();
    }
    EXPECT_EQ(lightness(window->grab().toImage()) < 100, dark);

    // The table, its widths at 480 px and above 2000 px, and a hand resize.
    page->setViewMode(ResourceCenterVespiraView::Table);
    spin(100);
    EXPECT_TRUE(page->table()->isVisible());
    // The three root entries appear as three table rows.
    EXPECT_EQ(page->tableModel()->rowCount(), 3);
    save("cloud-table", page);

    // Into a site with Return, then a data set: the path bar follows.
    page->setViewMode(ResourceCenterVespiraView::Cards);
    spin(50);
    // Entering the site adds its name to the path; the data set then adds "Scan d09" and is the
    // data-set level with one card.
    ASSERT_TRUE(enterWithReturn("site:11"));
    EXPECT_EQ(page->pathSegments(), (QStringList{"Vespira", "First", "North Quarry"}));
    ASSERT_TRUE(enterWithReturn("dataset:d09"));
    EXPECT_EQ(page->pathSegments(), (QStringList{"Vespira", "First", "North Quarry", "Scan d09"}));
    EXPECT_TRUE(page->isDataSetLevel());
    EXPECT_EQ(page->cardModel()->rowCount(), 1);

    // Back, forward, up, a breadcrumb and refresh.
    page->pathBar()->goBack();
    // Back, forward and up step the path to three, four, then three segments, each waiting for the
    // listing.
    ASSERT_TRUE(waitUntil([&] { return page->pathSegments().size() == 3 && !page->isBusy(); }));
    EXPECT_FALSE(page->isDataSetLevel());
    page->pathBar()->goForward();
    ASSERT_TRUE(waitUntil([&] { return page->pathSegments().size() == 4 && !page->isBusy(); }));
    page->pathBar()->goUp();
    ASSERT_TRUE(waitUntil([&] { return page->pathSegments().size() == 3 && !page->isBusy(); }));
    page->navigateToPath({"Vespira", "First"});
    ASSERT_TRUE(waitUntil([&] { return page->pathSegments().size() == 2 && !page->isBusy(); }));
    EXPECT_EQ(page->cardModel()->rowCount(), 3);
    // A refresh bypasses the cache, so exactly one more "sites" request is made.
    const int listings = server().requestCount("sites");
    emit page->pathBar()->refreshRequested();
    ASSERT_TRUE(waitUntil([&] { return server().requestCount("sites") == listings + 1 && !page->isBusy(); }));

    // Search: no match, then the state view's button resets it.
    page->searchBox()->setText("nothing like this");
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::NoMatch; }));
    // The state view's button clears the search and shows the listing again.
    page->stateView()->actionButton()->click();
    EXPECT_TRUE(page->searchBox()->text().isEmpty());
    EXPECT_EQ(page->bodyState(), ResourceCenterVespiraView::Content);

    // An empty folder.
    server().serveOrganization(QJsonObject{{"sites", QJsonArray()}, {"dataSets", QJsonArray()}, {"total", 0}});
    emit page->pathBar()->refreshRequested();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::EmptyFolder && !page->isBusy(); }));
    spin(50);
    save("cloud-empty-folder", page);

    // A 401 on a listing: the session has expired.
    tarsilon::test::RouteFault unauthorised;
    // A 401 on the data-set listing marks the session expired.
    unauthorised.status = 401;
    server().tls().setFault(tarsilon::test::LoopbackCloudServer::pathOf("/data-sets"), unauthorised);
    emit page->pathBar()->refreshRequested();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::SessionExpired; }, 10000))
        << page->bodyState();
    spin(50);
    save("cloud-session-expired", page);
    server().tls().clearFaults();

    // Signing in again first signs the expired session out.
    ASSERT_EQ(page->sessionAdapter()->sessionSnapshot().state, Expired);
    // Records the session state when the dialog appears, which shows the expired session was
    // signed out before it.
    int stateWhenShown = -1;
    whenDialogShown([&](Dialog* d) {
        stateWhenShown = page->sessionAdapter()->sessionSnapshot().state;
        d->reject();
    });
    EXPECT_EQ(page->requestSignIn(), SignInUnavailable);
    EXPECT_EQ(stateWhenShown, ResourceCenterVespira::SignedOut);
}

TEST_F(CloudPageTest, WithoutRememberPasswordTheSavedSignInIsDeleted)
{
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({"alice", "old-password", false}));
    // Baseline count of logged deletion failures.
    const int failuresBefore = credentialClearFailures();
    // Signing in without the box ticked deletes the saved sign-in.
    signInThroughDialog(false);
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    EXPECT_FALSE(ResourceCenterVespiraSavedSignIn::read(&saved));
    // With nothing saved, a second deletion counts as done: no failure is logged for it either.
    EXPECT_TRUE(ResourceCenterVespiraSavedSignIn::remove());
    page->sessionAdapter()->signOut();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::SignedOut; }));
    // A second such sign-in, with nothing saved, must log no deletion failure.
    signInThroughDialog(false);
    EXPECT_EQ(credentialClearFailures(), failuresBefore);
}

TEST_F(CloudPageTest, ALoginResultAfterTheDialogClosedChangesNothing)
{
    ASSERT_TRUE(ResourceCenterVespiraSavedSignIn::write({"alice", "old-password", false}));
    // The login answer is held back until the dialog is gone.
    tarsilon::test::RouteFault slow;
    // The login answer is delayed 800 ms so that it arrives after the dialog is closed.
    slow.delayMs = 800;
    server().tls().setFault(tarsilon::test::LoopbackCloudServer::pathOf("/login"), slow);
    QSignalSpy finished(page->sessionAdapter(), &AccountSessionPort::loginFinished);
    whenDialogShown([](Dialog* d) {
        d->userNameEdit()->setText("alice");
        d->passwordEdit()->setText(QString::fromLatin1(downloadroad::Password));
        d->rememberPasswordBox()->setChecked(false);
        d->signInButton()->click();
        // The dialog is closed right after the attempt starts.
        d->reject();
    });
    EXPECT_EQ(page->requestSignIn(), SignInUnavailable);
    // Waits for the late login answer, then gives it time to act.
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 30000));
    spin(100);
    server().tls().clearFaults();
    ResourceCenterVespiraSavedSignIn::SavedPasswordLogin saved;
    // The abandoned attempt leaves the old saved password in place.
    EXPECT_TRUE(ResourceCenterVespiraSavedSignIn::read(&saved)) << "the abandoned attempt deletes nothing";
    EXPECT_EQ(saved.password, "old-password");
}

TEST_F(CloudPageTest, OrganizationsPathsAndTheLoadingView)
{
    cloudpage::serveTwoOrganizations(server());
    signInThroughDialog(true);
    // Two organisations are offered; ORG-1, flagged current, is selected.
    ASSERT_EQ(page->organizationBox()->count(), 2);
    EXPECT_EQ(page->organizationBox()->currentData().toString(), "ORG-1");

    // An operation that ends before 800 ms never shows the loading view.
    bool loadingSeen = false;
    emit page->pathBar()->refreshRequested();
    // Polls the indicator throughout the quick refresh, then waits past the 800 ms delay to show
    // it never appears.
    waitUntil([&] {
        loadingSeen = loadingSeen || page->isLoadingIndicatorShown();
        return !page->isBusy();
    });
    spin(900);
    EXPECT_FALSE(loadingSeen || page->isLoadingIndicatorShown());

    // A slow one does, until it ends.
    QJsonObject slowOrganization = cloudpage::organization(server());
    // A 1500 ms delay on the sites listing is longer than the delay before the indicator.
    slowOrganization.insert("delays", QJsonObject{{"sites", 1500}});
    server().serveOrganization(slowOrganization);
    emit page->pathBar()->refreshRequested();
    EXPECT_TRUE(waitUntil([&] { return page->isLoadingIndicatorShown(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !page->isBusy() && !page->isLoadingIndicatorShown(); }, 10000));
    server().serveOrganization(cloudpage::organization(server()));

    // A path naming the other organisation selects it exactly once; its path is remembered.
    ASSERT_TRUE(enterWithReturn("site:11"));
    const QStringList firstPath = page->pathSegments();
    QSignalSpy organizations(page->controller(), &ResourceCenterVespiraController::organizationsChanged);
    // A path naming the second organisation selects it exactly once.
    page->navigateToPath({"Vespira", "Second"});
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(organizations.size(), 1);
    EXPECT_EQ(page->organizationBox()->currentData().toString(), "ORG-2");
    EXPECT_EQ(page->pathSegments(), (QStringList{"Vespira", "Second"}));

    // The organisation root lists both; Return on one selects it.
    page->navigateToPath({"Vespira"});
    // The organisation root lists both organisations as cards.
    EXPECT_TRUE(page->isAtOrganizationRoot());
    EXPECT_EQ(page->cardModel()->rowCount(), 2);
    organizations.clear();
    ASSERT_TRUE(enterWithReturn("vespira-organization:ORG-1"));
    EXPECT_EQ(organizations.size(), 1);
    EXPECT_EQ(page->organizationBox()->currentData().toString(), "ORG-1");

    // The table's widths: every column at its minimum at 480 px, none above its maximum at 2000 px.
    ASSERT_TRUE(enterWithReturn("site:11"));
    ASSERT_TRUE(enterWithReturn("dataset:d09"));
    page->setViewMode(ResourceCenterVespiraView::Table);
    QHeaderView* header = page->table()->horizontalHeader();
    // Widths of all seven columns; a hidden column counts as 0.
    const auto widths = [&] {
        QList<int> w;
        for (int c = 0; c < 7; ++c)
            w << (page->table()->isColumnHidden(c) ? 0 : header->sectionSize(c));
        return w;
    };
    // Adds the difference between page and viewport widths, so the viewport itself becomes 480 px.
    page->resize(480 + (page->width() - page->table()->viewport()->width()), page->height());
    ASSERT_TRUE(waitUntil([&] { return page->table()->viewport()->width() <= 480; }, 5000));
    spin(100);
    // At 480 px every column sits at its minimum; column 4 stays hidden.
    EXPECT_EQ(widths(), (QList<int>{240, 80, 80, 80, 0, 240, 160}));
    page->resize(2100, page->height());
    spin(200);
    const QList<int> wide = widths();
    const QList<int> maxima{640, 240, 160, 160, 0, 240, 160};
    for (int c = 0; c < 7; ++c)
        EXPECT_LE(wide.at(c), maxima.at(c)) << c;
    // A width set by hand survives a later resize, until resetColumnWidths discards it.
    header->resizeSection(0, 300);
    page->resize(1800, page->height());
    spin(200);
    EXPECT_EQ(header->sectionSize(0), 300) << "a hand resize holds";
    page->resetColumnWidths();
    EXPECT_NE(header->sectionSize(0), 300);
}

TEST_F(CloudPageTest, SwitchingAccountsAndDownloadFailures)
{
    signInThroughDialog(true);
    // While signing in, switching is refused and pauses nothing.
    page->controller()->requestPasswordLogin("alice", QString::fromLatin1(downloadroad::Password));
    ASSERT_EQ(page->sessionAdapter()->sessionSnapshot().state, ResourceCenterVespira::SigningIn);
    EXPECT_FALSE(page->switchAccount());
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content && !page->isBusy(); }));

    // Switching back to the same account resumes exactly what the switch paused.
    CloudDownloadManager* downloads = page->downloadManager();
    Entry result = downloadroad::entryFor(page->sessionAdapter()->sessionSnapshot());
    result.kind = 2;
    tarsilon::test::FileRoute stall;
    stall.stallAfterBytes = downloadroad::fixture().archiveSize / 2;
    // Stalls the download halfway so it is still running when the switch begins.
    server().setDownloadFileRoute(stall);
    QSignalSpy progress(downloads, &CloudDownloadManager::downloadProgressChanged);
    const QString id = downloads->startDownload(result);
    // On failure, reports the last progress error code, or that no progress came.
    ASSERT_FALSE(id.isEmpty()) << (progress.isEmpty() ? std::string("no progress")
                                                      : progress.last().first().value<CloudDownloadProgress>().error.code.toStdString());
    ASSERT_TRUE(waitUntil([&] { return downloads->task(id) && downloads->task(id)->bytesReceived > 0; }, 60000))
        << cloudDownloadStatusName(downloads->task(id)->status).toStdString() << " "
        << downloads->task(id)->error.code.toStdString() << " " << downloads->task(id)->error.message.toStdString();
    QStringList statusesDuringDialog;
    // Records the status at the moment the dialog appears, checks the empty user name, releases
    // the stall, and signs the same account back in.
    whenDialogShown([&](Dialog* d) {
        statusesDuringDialog << cloudDownloadStatusName(downloads->task(id)->status);
        EXPECT_TRUE(d->userNameEdit()->text().isEmpty()) << "switching starts empty";
        server().tls().releaseStalls();
        server().setDownloadFileRoute(tarsilon::test::FileRoute{});
        d->userNameEdit()->setText("alice");
        d->passwordEdit()->setText(QString::fromLatin1(downloadroad::Password));
        d->signInButton()->click();
    });
    EXPECT_TRUE(page->switchAccount());
    // The switch paused the download before showing the dialog.
    EXPECT_EQ(statusesDuringDialog, QStringList{"Paused"});
    // Signing the same account back in resumed the paused download to completion.
    EXPECT_TRUE(waitUntil([&] { return downloads->task(id) && downloads->task(id)->status == Downloaded; }, 60000))
        << cloudDownloadStatusName(downloads->task(id)->status).toStdString();

    // A download-folder failure raises no failure notice; another failure does.
    CloudDownloadProgress failed;
    // A synthetic failed progress is given to the page directly.
    failed.taskId = "t";
    failed.status = Failed;
    failed.error.code = "DOWNLOAD_FOLDER_UNAVAILABLE";
    page->handleDownloadProgress(failed);
    // A folder failure raises no notice; the network failure raises exactly one.
    EXPECT_EQ(page->failureNotificationRaises(), 0);
    failed.error.code = "NETWORK_ERROR";
    page->handleDownloadProgress(failed);
    EXPECT_EQ(page->failureNotificationRaises(), 1);
}

TEST_F(CloudPageTest, StateViewActionsFollowTheBodyStateAndWaitWhileBusy)
{
    // Counters restart whenever an organisation is served.
    const auto listings = [] { return server().requestCount("sites") + server().requestCount("data-sets"); };
    // Requests made by one listing, measured in the loop and used later as the expected count.
    int perListing = 0;
    QAbstractButton* action = page->stateView()->actionButton();

    // Signed out: the action asks for a sign-in.
    ASSERT_EQ(page->bodyState(), ResourceCenterVespiraView::SignedOut);
    whenDialogShown([](Dialog* d) {
        d->userNameEdit()->setText("alice");
        d->passwordEdit()->setText(QString::fromLatin1(downloadroad::Password));
        d->rememberPasswordBox()->setChecked(false);
        d->signInButton()->click();
    });
    // Signed out, the state view's button opens the sign-in dialog.
    action->click();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content && !page->isBusy(); }));

    // An empty folder and a failed listing: the action lists the folder again, past the cache.
    struct Case
    {
        const char* label;
        ResourceCenterVespiraView::BodyState state;
        std::function<void()> breakIt;
    };
    // Each case breaks the server in one way and names the body state this must produce.
    const Case cases[] = {
        {"empty folder", ResourceCenterVespiraView::EmptyFolder,
         [] { server().serveOrganization(QJsonObject{{"sites", QJsonArray()}, {"dataSets", QJsonArray()}, {"total", 0}}); }},
        {"request failed", ResourceCenterVespiraView::RequestFailed,
         [] {
             tarsilon::test::RouteFault fault;
             fault.status = 500;
             server().tls().setFault(tarsilon::test::LoopbackCloudServer::pathOf("/data-sets"), fault);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.breakIt();
        emit page->pathBar()->refreshRequested();
        ASSERT_TRUE(waitUntil([&] { return page->bodyState() == c.state && !page->isBusy(); }, 10000)) << page->bodyState();
        server().tls().clearFaults();
        // Serving the organisation restarts the counters, so `before` is read afterwards.
        server().serveOrganization(cloudpage::organization(server()));
        const int before = listings();
        action->click();
        ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content && !page->isBusy(); }));
        // The action listed again instead of answering from the cache.
        EXPECT_GT(listings(), before);
        perListing = listings() - before;
    }

    // While busy the action does nothing, even when its signal comes.
    server().serveOrganization(QJsonObject{{"sites", QJsonArray()}, {"dataSets", QJsonArray()}, {"total", 0},
                                           {"delays", QJsonObject{{"sites", 1500}}}});
    // The refresh is slowed to 1500 ms so the page stays busy while the signal is emitted.
    emit page->pathBar()->refreshRequested();
    ASSERT_TRUE(page->isBusy());
    // The signal is emitted directly, so the page itself must ignore it while busy.
    emit action->clicked();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }, 10000));
    spin(300);
    EXPECT_EQ(page->bodyState(), ResourceCenterVespiraView::EmptyFolder);
    // Counters restarted when this organisation was served, so one listing's requests show the
    // action added none.
    EXPECT_EQ(listings(), perListing) << "the refresh's own listing only";
    server().serveOrganization(cloudpage::organization(server()));

    // No organisation at the organisation root: the action asks for the organisations again.
    const QByteArray select = tarsilon::test::LoopbackCloudServer::pathOf("/organizations/actions/select");
    // The select route answers with no organisations.
    server().setReply("GET", select,
                      tarsilon::test::Reply{200, R"({"code":"SUCCESS","data":[]})", "application/json", {}});
    page->navigateToPath({"Vespira"});
    ASSERT_TRUE(waitUntil([&] { return page->isAtOrganizationRoot() && !page->isBusy(); }));
    emit page->pathBar()->refreshRequested();
    // Either organisation state is accepted.
    ASSERT_TRUE(waitUntil([&] {
        return !page->isBusy()
               && (page->bodyState() == ResourceCenterVespiraView::NoOrganization
                   || page->bodyState() == ResourceCenterVespiraView::NoOrganizationAtRoot);
    }, 10000)) << page->bodyState();
    cloudpage::serveTwoOrganizations(server());
    // The action asks for the organisations again and now gets two.
    action->click();
    ASSERT_TRUE(waitUntil([&] { return page->organizationBox()->count() == 2 && !page->isBusy(); }, 10000));
    EXPECT_NE(page->bodyState(), ResourceCenterVespiraView::NoOrganization);
    EXPECT_NE(page->bodyState(), ResourceCenterVespiraView::NoOrganizationAtRoot);
}

// A server that answers a listing with an error message of one run of 100,000 characters: the state view shows
// its beginning, capped and marked, whole on the screen; the page stays usable and lists again once the server
// answers.
TEST_F(CloudPageTest, AnErrorMessageOfAnyLengthFromTheServerIsShownCappedWithItsMark)
{
    signInThroughDialog(false);
    ASSERT_EQ(page->bodyState(), ResourceCenterVespiraView::Content);
    const QString run(100000, 'x');
    const QByteArray dataSets = tarsilon::test::LoopbackCloudServer::pathOf("/data-sets");
    // Every data-set listing now fails with 500 and a message of 100,000 characters.
    server().tls().route("GET", dataSets, [run](const tarsilon::test::RecordedRequest&) {
        const QJsonObject envelope{{"code", "UPSTREAM_FAILED"}, {"msg", run}};
        return tarsilon::test::Reply{500, QJsonDocument(envelope).toJson(QJsonDocument::Compact), "application/json", {}};
    });
    emit page->pathBar()->refreshRequested();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::RequestFailed && !page->isBusy(); },
                          10000))
        << page->bodyState();
    UxLabel* description = page->stateView()->descriptionLabel();
    const QString shown = description->text();
    // The shown text is exactly the cap long, ends in an ellipsis, and the rest is the message's
    // beginning.
    EXPECT_EQ(shown.size(), TarsilonOutsideText::kMaxLength);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(run.startsWith(shown.chopped(1)));
    // An empty result means every text in the window is seen whole.
    EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(window.get()).toStdString(), "") << "shown whole, as capped";
    save("cloud-error-capped", page);

    server().serveOrganization(cloudpage::organization(server()));
    // Once the server answers again, the action lists successfully.
    page->stateView()->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content && !page->isBusy(); },
                          10000));
}

TEST_F(CloudPageTest, TheOrganizationBoxSearchDelayAndLoadingDelay)
{
    cloudpage::serveTwoOrganizations(server());
    signInThroughDialog(false);
    ASSERT_EQ(page->organizationBox()->count(), 2);

    // Choosing in the box selects that organisation once; refilling the box selects nothing more.
    QSignalSpy organizations(page->controller(), &ResourceCenterVespiraController::organizationsChanged);
    // Choosing the second organisation in the box navigates to its root.
    page->organizationBox()->setCurrentIndex(page->organizationBox()->findData("ORG-2"));
    ASSERT_TRUE(waitUntil([&] {
        return page->pathSegments() == QStringList({"Vespira", "Second"}) && !page->isBusy();
    }));
    spin(300);
    // Exactly one selection, even though the box is refilled afterwards.
    EXPECT_EQ(organizations.size(), 1);
    EXPECT_EQ(page->organizationBox()->currentData().toString(), "ORG-2");
    ASSERT_EQ(page->bodyState(), ResourceCenterVespiraView::Content);

    // Search waits until typing stopped for 250 ms (the timer may fire up to 5 % early).
    QElapsedTimer typing;
    // Each text restarts the delay. After 60 ms the state is checked only if less than 230 ms
    // passed, so a slow machine cannot fail the check.
    for (const char* text : {"n", "no", "no such entry"}) {
        page->searchBox()->setText(QString::fromLatin1(text));
        typing.start();
        spin(60);
        if (typing.elapsed() < 230) {
            EXPECT_EQ(page->bodyState(), ResourceCenterVespiraView::Content) << text;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::NoMatch; }, 5000));
    // 250 ms less 5 % is 237.5 ms; 230 ms leaves a margin below that.
    EXPECT_GE(typing.elapsed(), 230);
    page->searchBox()->clear();
    ASSERT_TRUE(waitUntil([&] { return page->bodyState() == ResourceCenterVespiraView::Content; }, 5000));

    // A slow listing: the loading view shows once 800 ms passed, not before, and goes when it ends.
    QJsonObject slow = cloudpage::organization(server());
    // 2500 ms keeps the listing busy well past the indicator's delay.
    slow.insert("delays", QJsonObject{{"sites", 2500}});
    server().serveOrganization(slow);
    QElapsedTimer loading;
    loading.start();
    emit page->pathBar()->refreshRequested();
    ASSERT_TRUE(page->isBusy());
    spin(100);
    // The check runs only while clearly under 800 ms, so a late spin cannot fail it.
    if (loading.elapsed() < 740) {
        EXPECT_FALSE(page->isLoadingIndicatorShown());
        EXPECT_FALSE(page->stateView()->isVisible());
    }
    ASSERT_TRUE(waitUntil([&] { return page->isLoadingIndicatorShown(); }, 5000));
    // 800 ms less 5 % is 760 ms, the earliest the indicator may appear.
    EXPECT_GE(loading.elapsed(), 760);
    // The loading indicator is shown inside the state view, which hides again when the listing
    // ends.
    EXPECT_TRUE(page->stateView()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy() && !page->isLoadingIndicatorShown(); }, 10000));
    EXPECT_FALSE(page->stateView()->isVisible());
    server().serveOrganization(cloudpage::organization(server()));
}

// A manifest marks the result root. Paths 31 levels below it still find it, while 32 levels below
// do not.
TEST(CloudPageAlone, ResultRootsAreFoundUpTo31LevelsUp)
{
    ResourceCenterVespiraView page;
    const QString base = tarsilon::test::tempRoot() + "/result-roots";
    QDir(base).removeRecursively();
    QDir().mkpath(base);
    QFile manifest(base + "/download-manifest.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.close();
    QString deep = base;
    for (int i = 0; i < 32; ++i)
        deep += "/l" + QString::number(i);
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile file(base + "/scene.ply");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A file directly in the root resolves to the cleaned root path.
    EXPECT_EQ(page.findDownloadResultRoot(base + "/scene.ply"), QDir::cleanPath(base));
    QString level31 = base;
    for (int i = 0; i < 31; ++i)
        level31 += "/l" + QString::number(i);
    EXPECT_EQ(page.findDownloadResultRoot(level31), QDir::cleanPath(base));
    EXPECT_EQ(page.findDownloadResultRoot(deep), QString()) << "32 levels below";
    // A blank path finds no root.
    EXPECT_EQ(page.findDownloadResultRoot("  "), QString());
    for (const char* blank : {"", " ", "."})
        EXPECT_EQ(ResourceCenterVespiraView::normalizeDownloadRoot(blank), QString()) << blank;
    // A chosen folder whose name ends in a space is that folder, not its trimmed neighbour.
    EXPECT_EQ(ResourceCenterVespiraView::normalizeDownloadRoot("/data/Models "), "/data/Models /TarsilonDownload");
    // A backslash is kept as part of the name.
    EXPECT_EQ(ResourceCenterVespiraView::normalizeDownloadRoot("/data/a\\b"), "/data/a\\b/TarsilonDownload");
}

// A custom server whose host is one long run (dotted labels break nowhere) is named whole in the sign-in
// dialog: the line wraps inside the host.
TEST(CloudPageAlone, TheSignInDialogNamesALongServerWhole)
{
    // A session stub whose snapshot has only an API base URL with a long host; every other call
    // does nothing.
    class Session : public AccountSessionPort
    {
    public:
        SessionSnapshot sessionSnapshot() const override
        {
            SessionSnapshot snapshot;
            snapshot.apiBaseUrl = QStringLiteral(
                "https://vespira.storage.regional.gateway.northern.office.archive.internal.examplecompany.com/api");
            return snapshot;
        }
        QString operationIdFor(const QString& id) override { return id; }
        QString requestPasswordLogin(const QString&, const QString&, const QString&) override { return {}; }
        void cancelLogin(const QString&) override {}
        void signOut() override {}
    } session;
    // The attempt function answers with an empty string.
    Dialog dialog(&session, [](const Dialog::Attempt&) { return QString(); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The server line must contain the end of the host, so the long host is not cut off.
    EXPECT_TRUE(dialog.serverLine()->text().contains(QStringLiteral("examplecompany.com")))
        << dialog.serverLine()->text().toStdString();
    EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(&dialog), QString());
}

TEST(CloudPageAlone, RecentRecoveryNeedsTheThreeIdentityTexts)
{
    ResourceCenterVespiraView page;
    // The third identity text is blank, so the request is incomplete.
    EXPECT_EQ(page.handleRecentRecoveryRequest({"scope", "id", "  ", "Name", {}}).status,
              TarsilonRecentRecovery::RequestIncomplete);
}

TEST(CloudPageNoSecretService, TheSavingOptionsAreDisabledWithANote)
{
    // This suite needs an environment without a credential store.
    ASSERT_FALSE(tarsilon::os::CredentialStore::isAvailable());
    // An explicit region: no detection runs, so the sign-in request is not deferred behind one.
    AppSettingsManager::instance()->setVespiraServiceRegion(QStringLiteral("china"));
    ResourceCenterVespiraView page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    bool checked = false;
    // Polls for the dialog from inside the sign-in's modal loop, as whenDialogShown does, but on a
    // page not built by the fixture.
    auto* timer = new QTimer(&page);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, &page, [&] {
        Dialog* d = shownDialog();
        if (!d)
            return;
        timer->stop();
        // Without secure storage, neither saving option can be ticked, and the storage note
        // explains why.
        EXPECT_FALSE(d->rememberPasswordBox()->isEnabled());
        EXPECT_FALSE(d->automaticSignInBox()->isEnabled());
        EXPECT_TRUE(d->storageNote()->isVisible());
        checked = true;
        d->reject();
    });
    timer->start();
    EXPECT_EQ(page.requestSignIn(), SignInUnavailable);
    EXPECT_TRUE(checked);
    // The preference view model reports no secure storage either.
    EXPECT_FALSE(ResourceCenterVespiraView::signInPreferenceViewModel().secureStorageAvailable);
}

// Signing in without "Remember Password" while no Secret Service answers: the deletion of the saved
// sign-in fails and the page logs it.
class CloudPageNoSecretServiceSignIn : public CloudPageTest
{
};

TEST_F(CloudPageNoSecretServiceSignIn, AFailedDeletionOfTheSavedSignInIsLogged)
{
    // This suite needs an environment without a credential store.
    ASSERT_FALSE(tarsilon::os::CredentialStore::isAvailable());
    const int before = credentialClearFailures();
    signInThroughDialog(false);
    // The failed deletion of the saved sign-in is logged exactly once.
    EXPECT_EQ(credentialClearFailures(), before + 1);
}
