/*
 * Checks the perfwatch text and level helpers, the capsule's fixed size hint, its bar geometry and
 * painted colours, and the flyout's rows, value colours, tool tips, card hiding and pin. Colours
 * are compared by reading the current theme's system colour for a numeric id, so the checks follow
 * whichever mode the theme is in. The capsule and the flyout are built on their own, without the
 * controller.
 */
#include "SystemMonitorTexts.h"
#include "SystemPerformanceFlyout.h"
#include "TarsilonPerformanceStatusButton.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace perfwatch;

class PerformanceWidgets : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    // The ids are compared as they stand against the colours the widgets pick.
    static QColor color(int id) { return UxTheme::getInstance()->getCurrentModeSystemColor(id); }
};

TEST_F(PerformanceWidgets, TextsAndLevels)
{
    struct Case
    {
        const char* label;
        QString actual;
        QString expected;
    };
    // Percentages round to whole numbers and clamp at 100; negative and NaN inputs give "N/A".
    // Memory shows one decimal and a whole percentage: {12.34, 16.0, 77.125} gives "12.3 / 16.0 GB
    // (77%)". An unknown used amount keeps the total and drops the percentage. The flyout's frame
    // rate rounds to a whole number, unlike the capsule's one decimal.
    const Case cases[] = {
        {"percent", percentText(42.4), "42%"},
        {"percent above 100", percentText(130), "100%"},
        {"percent unknown", percentText(-1), "N/A"},
        {"percent nan", percentText(std::nan("")), "N/A"},
        {"GHz", gigahertzText(3.3), "3.30 GHz"},
        {"GHz unknown", gigahertzText(-1), "N/A"},
        {"memory", memoryText({12.34, 16.0, 77.125}), "12.3 / 16.0 GB (77%)"},
        {"memory with unknown use", memoryText({-1, 16.0, -1}), "N/A / 16.0 GB"},
        {"memory unknown", memoryText({}), "N/A"},
        {"cores", coresText(8, 16), "8 / 16"},
        {"cores unknown", coresText(-1, 16), "N/A"},
        {"frame rate", frameRateText(58.6), "59 FPS"},
        {"frame rate unknown", frameRateText(-1), "N/A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.label;

    struct Level
    {
        double fps;
        int level;
    };
    // Levels split at 50 and 30: 50.0 gives 0, values from 30.0 up to just under 50 give 1, and
    // 29.9 gives 2. The unknown rate -1 gives 1, not 2.
    for (const Level& l : {Level{49.99, 1}, Level{50.0, 0}, Level{29.9, 2}, Level{30.0, 1}, Level{-1, 1}})
        EXPECT_EQ(frameRateLevel(l.fps), l.level) << l.fps;
}

TEST_F(PerformanceWidgets, CapsuleKeepsItsWidthAndDrawsTheBarsOfItsLevel)
{
    TarsilonPerformanceStatusButton button;
    EXPECT_EQ(button.text(), "FPS N/A");
    EXPECT_TRUE(button.isCheckable());
    const QSize hint = button.sizeHint();
    const UxButtonMetrics m = getUxButtonMetrics(button.getDensity());
    EXPECT_EQ(hint.height(), m.height);
    // The width is reserved for the widest expected text "FPS 999.9", plus padding on both sides,
    // the spacing and the glyph. That is why the hint does not change as the value changes.
    EXPECT_GE(hint.width(), 2 * m.horizontalPadding + m.spacing + m.iconSize
                                + int(UxFluentDraw::getTextWidth(button.font(), "FPS 999.9")));
    // One decimal: 58.25 shows as "58.3".
    button.setFrameRate(58.25);
    EXPECT_EQ(button.text(), "FPS 58.3");
    EXPECT_EQ(button.sizeHint(), hint) << "the width does not follow the value";
    button.setFrameRate(-1);
    EXPECT_EQ(button.text(), "FPS N/A");

    // Icon size 8 at ratio 1: bars 1 px wide with 1 px gaps, 2, 5 and 8 px high on one bottom line.
    const auto bars = TarsilonPerformanceStatusButton::barRects(0, 0, 8, 1.0);
    const double heights[] = {2, 5, 8};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bars[i].width(), 1.0);
        EXPECT_EQ(bars[i].height(), heights[i]);
        EXPECT_EQ(bars[i].bottom(), bars[0].bottom());
        if (i > 0)
            EXPECT_EQ(bars[i].left() - bars[i - 1].right(), 1.0);
    }
    // Levels 0, 1 and 2 light 3, 2 and 1 bars; any other level, such as 7, lights none.
    for (int level : {0, 1, 2, 7})
        EXPECT_EQ(TarsilonPerformanceStatusButton::litCount(level), level == 7 ? 0 : 3 - level);

    // Painted: level 2 lights the first bar in the error colour and leaves the tallest unlit.
    button.setLevel(2);
    // Sized to its hint so the glyph lands where the layout below predicts it.
    button.resize(button.sizeHint());
    const QImage image = button.grab().toImage();
    const int s = m.iconSize;
    const QRect content = button.rect().adjusted(m.horizontalPadding, 0, -m.horizontalPadding, 0);
    // The glyph is right-aligned in the padded content area and centred vertically. Each bar is
    // sampled at its centre pixel.
    const auto painted = TarsilonPerformanceStatusButton::barRects(content.right() - s + 1,
                                                                   content.top() + (content.height() - s) / 2, s, 1.0);
    const auto pixelAt = [&](const QRectF& r) { return image.pixelColor(r.center().toPoint()); };
    EXPECT_EQ(pixelAt(painted[0]).rgb(), color(69).rgb());
    EXPECT_EQ(pixelAt(painted[2]).rgb(), color(34).rgb());
}

TEST_F(PerformanceWidgets, FlyoutRowsCardsColoursAndPin)
{
    UxPushButton anchor("anchor");
    SystemPerformanceFlyout flyout(&anchor, true);
    // Roles 0 to 14 all have a label, and each starts as "N/A".
    for (int role = 0; role <= 14; ++role) {
        ASSERT_NE(flyout.valueLabel(role), nullptr) << role;
        EXPECT_EQ(flyout.valueLabel(role)->text(), "N/A");
    }

    // Colours: a percentage picks success, warning or error; "N/A" is always the disabled colour.
    struct Case
    {
        QString text;
        double level;
        int colorId;
    };
    // Levels 12, 70 and 95 pick three different colours. A level of -2 gives colour 0. "N/A" and
    // empty text take colour 4 whatever the level.
    for (const Case& c : {Case{"12%", 12, 65}, Case{"70%", 70, 67}, Case{"95%", 95, 69}, Case{"Foo", -2, 0},
                          Case{"N/A", 95, 4}, Case{"", 50, 4}}) {
        flyout.setMetricValue(4, c.text, c.level);
        EXPECT_EQ(flyout.valueLabel(4)->palette().color(QPalette::WindowText), color(c.colorId))
            << c.text.toStdString() << " " << c.level;
    }

    // A long model name is cut by the two-line label and gets its full text as tool tip; a short one none.
    const QString longName = QString("Very Long Processor Model Name ").repeated(6);
    // A level of -2 is passed with plain text, such as the model name.
    flyout.setMetricValue(1, longName, -2);
    EXPECT_EQ(flyout.valueLabel(1)->toolTip(), longName);
    flyout.setMetricValue(1, "Short CPU", -2);
    EXPECT_TRUE(flyout.valueLabel(1)->toolTip().isEmpty());

    // Hiding every row of a card hides the card; one row brings it back.
    QSignalSpy changes(&flyout, &SystemPerformanceFlyout::metricVisibilityChanged);
    // Roles 7 and 8 share one card. Each role that really changes emits once, so hiding both gives
    // two signals.
    flyout.setMetricVisibility({{7, false}, {8, false}});
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(flyout.cardOf(7)->isHidden());
    EXPECT_FALSE(flyout.isMetricVisible(7));
    // Only role 8 changes here, so just one more signal is emitted, and its visible row brings the
    // card back.
    flyout.setMetricVisibility({{7, false}, {8, true}});
    EXPECT_EQ(changes.count(), 3) << "only real changes are announced";
    EXPECT_FALSE(flyout.cardOf(7)->isHidden());
    EXPECT_TRUE(flyout.isMetricVisible(8));

    // Pinning turns light dismiss off.
    QSignalSpy pinned(&flyout, &SystemPerformanceFlyout::pinStateChanged);
    // Each pin toggle emits once and flips light dismiss the other way.
    flyout.pinButton()->setChecked(true);
    EXPECT_FALSE(flyout.isLightDismissEnabled());
    flyout.pinButton()->setChecked(false);
    EXPECT_TRUE(flyout.isLightDismissEnabled());
    EXPECT_EQ(pinned.count(), 2);
}
