#pragma once

#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxFlyoutPanel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSlider.h>
#include <UxWidgets/UxToggleSwitch.h>

#include <QPointer>

// What the control flyout shows: the elevation range, the elevation, the kept side (0 or 1) and whether
// the translucent plane is shown.
struct SectionPlaneFlyoutValues
{
    double minimum = 0;
    double maximum = 0;
    double elevation = 0;
    int keepSide = 0;
    bool auxiliaryPlaneVisible = true;
};

// The section plane's control panel: title with a minimise button, the reverse and show-plane switches,
// the elevation spin box and a slider over the elevation range (positions 0..SliderSteps map linearly
// onto [minimum, maximum]). It only reports requests; the UI controller carries them out and hands the
// resulting values back with setValues. The request signals fire only while a range is set. GUI thread.
class SectionPlaneControlFlyout : public UxFlyoutPanel
{
    Q_OBJECT
public:
    static constexpr int SliderSteps = 100000;

    SectionPlaneControlFlyout(QWidget* anchor, QWidget* boundary, QWidget* parent);
    ~SectionPlaneControlFlyout() override;

    // False, with nothing changed, for a keep side other than 0 or 1, a non-finite value or
    // minimum > maximum. The controls change with their signals blocked.
    bool setValues(const SectionPlaneFlyoutValues& values);
    // Empty range, every control disabled and at its rest value.
    void clearValues();
    // The elevation a slider position stands for; the ends give exactly the minimum and the maximum.
    double elevationForPosition(int position) const;
    // The slider position for an elevation of the current range.
    int positionForElevation(double elevation) const;
    // The spin box step for a range: a power of ten near a hundredth of the range, at least 0.001.
    static double stepForRange(double minimum, double maximum);

    bool hasRange() const { return m_hasRange; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }

    UxPushButton* minimizeButton() const { return m_minimizeButton; }
    UxDoubleSpinBox* elevationSpinBox() const { return m_elevationSpinBox; }
    UxSlider* elevationSlider() const { return m_elevationSlider; }
    UxToggleSwitch* reverseSwitch() const { return m_reverseSwitch; }
    UxToggleSwitch* planeSwitch() const { return m_planeSwitch; }

signals:
    void elevationChangeRequested(double elevation);
    void clippingDirectionReversalRequested(bool reversed);
    void auxiliaryPlaneVisibilityChangeRequested(bool visible);
    void minimizeRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildContent();
    void retranslate();

    double m_minimum = 0;
    double m_maximum = 0;
    bool m_hasRange = false;
    QPointer<UxLabel> m_titleLabel;
    QPointer<UxPushButton> m_minimizeButton;
    QPointer<UxLabel> m_elevationLabel;
    QPointer<UxDoubleSpinBox> m_elevationSpinBox;
    QPointer<UxSlider> m_elevationSlider;
    QPointer<UxLabel> m_reverseLabel;
    QPointer<UxToggleSwitch> m_reverseSwitch;
    QPointer<UxLabel> m_planeLabel;
    QPointer<UxToggleSwitch> m_planeSwitch;
};
