/*
 * Keeps the Operation page in step with ViewControlSettingsManager: it loads the stored snapshot
 * into the page as a baseline, writes the page's draft on apply, and answers each manager change
 * signal with a merge of baseline, draft and freshly read values. m_baselineLoaded and m_applying
 * gate that merge so it runs neither before the first load nor during the controller's own write.
 */
#include "SettingOperationController.h"

#include "SettingOperationPage.h"

using Vcs = ViewControlSettingsManager;

SettingOperationController::SettingOperationController(SettingOperationPage* page)
    : m_page(page)
{
    // User edits on the page reach the panel through notifySettingChanged.
    if (m_page)
        connect(m_page, &SettingOperationPage::changed, this, &SettingPageControllerBase::notifySettingChanged);
    Vcs* m = Vcs::instance();
    // Connects one manager signal to the merge slot; all signals below share that handler, which
    // re-reads the whole snapshot.
    const auto follow = [this, m](auto signal) {
        connect(m, signal, this, &SettingOperationController::onViewControlSettingChanged);
    };
    follow(&Vcs::navigationFeedbackEnabledChanged);
    follow(&Vcs::orbitYAxisInversionChanged);
    follow(&Vcs::orbitPitchAngleLimitChanged);
    follow(&Vcs::orbitRotationDistanceCompensationEnabledChanged);
    follow(&Vcs::orbitZoomDistanceCompensationEnabledChanged);
    follow(&Vcs::orbitZoomLimitReminderEnabledChanged);
    follow(&Vcs::wheelZoomDirectionChanged);
    follow(&Vcs::zoomAnchorChanged);
    follow(&Vcs::rotateAnchorChanged);
    follow(&Vcs::orbitDoubleClickFocusModeChanged);
    follow(&Vcs::orbitRotationSensitivityChanged);
    follow(&Vcs::orbitZoomSensitivityChanged);
    follow(&Vcs::flyYAxisInversionChanged);
    follow(&Vcs::flyPitchAngleLimitChanged);
    follow(&Vcs::flyHeightLockedChanged);
    follow(&Vcs::flyWheelSpeedDirectionChanged);
    follow(&Vcs::flyRotationSensitivityChanged);
    follow(&Vcs::accelerationMultiplierChanged);
    follow(&Vcs::keyboardNavigationDefaultSpeedModeChanged);
    follow(&Vcs::keyboardNavigationDefaultSpeedPercentChanged);
    follow(&Vcs::keyboardNavigationDefaultSpeedRangeChanged);
    follow(&Vcs::keyboardNavigationDefaultSpeedAbsoluteChanged);
    follow(&Vcs::wheelNavigationDefaultSpeedModeChanged);
    follow(&Vcs::wheelNavigationDefaultSpeedPercentChanged);
    follow(&Vcs::wheelNavigationDefaultSpeedRangeChanged);
    follow(&Vcs::wheelNavigationDefaultSpeedAbsoluteChanged);
}

SettingOperationController::~SettingOperationController() = default;

OperationSettingsSnapshot SettingOperationController::readOperationSettings()
{
    return operationsettings::read();
}

bool SettingOperationController::operationSettingsEqual(const OperationSettingsSnapshot& a,
                                                        const OperationSettingsSnapshot& b)
{
    return operationsettings::equal(a, b);
}

void SettingOperationController::loadFromSettings()
{
    if (!m_page)
        return;
    // The stored values become the baseline that later merges compare against.
    m_baseline = readOperationSettings();
    m_baselineLoaded = true;
    // setSettings blocks the page's control signals, so loading emits no changed.
    m_page->setSettings(m_baseline);
}

void SettingOperationController::applyToSettings()
{
    if (!m_page)
        return;
    const OperationSettingsSnapshot draft = m_page->settings();
    // The write may emit the manager's change signals; the flag makes onViewControlSettingChanged
    // ignore them.
    m_applying = true;
    operationsettings::write(draft);
    m_applying = false;
    // Reloads so both the baseline and the page show what the manager now stores.
    loadFromSettings();
}

void SettingOperationController::restoreDefaults()
{
    if (!m_page)
        return;
    // Only the page is reset to a default snapshot; nothing is written until applyToSettings, and
    // notifySettingChanged is called because setSettings emits nothing.
    m_page->setSettings(OperationSettingsSnapshot());
    notifySettingChanged();
}

void SettingOperationController::setSettingSignalsBlocked(bool blocked)
{
    if (m_page)
        m_page->setControlSignalsBlocked(blocked);
}

bool SettingOperationController::hasPendingChanges() const
{
    // Compares the draft with a fresh read rather than with m_baseline.
    return m_page && !operationSettingsEqual(m_page->settings(), readOperationSettings());
}

void SettingOperationController::onViewControlSettingChanged()
{
    if (!m_page || !m_baselineLoaded || m_applying)
        return;
    const OperationSettingsSnapshot fresh = readOperationSettings();
    const OperationSettingsSnapshot current = m_page->settings();
    const OperationSettingsSnapshot merged = operationsettings::merge(m_baseline, current, fresh);
    // The fresh values become the baseline, so the next change is compared against what is now
    // stored.
    m_baseline = fresh;
    // The page is rewritten only when the merge changed something, so an untouched draft is not
    // reset.
    if (!operationSettingsEqual(merged, current))
        m_page->setSettings(merged);
    // Called in every case, since the pending-change state may shift even when the page stays as
    // it is.
    notifySettingChanged();
}

#include "moc_SettingOperationController.cpp"
