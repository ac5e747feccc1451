#pragma once

#include "MonitorSettingsSnapshot.h"

#include <TarsilonSettingPage.h>

class SettingMonitorPage;

// Controller of the Performance page: moves the fifteen monitor switches between SystemMonitorSettingsManager
// and the page, and merges changes made elsewhere field by field (an edited box keeps the user's value).
// GUI thread only. With a null page every operation does nothing and hasPendingChanges is false.
class SettingMonitorController : public SettingPageControllerBase
{
    Q_OBJECT
public:
    explicit SettingMonitorController(SettingMonitorPage* page);
    ~SettingMonitorController() override;

    void loadFromSettings() override;
    void applyToSettings() override;
    void restoreDefaults() override;
    void setSettingSignalsBlocked(bool blocked) override;
    bool hasPendingChanges() const override;

    static MonitorSettingsSnapshot readMonitorSettings();

private:
    void onSystemMonitorSettingChanged();

    SettingMonitorPage* m_page = nullptr;  // not owned; the panel keeps page and controller together
    MonitorSettingsSnapshot m_baseline;
    bool m_baselineLoaded = false;
    bool m_applying = false;
};
