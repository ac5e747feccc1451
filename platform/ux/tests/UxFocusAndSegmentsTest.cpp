/*
 * Checks two widgets on their own. The first is the shared focus indicator: Tab turns it on, an
 * ordinary key keeps it, and a mouse press turns it off. The second is the segmented control. Its
 * current segment follows the data given to setButtons, clicks and the Home, Left and Right keys,
 * and each real change is reported through currentChanged.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxSegmentedControl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class UxFocusAndSegmentsTest : public UxTest
{
};

QList<UxSegmentedButtonItem> threeSizes()
{
    return {{"S", 0, {}, "Small"}, {"M", 1, {}, "Medium"}, {"L", 2, {}, "Large"}};
}

} // namespace

TEST_F(UxFocusAndSegmentsTest, TabShowsTheFocusIndicatorAndAMousePressHidesIt)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* first = new QPushButton("first", &window);
    auto* second = new QPushButton("second", &window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    // The window must be active first, because focus and the key events that move it only reach
    // its buttons once it is.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(UxFocusIndicatorHelper::getFocusIndicatorVisible());

    // The key goes to whichever widget holds focus after the click, so it is sent through
    // QApplication::focusWidget rather than to a fixed button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(UxFocusIndicatorHelper::getFocusIndicatorVisible());
    EXPECT_TRUE(UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive());

    // A plain key press keeps it; a click anywhere hides it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_TRUE(UxFocusIndicatorHelper::getFocusIndicatorVisible());
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(UxFocusIndicatorHelper::getFocusIndicatorVisible());
}

TEST_F(UxFocusAndSegmentsTest, SegmentsPickTheCurrentByDataClickAndKeys)
{
    UxSegmentedControl control;
    // The second argument selects a segment by its data, not by index: data 1 picks the middle
    // item, "M".
    control.setButtons(threeSizes(), 1);
    EXPECT_TRUE(control.inherits("UxSegmentedControl"));
    EXPECT_EQ(qobject_cast<QAbstractButton*>(&control), nullptr);
    EXPECT_EQ(control.count(), 3);
    EXPECT_EQ(control.currentIndex(), 1);
    EXPECT_EQ(control.buttonData(2), QVariant(2));
    EXPECT_FALSE(control.buttonData(3).isValid());

    control.show();
    QSignalSpy changed(&control, &UxSegmentedControl::currentChanged);
    const int width = control.sizeHint().width();
    // The click lands four pixels inside the right end of the size hint, which is in the last
    // segment, so the first signal carries index 2.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(width - 4, control.height() / 2));
    QTest::keyClick(&control, Qt::Key_Home);
    QTest::keyClick(&control, Qt::Key_Left); // already first: nothing
    QTest::keyClick(&control, Qt::Key_Right);
    // There are exactly three signals: the click gives 2, Home gives 0 and Right gives 1, while
    // Left on the first segment emits nothing.
    ASSERT_EQ(changed.size(), 3);
    EXPECT_EQ(changed[0][0].toInt(), 2);
    EXPECT_EQ(changed[1][0].toInt(), 0);
    EXPECT_EQ(changed[2][0].toInt(), 1);

    // Unknown current data falls back to the first segment, silently.
    control.setButtons(threeSizes(), 7);
    EXPECT_EQ(control.currentIndex(), 0);
    EXPECT_EQ(changed.size(), 3);
}
