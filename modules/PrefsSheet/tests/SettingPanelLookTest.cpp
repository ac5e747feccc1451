// The settings window drawn for real in light and dark, with pictures kept in build/artifacts.
#include "PrefsSheetTestSupport.h"
#include "TestSupport.h"
#include "WidgetOnScreen.h"

#include <AppSettingsManager.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractButton>
#include <QCursor>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Averages qGray over every fourth pixel in each direction, one sixteenth of the image, which is
// enough to tell a dark window from a light one; an empty image gives 0.
double meanLuminance(const QImage& image)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            sum += qGray(image.pixel(x, y));
            ++n;
        }
    }
    return n ? sum / n : 0;
}

} // namespace

TEST(SettingPanelLook, GeneralAndMonitorPagesInLightAndDark)
{
    TarsilonUiContribution::registerMetaTypes();
    // The update card shows while the update module runs; the host answers the language events.
    ASSERT_TRUE(prefssheet::test::startReleaseWatchRegistry());
    prefssheet::test::HostStandIn host;
    AppSettingsManager::instance()->setAvailableUpdateVersion(QStringLiteral("1.1.0"));
    UxFramelessWidget mainWindow;
    mainWindow.resize(1200, 900);
    mainWindow.show();
    SettingPanel panel(&mainWindow);
    panel.setTransitionAnimationEnabled(false);
    panel.prewarmForShow();
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The panel opens at a fixed 920 by 824 with a navigation list 160 wide, whatever the main
    // window's size.
    EXPECT_EQ(panel.size(), QSize(920, 824));
    auto* navigation = panel.findChild<UxListView*>();
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->width(), 160);

    struct Shot
    {
        const char* page;
        UxTheme::UxThemeMode mode;
        const char* file;
    };
    const Shot shots[] = {
        {"SettingPanel.General", UxTheme::Light, "settings-general-light.png"},
        {"SettingPanel.General", UxTheme::Dark, "settings-general-dark.png"},
        {"SettingPanel.Performance", UxTheme::Light, "settings-monitor-light.png"},
        {"SettingPanel.Performance", UxTheme::Dark, "settings-monitor-dark.png"},
    };
    for (const Shot& shot : shots) {
        UxTheme::getInstance()->setThemeMode(shot.mode);
        ASSERT_TRUE(panel.showPage(QLatin1String(shot.page)));
        // Gives the theme and page switch time to repaint before the grab.
        tarsilon::test::spin(100);
        const QImage image = panel.grab().toImage();
        ASSERT_TRUE(image.save(tarsilon::test::artifactPath(QLatin1String(shot.file)))) << shot.file;
        // On qGray's 0 to 255 scale, dark shots must average below 80 and light ones above 170.
        const double luminance = meanLuminance(image);
        if (shot.mode == UxTheme::Dark)
            EXPECT_LT(luminance, 80) << shot.file << ": the dark window is dark";
        else
            EXPECT_GT(luminance, 170) << shot.file << ": the light window is light";

        // The current page's entry is highlighted: its row differs from an empty part of the list.
        const QRect row = navigation->visualRect(navigation->currentIndex());
        ASSERT_TRUE(row.isValid()) << shot.file;
        // The sampled point is 8 px into the current row at its vertical middle; the other is 8 px
        // in from the bottom-left of the viewport, below the last entry.
        const QPoint inRow = navigation->viewport()->mapTo(&panel, QPoint(row.left() + 8, row.center().y()));
        const QPoint empty = navigation->viewport()->mapTo(&panel, QPoint(8, navigation->viewport()->height() - 8));
        EXPECT_NE(image.pixel(inRow), image.pixel(empty)) << shot.file;
    }
    UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    AppSettingsManager::instance()->setAvailableUpdateVersion(QString());
}

// The settings window opens with its close button at rest while the pointer is elsewhere: the red of a
// hovered close button shows only under the pointer (or for keyboard focus), read from the screen.
TEST(SettingPanelLook, TheCloseButtonIsRedOnlyUnderThePointer)
{
    prefssheet::test::HostStandIn host;
    UxFramelessWidget mainWindow;
    mainWindow.setGeometry(40, 40, 1200, 900);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    // The pointer is put inside the main window, away from where the panel's close button will
    // appear, which is checked once the panel is shown.
    QCursor::setPos(mainWindow.mapToGlobal(QPoint(60, 600)));
    SettingPanel panel(&mainWindow);
    panel.setTransitionAnimationEnabled(false);
    panel.prewarmForShow();
    panel.prepareForShow();
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The close button comes from the panel's own title bar.
    QAbstractButton* close = panel.getTitleBarButton(UxFramelessWidget::CloseButton);
    ASSERT_NE(close, nullptr);
    ASSERT_FALSE(QRect(close->mapToGlobal(QPoint(0, 0)), close->size()).contains(QCursor::pos()));

    const QColor red = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TitleBarCloseHoverColor);
    // Grabs the screen after a short spin and returns the share of the close button's pixels whose
    // summed channel difference from the hover red is below 30; an empty area gives 0.
    const auto redShare = [&] {
        tarsilon::test::spin(100);
        const QImage screen = tarsilon::test::grabScreen();
        const QRect area(close->mapToGlobal(QPoint(0, 0)), close->size());
        int n = 0, total = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x, ++total) {
                const QColor c = screen.pixelColor(x, y);
                n += std::abs(c.red() - red.red()) + std::abs(c.green() - red.green()) + std::abs(c.blue() - red.blue()) < 30;
            }
        return total ? double(n) / total : 0.0;
    };
    // Under 5 percent red means the button opened at rest.
    EXPECT_LT(redShare(), 0.05) << "at rest when the window opens";
    QCursor::setPos(close->mapToGlobal(close->rect().center()));
    // Hover repaint is not immediate, so the share is polled until it passes half.
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return redShare() > 0.5; })) << "red under the pointer";
    QCursor::setPos(mainWindow.mapToGlobal(QPoint(60, 600)));
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return redShare() < 0.05; })) << "at rest again";
}
