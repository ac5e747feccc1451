#pragma once

#include <TarsilonSettingPage.h>

#include <QStringList>

class SettingGeneralPage;

// Controller of the General page: the automatic update check and the ignored version (AppSettingsManager,
// only while the ReleaseWatch module runs), the interface language (the host's language events) and the
// update check state (ReleaseWatch's events). Follows changes made elsewhere; an edited field keeps the
// user's value. GUI thread only. With a null page every operation does nothing.
class SettingGeneralController : public SettingPageControllerBase
{
    Q_OBJECT
public:
    explicit SettingGeneralController(SettingGeneralPage* page);
    ~SettingGeneralController() override;

    void loadFromSettings() override;
    void applyToSettings() override;
    void restoreDefaults() override;
    void setSettingSignalsBlocked(bool blocked) override;
    bool hasPendingChanges() const override;

    // True when the module registry lists "ReleaseWatch" as running.
    static bool isReleaseWatchRunning();

    // The folder the links' "UpdateLog" and "ThirdPartyReadme" are looked for in; the executable's folder
    // unless set (tests give one of their own).
    void setApplicationFolder(const QString& folder);

private:
    void refreshUpdateState();
    void syncLanguageSelection();
    // False when the host refused the switch (the choice stays pending, with a notice).
    bool applyLanguageSelection();
    QString selectedLanguage() const;
    void onManualUpdateCheckRequested();
    void onIgnoreUpdateVersionToggled();
    void onUpdateCheckRunningChanged(bool running);
    void onApplicationLanguageChanged(const QString& code);
    // Opens folder `name` beside the executable with the desktop's handler; when it is missing or cannot
    // be opened (the handler's end is awaited), a notice over the settings window says where it is and why.
    void openFolderBesideExecutable(const QString& name);
    // Logs one line (with the opener's `reason` when given) and shows the folder-link notice.
    void showFolderNotice(const QString& title, const QString& text, const QString& path,
                          const QString& reason = QString());

    SettingGeneralPage* m_page = nullptr;  // not owned; the panel keeps page and controller together
    QString m_applicationFolder;           // empty: the executable's folder
    QString m_pendingIgnoredVersion;
    QString m_availableUpdateVersion;
    QString m_appliedLanguage;
    bool m_updateCheckRunning = false;
    // Why the last update check failed, untranslated (AppSettingsManager); empty when it did not fail.
    QString m_updateCheckError;
    int m_folderNoticeId = -1; // the folder-link notice last shown
    QStringList m_supportedLanguages;
    bool m_supportedLanguagesLoaded = false;
    bool m_storedAutoUpdateCheckEnabled = true;
    QString m_storedIgnoredVersion;
};
