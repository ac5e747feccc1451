#pragma once

#include "OperationSettingsSnapshot.h"

#include <TarsilonSettingPage.h>

#include <QPointer>

class SettingOperationPage;

// Controller of the Operation page: moves the 28 navigation values between ViewControlSettingsManager and
// the page, writes only fields whose control value differs from the stored one, and merges changes made
// elsewhere field by field (an edited control keeps the user's value). GUI thread only; with a null page
// every operation does nothing and hasPendingChanges is false.
class SettingOperationController : public SettingPageControllerBase
{
    Q_OBJECT
public:
    explicit SettingOperationController(SettingOperationPage* page);
    ~SettingOperationController() override;

    void loadFromSettings() override;
    void applyToSettings() override;
    void restoreDefaults() override;
    void setSettingSignalsBlocked(bool blocked) override;
    bool hasPendingChanges() const override;

    static OperationSettingsSnapshot readOperationSettings();
    static bool operationSettingsEqual(const OperationSettingsSnapshot& a, const OperationSettingsSnapshot& b);

private:
    void onViewControlSettingChanged();

    QPointer<SettingOperationPage> m_page;  // not owned; the panel keeps page and controller together
    bool m_applying = false;
    OperationSettingsSnapshot m_baseline;
    bool m_baselineLoaded = false;
};
