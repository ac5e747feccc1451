/*
 * Checks overlay controls through their public setters and getters, and checks how they paint by
 * drawing into images or grabbing widgets and comparing colours or mean luminance. The acrylic
 * container reparents its content and hands it back on a swap, and it paints darker when the theme
 * singleton turns dark. The selector reports only user clicks. The hint button's flyout is shown
 * as a real window and must stay inside its boundary widget, with long waits for the window
 * system. The drawing helpers and segment lookups are checked pixel by pixel and by index.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxSelectorWidget.h>

#include <TestSupport.h>

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using tarsilon::test::waitUntil;

class UxOverlayControlsTest : public UxTest
{
};

TEST_F(UxOverlayControlsTest, AcrylicPanelKeepsItsConfigAndIsDarkerInDarkMode)
{
    UxAcrylicContainer container;
    auto* content = new QWidget;
    content->setFixedSize(120, 40);
    // setContentWidget reparents the content into the container.
    container.setContentWidget(content);
    EXPECT_EQ(content->parentWidget(), &container);
    UxAcrylicConfig config = container.getConfig();
    config.highlightOpacity = 1.0 / 3.0;
    config.highlightWidth = 2.0;
    config.backdropSaturation = 2.0;
    container.setConfig(config);
    // The config round-trips as a whole, compared by equality.
    EXPECT_EQ(container.getConfig(), config);
    container.setLevel(7);
    EXPECT_EQ(container.getLevel(), UxAcrylicLevelThick);
    container.setHighlightVisible(true);
    EXPECT_TRUE(container.getHighlightVisible());

    // Swapping the content hands the old one back without deleting it.
    QPointer<QWidget> old = content;
    auto* other = new QWidget;
    container.setContentWidget(other);
    ASSERT_FALSE(old.isNull());
    EXPECT_EQ(old->parentWidget(), nullptr);
    // Once unparented, the old content belongs to the caller and is deleted here.
    delete old;

    container.resize(160, 60);
    const QImage light = container.grab().toImage();
    // The theme singleton switches to dark, so the second grab paints with dark colours.
    UxTheme::getInstance()->setThemeMode(UxTheme::Dark);
    const QImage dark = container.grab().toImage();
    // A 60x20 area inside the content; the mean is taken over its 1200 pixels.
    const QRect inside(20, 20, 60, 20);
    auto meanLuminance = [&](const QImage& image) {
        double sum = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                sum += luminance(image.pixelColor(x, y));
        return sum / (inside.width() * inside.height());
    };
    EXPECT_LT(meanLuminance(dark), meanLuminance(light));
}

TEST_F(UxOverlayControlsTest, SelectorSwitchesPagesAndReportsOnlyUserClicks)
{
    UxSelectorWidget selector;
    auto* first = new QWidget;
    auto* second = new QWidget;
    EXPECT_EQ(selector.addSelector(QStringLiteral("Orbit Mode"), first), 0);
    EXPECT_EQ(selector.addSelector(QStringLiteral("Fly Mode"), second), 1);
    EXPECT_EQ(selector.getCurrentIndex(), 0);
    QSignalSpy clicked(&selector, &UxSelectorWidget::clicked);
    selector.setCurrentIndex(1);
    // There are only two pages, so index 5 is out of range and is ignored.
    selector.setCurrentIndex(5);
    EXPECT_EQ(selector.getCurrentIndex(), 1);
    // Changing the index in code emits no clicked signal.
    EXPECT_EQ(clicked.count(), 0);
    // Only a button click emits clicked, carrying the clicked index.
    selector.getSelectorButton(0)->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 0);
    EXPECT_EQ(selector.getPage(selector.getCurrentIndex()), first);
    selector.setSelectorText(1, QStringLiteral("飞行模式"));
    EXPECT_EQ(selector.getSelectorText(1), QStringLiteral("飞行模式"));
}

TEST_F(UxOverlayControlsTest, HintFlyoutOpensBelowInsideItsBoundaryAndClosesOnEscape)
{
    QWidget boundary;
    boundary.setGeometry(100, 100, 400, 300);
    auto* button = new UxHintButton(&boundary);
    // The button sits 40 px from the boundary's right edge (x 360 of 400), so a 200-wide flyout
    // that starts at the button's x could not stay inside.
    button->move(360, 10);
    button->setDisplayMode(UxHintButton::FlyoutMode);
    button->setFlyoutPlacement(UxHintButton::FlyoutBottom);
    button->setFlyoutCloseButtonVisible(false);
    button->setFlyoutBoundaryWidget(&boundary);
    auto* content = new UxLabel(QStringLiteral("A path"));
    content->setFixedSize(200, 40);
    button->setFlyoutContentWidget(content);
    EXPECT_EQ(button->getFlyoutContentWidget(), content);
    boundary.show();
    ASSERT_TRUE(waitUntil([&] { return boundary.isVisible(); }, 30000));

    QSignalSpy visible(button, &UxHintButton::flyoutVisibleChanged);
    button->click();
    QWidget* flyout = button->getFlyoutWindow();
    ASSERT_TRUE(waitUntil([&] { return flyout && flyout->isVisible(); }, 30000));
    const QRect area(boundary.mapToGlobal(QPoint(0, 0)), boundary.size());
    // The whole flyout, in global coordinates, must fit inside the boundary's global rectangle.
    EXPECT_TRUE(area.contains(flyout->geometry())) << flyout->geometry().x() << "," << flyout->geometry().y();
    // With FlyoutBottom, the flyout's top must be at or below the button's bottom edge.
    EXPECT_GT(flyout->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y() - 1);
    EXPECT_GE(visible.count(), 1);

    QTest::keyClick(flyout, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !button->isFlyoutVisible(); }, 30000));
    // Tool-tip mode never opens the flyout.
    button->setDisplayMode(UxHintButton::ToolTipMode);
    button->showFlyout();
    EXPECT_FALSE(button->isFlyoutVisible());
}

TEST_F(UxOverlayControlsTest, DrawingRoutinesAndSegmentAdditions)
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // Only the last of the four radius arguments is non-zero, and the pixels below find the
        // bottom-left corner rounded and the top-left square.
        UxFluentDraw::drawRoundedRectWithBorder(&p, QRectF(0, 0, 60, 40), Qt::blue, Qt::red, 2, 0, 0, 0, 10);
    }
    EXPECT_EQ(image.pixelColor(30, 0), QColor(Qt::red));         // border along the top edge
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::blue));       // fill
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));          // square corner
    EXPECT_EQ(image.pixelColor(0, 39), QColor(Qt::white));       // rounded corner left open
    image.fill(Qt::white);
    {
        QPainter p(&image);
        // A 60x20 capsule starting at y 10: its centre is black, and (1, 11) lies outside its
        // rounded left end, so it stays white.
        UxFluentDraw::drawCapsule(&p, 0, 10, 60, 20, Qt::black, Qt::transparent, 0);
    }
    EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 11), QColor(Qt::white));
    EXPECT_GT(UxFluentDraw::getTextWidth(QFont(), QStringLiteral("wide text")),
              UxFluentDraw::getTextWidth(QFont(), QStringLiteral("w")));

    UxSegmentedControl segments;
    segments.setButtons({{QStringLiteral("S"), 0, QIcon(), QString()}, {QStringLiteral("M"), 1, QIcon(), QString()}}, 1);
    // findButtonByData maps a data value to the button's index and returns -1 when no button holds
    // it.
    EXPECT_EQ(segments.findButtonByData(1), 1);
    EXPECT_EQ(segments.findButtonByData(7), -1);
    EXPECT_TRUE(segments.setButtonToolTip(0, QStringLiteral("Small (70%)")));
    // There is no button at index 9, so setting its tool tip fails and returns false.
    EXPECT_FALSE(segments.setButtonToolTip(9, QStringLiteral("none")));
    EXPECT_EQ(segments.buttonToolTip(0), QStringLiteral("Small (70%)"));
    EXPECT_EQ(segments.buttonText(1), QStringLiteral("M"));
    segments.setDisplayPolicy(1);
    EXPECT_EQ(segments.getDisplayPolicy(), 1);

    // A static request turns the process-wide keyboard focus indicator on.
    UxFocusIndicatorHelper::requestKeyboardFocusIndicator();
    EXPECT_TRUE(UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive());
}
