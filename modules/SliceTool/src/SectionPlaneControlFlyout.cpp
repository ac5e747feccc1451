/*
 * A flyout panel placed at the left edge of an anchor button and kept inside a boundary widget. It
 * holds a title with a minimize button, two switches, and an elevation spin box and slider.
 * setValues loads a range, an elevation and the switch states with signals blocked, so only user
 * edits emit the request signals. clearValues empties and disables the controls. The slider maps
 * its 0..SliderSteps positions linearly onto the current range, and the spin box step is a power
 * of ten near a hundredth of that range. The elevation and switch handlers emit only while a range
 * has been set.
 */
#include "SectionPlaneControlFlyout.h"

#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSlider.h>
#include <UxWidgets/UxToggleSwitch.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kContentWidth = 336;
constexpr int kRowGap = 16;
constexpr int kSpinBoxWidth = 112;
// Smallest spin box step, also used while no range is set; it matches the three decimals the spin
// box shows.
constexpr double kMinimumStep = 0.001;

// A horizontal row with no margins and 8-pixel spacing; it belongs to whatever widget or layout it
// is added to.
QHBoxLayout* row()
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}
} // namespace

SectionPlaneControlFlyout::SectionPlaneControlFlyout(QWidget* anchor, QWidget* boundary, QWidget* parent)
    : UxFlyoutPanel(anchor, false, parent)
{
    setPlacement(UxFlyout::LeftEdgeAlignedTop);
    // Raises the panel 8 pixels from its placed position beside the anchor.
    setOffset(QPoint(0, -8));
    setBoundaryWidget(boundary);
    // Keeps the panel inside the boundary passed in by the caller.
    setConstrainToBoundary(true);
    buildContent();
    // Texts are set only after buildContent, since retranslate skips any control that does not
    // exist yet.
    retranslate();
}

SectionPlaneControlFlyout::~SectionPlaneControlFlyout() = default;

void SectionPlaneControlFlyout::buildContent()
{
    auto* content = new QWidget;
    content->setFixedWidth(kContentWidth);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // The width is fixed, so SetMinimumSize keeps the content at least as tall as its rows need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* header = new QWidget(content);
    header->setFixedHeight(32);
    auto* headerRow = row();
    header->setLayout(headerRow);
    m_titleLabel = new UxLabel(header);
    m_titleLabel->setTextStyle(3);
    m_minimizeButton = new UxPushButton(UxIcon::getFluentIcon(0xE738, 16, 16, 16), QString(), header);
    m_minimizeButton->setButtonStyle(3);
    m_minimizeButton->setDensity(1);
    m_minimizeButton->setSubtle(true);
    m_minimizeButton->setIconSize(QSize(12, 12));
    // Fixed to its size hint after the icon size is set, so the header row cannot stretch it.
    m_minimizeButton->setFixedSize(m_minimizeButton->sizeHint());
    m_minimizeButton->setObjectName(QStringLiteral("SectionPlaneMinimizeButton"));
    headerRow->addWidget(m_titleLabel);
    headerRow->addStretch();
    headerRow->addWidget(m_minimizeButton);
    layout->addWidget(header, 0, Qt::AlignTop);
    layout->addSpacing(kRowGap);

    // A label with a switch at the row's end; the switch's own text is hidden.
    const auto switchRow = [&](QPointer<UxLabel>& label, QPointer<UxToggleSwitch>& toggle) {
        auto* line = row();
        label = new UxLabel(content);
        toggle = new UxToggleSwitch(content);
        toggle->setTextVisible(false);
        line->addWidget(label);
        line->addStretch();
        line->addWidget(toggle);
        layout->addLayout(line);
        layout->addSpacing(kRowGap);
    };
    // The member pointers are passed by reference and filled in by the helper.
    switchRow(m_reverseLabel, m_reverseSwitch);
    switchRow(m_planeLabel, m_planeSwitch);

    auto* elevationRow = row();
    m_elevationLabel = new UxLabel(content);
    m_elevationSpinBox = new UxDoubleSpinBox(content);
    m_elevationSpinBox->setDecimals(3);
    m_elevationSpinBox->setSingleStep(kMinimumStep);
    m_elevationSpinBox->setFixedWidth(kSpinBoxWidth);
    elevationRow->addWidget(m_elevationLabel);
    elevationRow->addSpacing(12);
    elevationRow->addWidget(m_elevationSpinBox);
    elevationRow->addStretch();
    layout->addLayout(elevationRow);
    layout->addSpacing(kRowGap);

    m_elevationSlider = new UxSlider(Qt::Horizontal, content);
    // Slider positions are integers in 0..SliderSteps; elevationForPosition maps them back to
    // elevations.
    m_elevationSlider->setRange(0, SliderSteps);
    m_elevationSlider->setGrooveClickBehavior(UxSlider::GrooveClickJumpToPosition);
    m_elevationSlider->setWheelValueChangeEnabled(false);
    m_elevationSlider->setValueToolTipEnabled(true);
    // The tooltip shows the elevation for the position with three decimals, the same as the spin
    // box.
    m_elevationSlider->setToolTipTextFormatter(
        [this](int position) { return QString::number(elevationForPosition(position), 'f', 3); });
    layout->addWidget(m_elevationSlider);

    // Non-finite spin box values are dropped. All four handlers emit only after setValues has
    // given a range.
    connect(m_elevationSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        if (m_hasRange && std::isfinite(value))
            emit elevationChangeRequested(value);
    });
    connect(m_elevationSlider, &QAbstractSlider::valueChanged, this, [this](int position) {
        if (m_hasRange)
            emit elevationChangeRequested(elevationForPosition(position));
    });
    connect(m_reverseSwitch, &QAbstractButton::toggled, this, [this](bool reversed) {
        if (m_hasRange)
            emit clippingDirectionReversalRequested(reversed);
    });
    connect(m_planeSwitch, &QAbstractButton::toggled, this, [this](bool visible) {
        if (m_hasRange)
            emit auxiliaryPlaneVisibilityChangeRequested(visible);
    });
    // Minimize is forwarded with no range check.
    connect(m_minimizeButton, &QAbstractButton::clicked, this, &SectionPlaneControlFlyout::minimizeRequested);

    // Installed last, once every row has been built.
    setCentralWidget(content);
}

void SectionPlaneControlFlyout::retranslate()
{
    if (m_titleLabel)
        m_titleLabel->setText(tr("Elevation Clipping"));
    if (m_minimizeButton) {
        m_minimizeButton->setToolTip(tr("Minimize Panel"));
        m_minimizeButton->setAccessibleName(tr("Minimize Panel"));
    }
    if (m_elevationLabel)
        m_elevationLabel->setText(tr("Elevation"));
    if (m_reverseLabel)
        m_reverseLabel->setText(tr("Reverse Clipping Direction"));
    if (m_reverseSwitch)
        m_reverseSwitch->setAccessibleName(tr("Reverse Clipping Direction"));
    if (m_planeLabel)
        m_planeLabel->setText(tr("Show Clipping Plane"));
    if (m_planeSwitch)
        m_planeSwitch->setAccessibleName(tr("Show Clipping Plane"));
}

// Reapplies every text when the application language changes, then lets the base panel handle the
// event too.
void SectionPlaneControlFlyout::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    UxFlyoutPanel::changeEvent(event);
}

double SectionPlaneControlFlyout::stepForRange(double minimum, double maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || maximum <= minimum)
        return kMinimumStep;
    // Each bound divided first, so a range spanning the whole double range does not overflow.
    const double hundredth = maximum / 100 - minimum / 100;
    // A hundredth at or below the minimum step, or an overflow, falls back to that step.
    if (!std::isfinite(hundredth) || hundredth <= kMinimumStep)
        return kMinimumStep;
    // Rounds down to a power of ten; max keeps the result at 0.001 or more.
    return std::max(kMinimumStep, std::pow(10.0, std::floor(std::log10(hundredth))));
}

// Maps an elevation to a slider position. Values at or outside the ends go to 0 or SliderSteps,
// and an empty range gives 0.
int SectionPlaneControlFlyout::positionForElevation(double value) const
{
    const double minimum = m_minimum, maximum = m_maximum;
    if (minimum == maximum || value <= minimum)
        return 0;
    if (value >= maximum)
        return SliderSteps;
    // E.g. range 10 to 20 and value 12.5 give a fraction of 0.25, which is then scaled by
    // SliderSteps and rounded.
    double fraction = (value - minimum) / (maximum - minimum);
    // When the span overflows to infinity, all three values are first divided by the largest
    // magnitude so the fraction stays finite.
    if (!std::isfinite(maximum - minimum)) {
        const double scale = std::max({std::abs(maximum), std::abs(minimum), std::abs(value)});
        fraction = (value / scale - minimum / scale) / (maximum / scale - minimum / scale);
    }
    // A non-finite fraction becomes 0, and both the fraction and the position are clamped to their
    // ranges.
    fraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    return std::clamp(int(std::lround(fraction * SliderSteps)), 0, SliderSteps);
}

// Inverse of positionForElevation. The end positions return the bounds exactly rather than a
// rounded product.
double SectionPlaneControlFlyout::elevationForPosition(int position) const
{
    if (position <= 0)
        return m_minimum;
    if (position >= SliderSteps)
        return m_maximum;
    const double t = double(position) / SliderSteps;
    double value = m_minimum + (m_maximum - m_minimum) * t;
    // For a span that overflows, the weighted sum of the bounds stays finite.
    if (!std::isfinite(m_maximum - m_minimum))
        value = (1 - t) * m_minimum + t * m_maximum;
    // The clamp keeps rounding error from leaving the range.
    return std::clamp(value, m_minimum, m_maximum);
}

bool SectionPlaneControlFlyout::setValues(const SectionPlaneFlyoutValues& values)
{
    // Rejects a keepSide other than 0 or 1, any non-finite number or an inverted range, and then
    // changes nothing.
    if ((values.keepSide != 0 && values.keepSide != 1) || !std::isfinite(values.minimum)
        || !std::isfinite(values.maximum) || !std::isfinite(values.elevation) || values.minimum > values.maximum)
        return false;
    // Also returns false when any control is missing.
    if (!m_elevationSpinBox || !m_elevationSlider || !m_reverseSwitch || !m_planeSwitch)
        return false;
    m_minimum = values.minimum;
    m_maximum = values.maximum;
    m_hasRange = true;
    // An elevation outside the range is clamped, e.g. 25 with range 0..20 shows 20.
    const double value = std::clamp(values.elevation, m_minimum, m_maximum);
    // Blocking signals keeps the loaded values from being sent back as change requests.
    const QSignalBlocker blockSpin(m_elevationSpinBox), blockSlider(m_elevationSlider),
        blockReverse(m_reverseSwitch), blockPlane(m_planeSwitch);
    // The range is set before the value, so the new value is not clamped to the old range.
    m_elevationSpinBox->setSingleStep(stepForRange(m_minimum, m_maximum));
    m_elevationSpinBox->setRange(m_minimum, m_maximum);
    m_elevationSpinBox->setValue(value);
    m_elevationSlider->setValue(positionForElevation(value));
    // keepSide 1 is shown as the reverse switch turned on.
    m_reverseSwitch->setChecked(values.keepSide == 1);
    m_planeSwitch->setChecked(values.auxiliaryPlaneVisible);
    // A zero-width range leaves the elevation controls disabled, while the switches stay usable.
    const bool hasSpan = m_maximum > m_minimum;
    m_elevationSpinBox->setEnabled(hasSpan);
    m_elevationSlider->setEnabled(hasSpan);
    m_reverseSwitch->setEnabled(true);
    m_planeSwitch->setEnabled(true);
    return true;
}

// Also clears m_hasRange, so no handler emits until setValues runs again.
void SectionPlaneControlFlyout::clearValues()
{
    m_minimum = 0;
    m_maximum = 0;
    m_hasRange = false;
    if (m_elevationSpinBox) {
        const QSignalBlocker block(m_elevationSpinBox);
        m_elevationSpinBox->setSingleStep(kMinimumStep);
        m_elevationSpinBox->setRange(0, 0);
        m_elevationSpinBox->setValue(0);
        m_elevationSpinBox->setEnabled(false);
    }
    if (m_elevationSlider) {
        const QSignalBlocker block(m_elevationSlider);
        m_elevationSlider->setValue(0);
        m_elevationSlider->setEnabled(false);
    }
    if (m_reverseSwitch) {
        const QSignalBlocker block(m_reverseSwitch);
        m_reverseSwitch->setChecked(false);
        m_reverseSwitch->setEnabled(false);
    }
    if (m_planeSwitch) {
        const QSignalBlocker block(m_planeSwitch);
        // With no range, the plane switch shows as on and is disabled.
        m_planeSwitch->setChecked(true);
        m_planeSwitch->setEnabled(false);
    }
}

#include "moc_SectionPlaneControlFlyout.cpp"
