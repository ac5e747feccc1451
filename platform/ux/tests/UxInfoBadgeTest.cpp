/*
 * Attaches an info badge to a push button through static helpers keyed by the widget. The tests
 * check the badge's geometry against the widget size and offset, and read grabbed pixels to see
 * the badge drawn in the theme's red and gone when hidden. They also cover setters called on a
 * widget that has no badge yet, and calls with null.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxInfoBadge.h>
#include <UxWidgets/UxPushButton.h>

#include <QApplication>

namespace {

class UxInfoBadgeTest : public UxTest
{
};

// Pending events are flushed first so earlier layout and repaints reach the image; RGB32 drops
// alpha so colour comparisons see opaque pixels.
QImage grab(QWidget& widget)
{
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(UxInfoBadgeTest, DotSitsInItsCornerWithTheOffsetAndIsDrawnInTheThemeColour)
{
    UxPushButton button;
    button.resize(32, 32);
    UxInfoBadge::setInfoBadge(&button, 0, UxInfoBadge::TopRight);
    UxInfoBadge::setBadgeThemeMode(&button, true);
    UxInfoBadge::setBadgeOffset(&button, QPoint(-4, -4));
    button.show();
    ASSERT_TRUE(UxInfoBadge::isInfoBadgeVisible(&button));
    const QRect r = UxInfoBadge::getInfoBadgeGeometry(&button);
    EXPECT_EQ(r.size(), QSize(8, 8));
    // An 8-pixel dot in the top-right corner with offset (-4, -4) gives x = 32 - 8 - 4 = 20 and y
    // = 4, so the negative offset moves it inward on both axes.
    EXPECT_EQ(r.topLeft(), QPoint(32 - 8 - 4, 4));

    const QColor badge = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground);
    // The rectangle is shrunk by 2 on each side to skip the dot's soft edge. More than 80 percent
    // of the 4 by 4 core must be within 12 of the badge colour.
    EXPECT_GT(colorShare(grab(button), r.adjusted(2, 2, -2, -2), badge, 12), 0.8);

    // The badge follows the widget's size.
    button.resize(40, 40);
    QApplication::processEvents();
    // Only x follows the new width: 40 - 8 - 4 = 28.
    EXPECT_EQ(UxInfoBadge::getInfoBadgeGeometry(&button).topLeft(), QPoint(40 - 8 - 4, 4));
}

TEST_F(UxInfoBadgeTest, HidingAndShowingTheBadgeChangesThePixels)
{
    UxPushButton button;
    button.resize(32, 32);
    UxInfoBadge::setInfoBadge(&button, 0, UxInfoBadge::TopRight);
    UxInfoBadge::setBadgeThemeMode(&button, true);
    button.show();
    const QRect r = UxInfoBadge::getInfoBadgeGeometry(&button).adjusted(2, 2, -2, -2);
    const QColor badge = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground);

    UxInfoBadge::setInfoBadgeVisible(&button, false);
    EXPECT_FALSE(UxInfoBadge::isInfoBadgeVisible(&button));
    EXPECT_LT(colorShare(grab(button), r, badge, 12), 0.1);

    UxInfoBadge::setInfoBadgeVisible(&button, true);
    EXPECT_GT(colorShare(grab(button), r, badge, 12), 0.8);
}

TEST_F(UxInfoBadgeTest, SettersWithoutABadgeAttachAHiddenOneAndNullIsIgnored)
{
    UxPushButton button;
    UxInfoBadge::setBadgeOffset(&button, QPoint(-4, -4));
    EXPECT_TRUE(UxInfoBadge::hasInfoBadge(&button));
    EXPECT_FALSE(UxInfoBadge::isInfoBadgeVisible(&button));
    // Every helper must tolerate a null widget, and null reports no badge.
    UxInfoBadge::setInfoBadge(nullptr, 3, 1);
    UxInfoBadge::setInfoBadgeVisible(nullptr, true);
    EXPECT_FALSE(UxInfoBadge::hasInfoBadge(nullptr));
    // A count widens the badge to hold its text.
    UxInfoBadge::setInfoBadge(&button, 120, UxInfoBadge::TopLeft);
    // A count of 120 makes the badge wider than 16 pixels, where the plain dot is 8.
    EXPECT_GT(UxInfoBadge::getInfoBadgeGeometry(&button).width(), 16);
}
