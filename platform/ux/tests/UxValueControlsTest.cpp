// The value controls: slider, toggle switch and number field.
#include "UxTestFixture.h"

#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxSlider.h>
#include <UxWidgets/UxToggleSwitch.h>

#include <TestSupport.h>

#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

using tarsilon::test::waitUntil;

namespace {
// Both theme modes, for the tests that loop over them.
const UxTheme::UxThemeMode kModes[] = {UxTheme::Light, UxTheme::Dark};

// Reads the colour for the mode set at the time of the call, so call it after setThemeMode.
QColor color(UxTheme::UxSystemColor id)
{
    return UxTheme::getInstance()->getCurrentModeSystemColor(id);
}

// A shown top-level window holding `widget` at a fixed size.
struct Host
{
    QWidget window;
    // The layout reparents the widget to the window, so tests create it with new and the host
    // deletes it; the 10 px margins keep it inside the window.
    explicit Host(QWidget* widget, QSize size)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(widget);
        widget->setFixedSize(size);
        window.show();
        // EXPECT rather than ASSERT: a window that is not exposed is reported as a failure while
        // the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};
// A move with the left button held, delivered directly (QTest moves the real pointer, which arrives late).
void dragTo(QWidget* widget, QPoint pos)
{
    // The event's own button is NoButton and the held buttons are LeftButton, as in a drag; the
    // global position is mapped from the widget, and sendEvent delivers it before returning.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}
} // namespace

class UxValueControls : public UxTest
{
};

TEST_F(UxValueControls, SliderGrooveClickJumpsAndTheEndsGiveExactlyTheLimits)
{
    auto* slider = new UxSlider(Qt::Horizontal);
    // A range of 100000 over about 300 px makes each pixel worth a few hundred units, so an end
    // that misses its limit by a pixel would show.
    slider->setRange(0, 100000);
    slider->setGrooveClickBehavior(UxSlider::GrooveClickJumpToPosition);
    Host host(slider, QSize(300, 32));
    QSignalSpy changed(slider, &QAbstractSlider::valueChanged);
    const int y = slider->height() / 2;

    struct Case
    {
        const char* label;
        int x;
        int expected;
    };
    // The ends must give the limits exactly; only the middle may be off, by about one pixel's
    // worth of value.
    const Case cases[] = {
        {"right edge", slider->width() - 1, 100000},
        {"left edge", 0, 0},
        {"beyond the groove's right end", slider->width() - 4, 100000},
        {"middle", slider->width() / 2, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(c.x, y));
        // For the 300 px slider the middle tolerance is 100000 / 280 + 1 = 358, taking the width
        // minus 20 as the span the value is spread over.
        EXPECT_NEAR(slider->value(), c.expected, c.expected == 50000 ? 100000 / (slider->width() - 20) + 1 : 0);
    }
    // Each click lands on a value different from the previous one, so at least three of the four
    // change it.
    EXPECT_GE(changed.count(), 3);

    // A press on the thumb drags it by the point grabbed; the groove's left end gives the minimum.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2 + 3, y));
    EXPECT_EQ(slider->value(), 50000) << "grabbing the thumb does not move it";
    // Dragging to x 4 keeps the grab offset and stops at the groove's left end, which gives
    // exactly 0.
    dragTo(slider, QPoint(4, y));
    EXPECT_TRUE(slider->isSliderDown());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(4, y));
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FALSE(slider->isSliderDown());
}

TEST_F(UxValueControls, SliderPageStepsByDefaultAndCanIgnoreTheWheel)
{
    auto* slider = new UxSlider;
    slider->setRange(0, 100);
    slider->setPageStep(10);
    Host host(slider, QSize(200, 32));
    // Without jump-to-position, a groove click right of the thumb moves by one page step, from 0
    // to 10.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 5, slider->height() / 2));
    EXPECT_EQ(slider->value(), 10) << "a groove click steps by a page";

    const QPoint centre(slider->width() / 2, slider->height() / 2);
    auto wheel = [&] {
        // One notch up: an angle delta of 120 on the vertical axis.
        QWheelEvent event(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
        // Accepted means the slider used the wheel; a rejected event goes on to the parent.
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel());
    EXPECT_NE(slider->value(), 10);
    // Resets the value so the disabled-wheel check can see it stay put.
    slider->setValue(10);
    slider->setWheelValueChangeEnabled(false);
    EXPECT_FALSE(wheel()) << "the wheel goes on to the parent";
    EXPECT_EQ(slider->value(), 10);
}

TEST_F(UxValueControls, SliderValueToolTipUsesTheFormatterWhileDragging)
{
    auto* slider = new UxSlider;
    slider->setRange(0, 1000);
    slider->setValueToolTipEnabled(true);
    // Divides by 100 and shows three decimals: 250 becomes "2.500" and 1000 becomes "10.000".
    slider->setToolTipTextFormatter([](int v) { return QString::number(v / 100.0, 'f', 3); });
    slider->setGrooveClickBehavior(UxSlider::GrooveClickJumpToPosition);
    Host host(slider, QSize(220, 32));
    EXPECT_EQ(slider->getValueToolTipText(250), QStringLiteral("2.500"));

    const int y = slider->height() / 2;
    // The press on the right end jumps to 1000, whose text is "10.000".
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, y));
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("10.000"));
    // Dragging to x 10 moves the value to 0, and the tooltip follows it.
    dragTo(slider, QPoint(10, y));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("0.000"));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(10, y));
    // Releasing the button hides the tooltip.
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(UxValueControls, SliderFillsWithTheAccentUpToTheThumb)
{
    for (UxTheme::UxThemeMode mode : kModes) {
        UxTheme::getInstance()->setThemeMode(mode);
        UxSlider slider;
        slider.setRange(0, 100);
        slider.setValue(50);
        slider.resize(200, 32);
        const QImage image = slider.grab().toImage();
        // At value 50 the thumb sits near the middle of the 200 px width.
        const int y = slider.height() / 2;
        const QColor accent = color(UxTheme::AccentRestColor);
        // A 2 px line at the centre: left of the thumb, x 20 to 69, over 80 % accent; right of it,
        // x 130 to 179, under 10 % accent and over 80 % the strong fill colour.
        EXPECT_GT(colorShare(image, QRect(20, y - 1, 50, 2), accent, 20), 0.8) << int(mode);
        EXPECT_LT(colorShare(image, QRect(130, y - 1, 50, 2), accent, 20), 0.1) << int(mode);
        EXPECT_GT(colorShare(image, QRect(130, y - 1, 50, 2), color(UxTheme::ControlStrongFillBackGroundColor), 20), 0.8)
            << int(mode);
    }
}

TEST_F(UxValueControls, ToggleSwitchTogglesByClickAndSpaceAndFillsWhenOn)
{
    auto* toggle = new UxToggleSwitch;
    toggle->setAccessibleName(QStringLiteral("Show Clipping Plane"));
    Host host(toggle, toggle->sizeHint());
    QSignalSpy toggled(toggle, &QAbstractButton::toggled);
    // Clicks 2 px from the right edge, beside the track rather than on it.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(toggle->width() - 2, toggle->height() / 2));
    EXPECT_TRUE(toggle->isChecked()) << "the text beside the track is part of the switch";
    toggle->setFocus();
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_EQ(toggled.count(), 2);
    // The first toggled signal carried true.
    EXPECT_TRUE(toggled.at(0).at(0).toBool());

    toggle->setEnabled(false);
    // Disabled, the switch ignores the click and stays off.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(10, toggle->height() / 2));
    EXPECT_FALSE(toggle->isChecked());

    const QSize withText = toggle->sizeHint();
    toggle->setTextVisible(false);
    EXPECT_LT(toggle->sizeHint().width(), withText.width());
    // Hiding the text narrows the hint by exactly the text's width, and a new switch is as wide as
    // this one was with its text, so the accessible name adds no width.
    EXPECT_EQ(toggle->sizeHint(), UxToggleSwitch().sizeHint() - QSize(withText.width() - toggle->sizeHint().width(), 0));

    for (UxTheme::UxThemeMode mode : kModes) {
        UxTheme::getInstance()->setThemeMode(mode);
        UxToggleSwitch sw;
        sw.setTextVisible(false);
        sw.resize(sw.sizeHint());
        // The track's left half, away from the knob when on.
        const QRect left(6, sw.height() / 2 - 2, 8, 4);
        // The strip is 8x4, 6 px in from the left of the track at mid height.
        const QColor accent = color(UxTheme::AccentRestColor);
        EXPECT_LT(colorShare(sw.grab().toImage(), left, accent, 20), 0.1) << int(mode);
        sw.setChecked(true);
        EXPECT_GT(colorShare(sw.grab().toImage(), left, accent, 20), 0.8) << int(mode);
        // Checked, the state text reads "On".
        EXPECT_EQ(sw.displayText(), QStringLiteral("On"));
    }
}

TEST_F(UxValueControls, DoubleSpinBoxStepsAndFollowsTheTheme)
{
    auto* box = new UxDoubleSpinBox;
    box->setDecimals(3);
    box->setSingleStep(0.1);
    box->setRange(0.0, 12.5);
    // 12.45 plus a step of 0.1 would pass the maximum, so Up stops at 12.5.
    box->setValue(12.45);
    Host host(box, QSize(112, 32));
    QSignalSpy changed(box, qOverload<double>(&QDoubleSpinBox::valueChanged));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(box->value(), 12.5) << "stepping stops at the maximum";
    // Asks the box's style for the down button's rectangle, so the click lands on it whatever the
    // style's metrics.
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_SpinBoxDown;
    option.frame = false;
    option.buttonSymbols = box->buttonSymbols();
    const QRect down = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, down.center());
    EXPECT_DOUBLE_EQ(box->value(), 12.4);
    // Up and the click each changed the value once.
    EXPECT_EQ(changed.count(), 2);

    for (UxTheme::UxThemeMode mode : kModes) {
        UxTheme::getInstance()->setThemeMode(mode);
        UxDoubleSpinBox field;
        field.resize(112, 32);
        field.setValue(0.0);
        const QImage image = field.grab().toImage();
        // The pixel 4 px in from the left edge at mid height gives the field's background:
        // luminance above 0.8 in light mode, below 0.3 in dark.
        const double background = luminance(image.pixelColor(4, field.height() / 2));
        // The inner line edit's text colour follows the theme.
        EXPECT_EQ(field.findChild<QLineEdit*>()->palette().color(QPalette::Text), color(UxTheme::TextNormalRestColor));
        if (mode == UxTheme::Light)
            EXPECT_GT(background, 0.8);
        else
            EXPECT_LT(background, 0.3);
    }
}

TEST_F(UxValueControls, ControlsSideBySideInLightAndDark)
{
    for (UxTheme::UxThemeMode mode : kModes) {
        UxTheme::getInstance()->setThemeMode(mode);
        QWidget panel;
        panel.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&panel);
        auto* slider = new UxSlider;
        slider->setRange(0, 100);
        slider->setValue(30);
        auto* on = new UxToggleSwitch;
        on->setChecked(true);
        auto* off = new UxToggleSwitch;
        auto* box = new UxDoubleSpinBox;
        box->setDecimals(3);
        box->setValue(4.25);
        box->setFixedWidth(112);
        for (QWidget* w : std::initializer_list<QWidget*>{slider, on, off, box})
            layout->addWidget(w);
        panel.resize(240, 180);
        const QImage image = panel.grab().toImage();
        image.save(tarsilon::test::artifactPath(
            QStringLiteral("ux-value-controls-%1.png").arg(mode == UxTheme::Light ? "light" : "dark")));
        // The switch's state text takes the theme's primary text colour.
        const QRect text = off->geometry().adjusted(56, 0, 0, 0);
        // The off switch's geometry is in panel coordinates, which match the grab; skipping its
        // first 56 px leaves out the track and keeps the text beside it.
        EXPECT_GT(colorShare(image, text, color(UxTheme::TextNormalRestColor), 40), 0.02) << int(mode);
    }
}
