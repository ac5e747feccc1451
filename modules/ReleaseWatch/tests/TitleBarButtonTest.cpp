/*
 * Tests the module's title-bar button, driven only through the module: applyUiState,
 * applyDownloadProgress, the language-change handler and the controller's signals. SetUp loads
 * settings with no service URL and automatic checks off, initializes the module, and puts its
 * button in a shown window. TearDown stops the module and goes back to English. The tests check
 * visibility, icon, tooltip, badge, progress clamping and the colours painted for the progress
 * ring, and they save screenshots as artifacts.
 */
#include "ReleaseWatch.h"
#include "ReleaseWatchTestSupport.h"
#include "UpdateCheckController.h"
#include "UpdateTitleBarButton.h"

#include <TarsilonHostResources.h>
#include <TarsilonLanguageManager.h>
#include <UxWidgets/UxInfoBadge.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Looks names up by the enum's integer value, so the seven entries must stay in UpdateUiState's
// order.
const char* stateName(UpdateUiState s)
{
    static const char* names[] = {"idle", "checking", "available", "downloading", "failed", "ready", "installing"};
    return names[int(s)];
}

// Sums the channel differences and ignores alpha: (255,0,0) against (200,10,0) gives 55 + 10 + 0 =
// 65.
int colorDistance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// The module's button in a plain window, the way the title bar holds it.
class TitleBarButtonTest : public ::testing::Test
{
protected:
    // The settings are loaded before the module is made so that it sees them. preInitialize and
    // then initialize must both succeed before getButton returns the button.
    void SetUp() override
    {
        initTarsilonHostResources();
        loadUpdateSettings(QString(), QStringLiteral("0123456789abcdef0123456789abcdef"), false);
        module = std::make_unique<ReleaseWatch>();
        ASSERT_TRUE(module->preInitialize({}));
        ASSERT_TRUE(module->initialize());
        button = module->getButton();
        // The attribute is cleared so the window is really shown and grabs paint the button as the
        // title bar would.
        window.setAttribute(Qt::WA_DontShowOnScreen, false);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(button);
        window.resize(80, 60);
        window.show();
        QApplication::processEvents();
    }
    // preStop comes before stop; English is restored because the tooltip test switches the
    // process-wide language.
    void TearDown() override
    {
        module->preStop();
        module->stop();
        TarsilonLanguageManager::instance()->applyLanguage(QStringLiteral("en_US"), false);
    }

    // Processing events lets visibility, tooltip and repaint changes take effect before the
    // checks.
    void setState(UpdateUiState s)
    {
        module->applyUiState(s);
        QApplication::processEvents();
    }
    QImage grab()
    {
        QApplication::processEvents();
        // Converted to RGB32 so pixel reads ignore alpha and the grab's native format.
        return button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    bool badgeVisible() const { return UxInfoBadge::isInfoBadgeVisible(button); }

    std::unique_ptr<ReleaseWatch> module;
    UpdateTitleBarButton* button = nullptr;
    QWidget window;
};

} // namespace

// Idle, Checking and Installing hide and disable the button and clear its icon and tooltip.
// Downloading uses a 12 px icon, and the failed and ready states use 20 px icons with a badge.
TEST_F(TitleBarButtonTest, EachStateHasItsVisibilityIconTooltipAndBadge)
{
    struct Case {
        UpdateUiState state;
        bool shown;
        QSize iconSize;
        bool badge;
    };
    const QSize metrics = UpdateTitleBarButton::metricsIconSize();
    const Case cases[] = {
        {UpdateUiState::Idle, false, metrics, false},
        {UpdateUiState::Checking, false, metrics, false},
        {UpdateUiState::UpdateAvailable, true, metrics, true},
        {UpdateUiState::Downloading, true, QSize(12, 12), false},
        {UpdateUiState::DownloadFailed, true, QSize(20, 20), true},
        {UpdateUiState::ReadyToInstall, true, QSize(20, 20), true},
        {UpdateUiState::Installing, false, metrics, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stateName(c.state));
        setState(c.state);
        EXPECT_EQ(button->isVisible(), c.shown);
        EXPECT_EQ(button->isEnabled(), c.shown);
        EXPECT_EQ(button->icon().isNull(), !c.shown);
        EXPECT_EQ(button->toolTip().isEmpty(), !c.shown);
        EXPECT_EQ(button->iconSize(), c.iconSize);
        EXPECT_EQ(badgeVisible(), c.badge);
        // Shown only for the screenshot, then set back to the state's own visibility.
        button->setVisible(true); // for the picture only
        window.grab().save(tarsilon::test::artifactPath(QStringLiteral("update-button-%1.png").arg(stateName(c.state))));
        button->setVisible(c.shown);
    }
}

// A click in UpdateAvailable keeps the badge, and one in DownloadFailed dismisses it. The button
// never becomes checked.
TEST_F(TitleBarButtonTest, ClickDismissesTheBadgeOnlyInFailedAndReadyAndNeverChecksTheButton)
{
    setState(UpdateUiState::UpdateAvailable);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(badgeVisible());
    EXPECT_FALSE(button->isChecked());

    setState(UpdateUiState::DownloadFailed);
    EXPECT_TRUE(badgeVisible());
    // The controller's click handler asks for a download; without a found package it does nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(badgeVisible());
    EXPECT_FALSE(button->isChecked());

    // A repeated notification of the same state changes nothing; a new state clears the dismissal.
    setState(UpdateUiState::DownloadFailed);
    EXPECT_FALSE(badgeVisible());
    setState(UpdateUiState::ReadyToInstall);
    EXPECT_TRUE(badgeVisible());
}

// Progress is ignored outside Downloading and stays 0. Inside it, 150 clamps to 100 and -3 to 0.
TEST_F(TitleBarButtonTest, ProgressIsClampedAndOnlyShownWhileDownloading)
{
    setState(UpdateUiState::ReadyToInstall);
    module->applyDownloadProgress(50);
    EXPECT_EQ(button->downloadProgress, 0);

    setState(UpdateUiState::Downloading);
    module->applyDownloadProgress(150);
    EXPECT_EQ(button->downloadProgress, 100);
    module->applyDownloadProgress(-3);
    EXPECT_EQ(button->downloadProgress, 0);
    module->applyDownloadProgress(40);
    // Any state change resets the progress.
    setState(UpdateUiState::DownloadFailed);
    EXPECT_EQ(button->downloadProgress, 0);
}

// At 50 % the twelve and three o'clock points are progress while nine stays track, so filling
// starts at the top and runs clockwise; at 100 % all four points are progress.
TEST_F(TitleBarButtonTest, ProgressRingIsDrawnClockwiseFromTwelveOClock)
{
    setState(UpdateUiState::Downloading);
    button->setFixedSize(28, 28);
    QApplication::processEvents();
    // The track and progress colours come from the theme by index, so the test follows the current
    // mode's palette.
    const QColor track = UxTheme::getInstance()->getCurrentModeSystemColor(15);
    const QColor progress = UxTheme::getInstance()->getCurrentModeSystemColor(21);
    // The ring of a 28 px button: centre (14, 14), radius 10.
    const QPoint twelve(14, 4), three(24, 14), six(14, 24), nine(4, 14);
    auto isProgress = [&](const QImage& image, const QPoint& p) {
        const QColor c = image.pixelColor(p);
        // A pixel counts as progress only if it is nearer the progress colour than the track
        // colour and within a total distance of 120, which allows for antialiasing.
        return colorDistance(c, progress) < colorDistance(c, track) && colorDistance(c, progress) < 120;
    };
    auto isTrack = [&](const QImage& image, const QPoint& p) {
        const QColor c = image.pixelColor(p);
        return colorDistance(c, track) < colorDistance(c, progress) && colorDistance(c, track) < 120;
    };

    const QImage atZero = grab();
    EXPECT_TRUE(isTrack(atZero, three));
    EXPECT_TRUE(isTrack(atZero, nine));

    module->applyDownloadProgress(50);
    const QImage atHalf = grab();
    atHalf.save(tarsilon::test::artifactPath(QStringLiteral("update-button-downloading-50.png")));
    EXPECT_TRUE(isProgress(atHalf, twelve));
    EXPECT_TRUE(isProgress(atHalf, three));
    EXPECT_TRUE(isTrack(atHalf, nine));

    module->applyDownloadProgress(100);
    const QImage atFull = grab();
    for (const QPoint& p : {twelve, three, six, nine})
        EXPECT_TRUE(isProgress(atFull, p)) << p.x() << "," << p.y();
}

// The language manager must be initialized and switched before the module is told. A state change
// made afterwards also builds its tooltip in the new language.
TEST_F(TitleBarButtonTest, TooltipFollowsTheLanguage)
{
    setState(UpdateUiState::UpdateAvailable);
    EXPECT_EQ(button->toolTip(), QStringLiteral("New version available. Click to download."));
    TarsilonLanguageManager::instance()->initialize();
    ASSERT_TRUE(TarsilonLanguageManager::instance()->applyLanguage(QStringLiteral("zh_CN"), false));
    module->onApplicationLanguageChanged(QStringLiteral("zh_CN"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("发现新版本，点击下载。"));
    setState(UpdateUiState::ReadyToInstall);
    EXPECT_EQ(button->toolTip(), QStringLiteral("更新已下载，点击安装。"));
}

// After preStop, controller signals no longer reach the button. stop then still returns true with
// the button already deleted, and it clears both the button and the controller pointers.
TEST_F(TitleBarButtonTest, AfterPreStopTheButtonNoLongerFollowsTheController)
{
    setState(UpdateUiState::Idle);
    emit module->getController()->uiStateChanged(UpdateUiState::UpdateAvailable);
    EXPECT_EQ(button->uiState, UpdateUiState::UpdateAvailable);
    module->preStop();
    emit module->getController()->uiStateChanged(UpdateUiState::ReadyToInstall);
    emit module->getController()->downloadProgressChanged(40);
    EXPECT_EQ(button->uiState, UpdateUiState::UpdateAvailable);

    // stop tolerates a button already destroyed with its title bar.
    delete button;
    EXPECT_TRUE(module->stop());
    EXPECT_EQ(module->getButton(), nullptr);
    EXPECT_EQ(module->getController(), nullptr);
}

TEST(ReleaseWatchModuleTest, MetadataNamesThePlugIn)
{
    ReleaseWatch module;
    const ZornaModuleMetadata meta = module.getMetadata();
    EXPECT_EQ(meta.moduleName, QStringLiteral("ReleaseWatch"));
    EXPECT_EQ(meta.moduleType, 1);
    // initialize before preInitialize fails because the module has created nothing.
    EXPECT_FALSE(module.initialize()); // nothing created yet
}
