#pragma once

#include "VespiraAccountViewModels.h"

#include <TarsilonSettingPage.h>

#include <QPointer>

#include <functional>
#include <memory>

class SettingAccountPage;
class UxMessageDialog;
class QWidget;

// Drives the cloud account page of the settings panel: loads and applies the service region, the download
// root and the download confirmation, asks before a region change that signs the user out, relays the
// page's account actions as events and keeps the download-folder health current through the shared folder
// probe. The page is not owned and may be gone: every operation then does nothing. GUI thread only.
class SettingAccountController : public SettingPageControllerBase
{
    Q_OBJECT
public:
    // Result ids of the sign-out dialog.
    enum SignOutDialogResult : int {
        SignOutCancel = 0,
        SignOutConfirm = 1,
        SignOutViewDownloads = 3001,
    };

    SettingAccountController(SettingAccountPage* page, QObject* parent);
    ~SettingAccountController() override;

    // The module's providers: the active downloads of the signed-in account, and pausing them (false when
    // some stay unpaused). Empty providers fall back to the bus.
    void setDownloadProviders(std::function<int()> countProvider, std::function<bool()> pauseProvider);

    // Event handlers (registered by the module with this controller as receiver).
    void handleAccountChanged(const TarsilonResourceCenterAccount::AccountViewModel& account);
    void handleSignInPreferenceChanged(const TarsilonResourceCenterAccount::SignInPreferenceViewModel& preference);
    // Pulls GetCloudAccount and GetCloudSignInPreference into the controller and its page.
    void seedFromBus();

    void loadFromSettings() override;
    void applyToSettings() override;
    void restoreDefaults() override;
    void setSettingSignalsBlocked(bool blocked) override;
    bool hasPendingChanges() const override;
    bool canApply() const override;
    bool prepareForApply() override;

    // The account action of the page's Sign Out button (asks first).
    void requestSignOut();
    void chooseDownloadRoot();
    void resetDownloadRoot();
    void refreshDownloadFolderHealth(bool force);

    SettingAccountPage* page() const;
    TarsilonResourceCenterAccount::AccountViewModel account() const { return m_account; }
    bool pendingRegionChange() const { return m_pendingRegionChange; }
    bool eventsRegistered = false;

    // The two dialogs, built for exec (and for the tests to look at).
    static std::unique_ptr<UxMessageDialog> createSignOutDialog(int activeDownloads, QWidget* parent);
    static std::unique_ptr<UxMessageDialog> createRegionChangeDialog(int activeDownloads, int targetRegion,
                                                                    QWidget* parent);
    // The main window from GetMainWindowWidget, else the widget's window; null for a null widget.
    static QWidget* resolveDialogParent(QWidget* widget);
    // The download root setting when not blank, else the default root.
    static QString effectiveDownloadRoot();
    // Cleaned, its names as they are; a blank path or "." gives ""; any other path ends in the product's
    // folder.
    static QString normalizeChosenDownloadRoot(const QString& path);

signals:
    void viewActiveDownloadsRequested();
    void regionDetectionRequested();
    void regionReconnectRequested();

private:
    int execSignOutDialog(int count);
    bool execRegionChangeDialog(int count, int targetRegion);
    void handleFolderProbeResult(const QString& path);
    void syncFromSettings();
    QString pageConfiguredRoot() const;
    QString healthFolder() const;

    QPointer<SettingAccountPage> m_page;
    std::function<int()> m_countProvider;
    std::function<bool()> m_pauseProvider;
    TarsilonResourceCenterAccount::AccountViewModel m_account;
    bool m_pendingRegionChange = false;
    bool m_settingsLoaded = false;
    QString m_loadedDownloadRoot;
    bool m_loadedConfirmationEnabled = true;
    QString m_loadedServiceRegion;
};
