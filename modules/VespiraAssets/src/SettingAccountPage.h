#pragma once

#include "VespiraAccountViewModels.h"

#include <TarsilonVespiraDownloadFolderHealth.h>

#include <QMap>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QVariantAnimation;
class TarsilonInlineErrorHint;
class UxCard;
class UxCheckBox;
class UxComboBox;
class UxFlyoutPanel;
class UxLabel;
class UxLineEdit;
class UxPushButton;

// The busy ring of the connection test: turns while a region detection runs and the ring is visible in a
// window that is not minimised.
class RegionDetectionActivityIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit RegionDetectionActivityIndicator(QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Starts the animation when active, visible and not minimised; stops it (angle 0) otherwise.
    void syncAnimation();
    bool isAnimating() const;
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_animation = nullptr;
    double m_angle = 0.0;
    bool m_active = false;
};

// The cloud account page of the settings panel: account, sign-in and region, downloads. It shows the view
// models it is given and turns clicks into signals; it reads and writes no settings and sends no events.
// The controller (SettingAccountController) stores folder health and the probe mark directly and calls the
// refresh functions. GUI thread only.
class SettingAccountPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingAccountPage(QWidget* parent = nullptr);
    ~SettingAccountPage() override;

    TarsilonResourceCenterAccount::AccountViewModel accountViewModel;
    TarsilonResourceCenterAccount::SignInPreferenceViewModel signInPreference;
    TarsilonVespiraDownloadFolderHealth::Result folderHealth;
    bool checkingDownloadFolder = false;

    void setRegionConnectionViewModel(const ResourceCenterVespira::RegionConnectionViewModel& model);
    ResourceCenterVespira::RegionConnectionViewModel regionConnection() const { return m_regionConnection; }
    // Selects the region's item without emitting anything; unknown regions change nothing.
    void selectRegion(int region);
    ResourceCenterVespira::ServiceRegion selectedRegion() const;
    void setDownloadRoot(const QString& configuredRoot, const QString& effectiveRoot, bool confirmationEnabled);
    QString configuredDownloadRoot() const { return m_configuredRoot; }
    QString effectiveDownloadRoot() const { return m_effectiveRoot; }
    bool confirmationChecked() const;
    void refreshTexts();
    void refreshDownloadFolderTexts();
    void showConnectionTestFlyout();

    // The controls, for the controller and the tests.
    UxComboBox* regionComboBox() const { return m_regionCombo; }
    UxLineEdit* folderField() const { return m_folderField; }
    UxCheckBox* confirmationCheckBox() const { return m_confirmationCheck; }
    UxCheckBox* autoSignInCheckBox() const { return m_autoSignInCheck; }
    UxPushButton* signInButton() const { return m_signInButton; }
    UxPushButton* switchAccountButton() const { return m_switchAccountButton; }
    UxPushButton* signOutButton() const { return m_signOutButton; }
    UxPushButton* connectionTestButton() const { return m_connectionTestButton; }
    UxPushButton* chooseButton() const { return m_chooseButton; }
    UxPushButton* resetButton() const { return m_resetButton; }
    UxLabel* regionHintLabel() const { return m_regionHint; }
    QWidget* fallbackRow() const { return m_fallbackRow; }
    UxLabel* autoSignInHelpLabel() const { return m_autoSignInHelp; }
    UxLabel* folderStatusLabel() const { return m_folderStatus; }
    TarsilonInlineErrorHint* folderErrorHint() const { return m_errorHint; }
    // Caption and value of account row 0..4 (status, account, organisation, region, server).
    UxLabel* accountCaption(int row) const { return m_accountCaptions.value(row); }
    UxLabel* accountValue(int row) const { return m_accountValues.value(row); }
    UxFlyoutPanel* connectionTestFlyout() const;
    RegionDetectionActivityIndicator* activityIndicator() const { return m_indicator; }
    UxPushButton* testButton() const { return m_testButton; }
    UxPushButton* useRegionButton() const { return m_useRegionButton; }
    UxLabel* latencyLabel(int region) const { return m_latencyLabels.value(region); }
    UxLabel* lastCheckedValue() const { return m_lastCheckedValue; }
    UxLabel* recommendationCaption() const { return m_recommendationCaption; }

signals:
    void signInRequested();
    void signOutRequested();
    void switchAccountRequested();
    void autoSignInEnabledChanged(bool enabled);
    void regionDetectionRequested();
    void changed();
    void chooseVespiraDownloadRootRequested();
    void resetVespiraDownloadRootRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildAccountCard(QWidget* content);
    void buildSignInCard(QWidget* content);
    void buildDownloadsCard(QWidget* content);
    void populateRegionComboBox();
    void refreshRegionHint();
    void refreshConnectionTestFlyout();
    void ensureConnectionTestFlyout();
    void onRegionIndexChanged();
    void useRecommendedRegion();
    bool useRegionAllowed() const;
    bool detectionBlocksSignIn() const;

    ResourceCenterVespira::RegionConnectionViewModel m_regionConnection;
    QString m_configuredRoot;
    QString m_effectiveRoot;
    bool m_updatingAutoSignIn = false;
    bool m_populatingRegions = false;

    UxCard* m_accountCard = nullptr;
    UxCard* m_signInCard = nullptr;
    UxCard* m_downloadsCard = nullptr;
    QList<UxLabel*> m_accountCaptions;
    QList<UxLabel*> m_accountValues;
    UxPushButton* m_signInButton = nullptr;
    UxPushButton* m_switchAccountButton = nullptr;
    UxPushButton* m_signOutButton = nullptr;
    UxLabel* m_regionLabel = nullptr;
    UxComboBox* m_regionCombo = nullptr;
    UxLabel* m_regionHint = nullptr;
    UxPushButton* m_connectionTestButton = nullptr;
    QWidget* m_fallbackRow = nullptr;
    UxLabel* m_fallbackLabel = nullptr;
    UxCheckBox* m_autoSignInCheck = nullptr;
    UxLabel* m_autoSignInHelp = nullptr;
    UxLabel* m_folderLabel = nullptr;
    UxLineEdit* m_folderField = nullptr;
    UxLabel* m_folderStatus = nullptr;
    UxLabel* m_folderNote = nullptr;
    TarsilonInlineErrorHint* m_errorHint = nullptr;
    UxPushButton* m_chooseButton = nullptr;
    UxPushButton* m_resetButton = nullptr;
    UxCheckBox* m_confirmationCheck = nullptr;
    UxLabel* m_confirmationHelp = nullptr;

    // The connection-test flyout, built on first use.
    QPointer<UxFlyoutPanel> m_flyout;
    RegionDetectionActivityIndicator* m_indicator = nullptr;
    UxLabel* m_flyoutTitle = nullptr;
    UxLabel* m_currentSettingCaption = nullptr;
    UxLabel* m_currentSettingValue = nullptr;
    UxLabel* m_lastCheckedCaption = nullptr;
    UxLabel* m_lastCheckedValue = nullptr;
    UxLabel* m_recommendationCaption = nullptr;
    UxLabel* m_recommendationValue = nullptr;
    UxPushButton* m_useRegionButton = nullptr;
    UxPushButton* m_testButton = nullptr;
    QMap<int, UxLabel*> m_nameLabels;
    QMap<int, UxLabel*> m_hostLabels;
    QMap<int, UxLabel*> m_latencyLabels;
};
