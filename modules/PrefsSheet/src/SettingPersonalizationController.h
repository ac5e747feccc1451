#pragma once

#include "SettingPersonalizationState.h"

#include <TarsilonSettingPage.h>

#include <QList>
#include <QPointer>

class SettingPersonalizationPage;

// Controller of the Personalization page. It owns the appearance transaction: the page edits a draft;
// this controller fills it from AppearanceSettingsManager and UxTheme, carries out what touches files
// (importing a pending copy, selecting, renaming and removing skyboxes with undo) and on Apply commits
// the whole draft at once: the theme colour first (rolled back when the settings commit fails), then the
// skybox library, canvas background, import folder and custom colours in one save, then the resource-centre
// background. Nothing is written before Apply; pending copies are deleted on Cancel, reload, Restore
// Defaults and at start.
// GUI thread only. Created without parent; with a null page every operation does nothing.
class SettingPersonalizationController : public SettingPageControllerBase
{
    Q_OBJECT
public:
    explicit SettingPersonalizationController(SettingPersonalizationPage* page);
    ~SettingPersonalizationController() override;

    void loadFromSettings() override;
    void applyToSettings() override;
    void restoreDefaults() override;
    void setSettingSignalsBlocked(bool blocked) override;
    bool hasPendingChanges() const override;
    bool hasDetailedDiscardWarning() const override;

    static SettingPersonalizationState readCommittedState();
    // Ids of the "Skybox Removed" toasts still shown.
    QList<int> openNotificationIds() const { return m_openNotificationIds; }

private:
    struct Removal
    {
        CanvasBackgroundUserSkyboxItem item;
        PendingUserSkyboxImport pendingImport;  // empty for a managed skybox
        bool wasPendingImport = false;
        int formerIndex = 0;
        CanvasBackgroundSettings backgroundBefore;
        CanvasBackgroundSettings backgroundAfter;
    };

    void onImportRequested(const QString& filePath, const QString& displayName);
    void onSelectRequested(const QString& fileName);
    void onRemoveRequested(const QString& fileName);
    void onRenameRequested(const QString& fileName, const QString& displayName);
    void mergeExternalChanges();

    void publish(const SettingPersonalizationState& draft);
    void showRemovalToast(const Removal& removal);
    bool restoreRemoved(const Removal& removal);
    bool commitDraftState(SettingPersonalizationState state, bool* resourcesRemoved);
    // Takes the item out of the state (and its pending copy off the disk); false when it is not there.
    static bool dropUserSkyboxItem(SettingPersonalizationState& state, const QString& fileName, QString* displayName);
    void discardPendingCopies(const SettingPersonalizationState& state) const;
    void closeRemovalToasts();
    static void warn(const QString& title, const QString& text);

    QPointer<SettingPersonalizationPage> m_page;  // not owned; the panel keeps page and controller together
    bool m_applying = false;
    QList<int> m_openNotificationIds;
    SettingPersonalizationState m_committedState;
    bool m_loaded = false;
};
