/*
 * Connects the General page to the stored settings and to the host's events. It loads stored
 * values into the page, writes them back on apply and answers whether anything is pending. The
 * update fields go through AppSettingsManager and count only while the ReleaseWatch module runs;
 * the language goes through synchronous ZornaEventManager events. Stored copies of the auto-check
 * flag and of the ignored version tell an untouched field from an edited one, so a change made
 * elsewhere reaches only untouched fields. refreshUpdateState rebuilds every update control from
 * the cached state and is called after each change to that state.
 */
#include "SettingGeneralController.h"

#include "SettingGeneralPage.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>
#include <os/DesktopOpener.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
// How long a folder-link notice stays, in milliseconds; passed as its display time.
constexpr int kFolderNoticeMs = 8000;
}

SettingGeneralController::SettingGeneralController(SettingGeneralPage* page)
    : m_page(page)
{
    if (m_page) {
        // Edits on the page (its auto-check box or language box) are reported as a setting change
        // through the base class.
        connect(m_page, &SettingGeneralPage::changed, this, &SettingPageControllerBase::notifySettingChanged);
        connect(m_page, &SettingGeneralPage::manualUpdateCheckRequested, this,
                &SettingGeneralController::onManualUpdateCheckRequested);
        connect(m_page, &SettingGeneralPage::ignoreUpdateVersionToggled, this,
                &SettingGeneralController::onIgnoreUpdateVersionToggled);
        connect(m_page, &SettingGeneralPage::openUpdateLogRequested, this,
                [this] { openFolderBesideExecutable(QStringLiteral("UpdateLog")); });
        connect(m_page, &SettingGeneralPage::openThirdPartyReadmeRequested, this,
                [this] { openFolderBesideExecutable(QStringLiteral("ThirdPartyReadme")); });
    }
    AppSettingsManager* settings = AppSettingsManager::instance();
    connect(settings, &AppSettingsManager::availableUpdateVersionChanged, this, [this](const QString& version) {
        m_availableUpdateVersion = version;
        refreshUpdateState();
    });
    connect(settings, &AppSettingsManager::lastUpdateCheckErrorChanged, this, [this](const QString& sourceText) {
        m_updateCheckError = sourceText;
        refreshUpdateState();
    });
    // An outside change replaces the pending ignored version only while the user has not edited
    // it, that is, while pending still equals the last stored value. The stored copy is updated
    // either way. Example: stored and pending are "2.0" and "2.1" arrives, so pending becomes
    // "2.1". Had the user cleared pending to empty, it would stay empty.
    connect(settings, &AppSettingsManager::ignoredVersionChanged, this, [this](const QString& version) {
        if (m_pendingIgnoredVersion == m_storedIgnoredVersion)
            m_pendingIgnoredVersion = version;
        m_storedIgnoredVersion = version;
        refreshUpdateState();
        notifySettingChanged();
    });
    // The same rule applies to the auto-check box: it follows the outside value only while it
    // still shows the previously stored one. The notify runs even when the box is left alone,
    // because the stored side moved.
    connect(settings, &AppSettingsManager::autoUpdateCheckEnabledChanged, this, [this](bool value) {
        if (m_page && m_page->autoCheckBox()->isChecked() == m_storedAutoUpdateCheckEnabled)
            m_page->autoCheckBox()->setChecked(value);
        m_storedAutoUpdateCheckEnabled = value;
        notifySettingChanged();
    });
    // Whether ReleaseWatch runs decides the update card's visibility and the buttons' enabled
    // state, so any status change of that module refreshes them.
    connect(&ZornaModuleManager::getInstance(), &ZornaModuleManager::sigModuleStatusChanged, this,
            [this](const QString& name, ZornaModuleStatus) {
                if (name == QLatin1String("ReleaseWatch"))
                    refreshUpdateState();
            });
    // The check state comes only from these events, apart from the early set in
    // onManualUpdateCheckRequested.
    ZornaEventManager::registerEvent(ZornaEventType::UpdateCheckRunningChanged, this,
                                     &SettingGeneralController::onUpdateCheckRunningChanged);
    ZornaEventManager::registerEvent(ZornaEventType::ApplicationLanguageChanged, this,
                                     &SettingGeneralController::onApplicationLanguageChanged);
}

SettingGeneralController::~SettingGeneralController() = default;

bool SettingGeneralController::isReleaseWatchRunning()
{
    // Looks the module up by name; a missing entry counts as not running.
    const auto& registry = ZornaModuleManager::getInstance().getRegistry();
    const auto it = registry.constFind(QStringLiteral("ReleaseWatch"));
    return it != registry.constEnd() && it->status == ZornaModuleStatus::Running;
}

QString SettingGeneralController::selectedLanguage() const
{
    // No page, or no current item (an empty box showing its placeholder), means no choice. Callers
    // treat the empty string as nothing to apply.
    if (!m_page || m_page->languageBox()->currentIndex() < 0)
        return QString();
    return m_page->languageBox()->currentData(Qt::UserRole).toString();
}

void SettingGeneralController::refreshUpdateState()
{
    if (!m_page)
        return;
    const bool running = isReleaseWatchRunning();
    const QString& available = m_availableUpdateVersion;
    // An empty available version means no newer version is known. A version counts as ignored only
    // when the pending, not yet applied, ignored version equals it, so the controls reflect the
    // user's unsaved toggle.
    const bool upToDate = available.isEmpty();
    const bool ignored = !upToDate && m_pendingIgnoredVersion == available;
    m_page->updateCard()->setVisible(running);
    m_page->versionValueLabel()->setText(DirAtlas::getProductVersion());
    m_page->versionValueLabel()->setEnabled(true);
    QString status;
    const bool failed = !m_updateCheckRunning && !m_updateCheckError.isEmpty();
    // Status order: a running check wins, then a failure, then up to date, then ignored, then new
    // version. Example: no check running, no error, available "3.1" and pending ignored "3.1" give
    // "Ignored version 3.1", an ignore button reading "Show Again" and a disabled status label.
    if (m_updateCheckRunning)
        status = tr("Checking...");
    else if (failed)
        status = tr("Check failed");
    else if (upToDate)
        status = tr("Already up to date");
    else if (ignored)
        status = tr("Ignored version %1").arg(available);
    else
        status = tr("New version %1 found").arg(available);
    m_page->statusValueLabel()->setText(status);
    // The reason is kept untranslated, so that it follows a language switch.
    m_page->statusValueLabel()->setToolTip(
        failed ? QCoreApplication::translate("UpdateCheckController", m_updateCheckError.toUtf8().constData())
               : QString());
    // The status label is enabled only for a failure or for a new version that is not ignored.
    m_page->statusValueLabel()->setEnabled(failed || (!m_updateCheckRunning && !upToDate && !ignored));
    // The page keeps this flag so that its retranslateUi restores the matching check-button text
    // after a language change.
    m_page->setCheckingShown(m_updateCheckRunning);
    // A manual check needs ReleaseWatch running and no check in progress. The ignore button also
    // needs a known newer version.
    m_page->checkButton()->setEnabled(running && !m_updateCheckRunning);
    m_page->checkButton()->setText(m_updateCheckRunning ? SettingGeneralPage::tr("Checking")
                                                        : SettingGeneralPage::tr("Check for Updates"));
    m_page->ignoreButton()->setText(ignored ? tr("Show Again") : tr("Ignore This Version"));
    m_page->ignoreButton()->setEnabled(running && !upToDate && !m_updateCheckRunning);
}

void SettingGeneralController::syncLanguageSelection()
{
    if (!m_page)
        return;
    // On the first call the host's language list is fetched once and the box is built from it,
    // with the applied language selected. Later calls only move the selection; if the applied
    // language is not in the box, the selection is left as it is.
    if (!m_supportedLanguagesLoaded) {
        m_supportedLanguages = ZornaEventManager::sendSyncEventValue<QStringList>(ZornaEventType::GetSupportedLanguages);
        m_page->setLanguageOptions(m_supportedLanguages, m_appliedLanguage);
        m_supportedLanguagesLoaded = true;
        return;
    }
    UxComboBox* box = m_page->languageBox();
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i, Qt::UserRole).toString() == m_appliedLanguage) {
            box->setCurrentIndex(i);
            return;
        }
    }
}

bool SettingGeneralController::applyLanguageSelection()
{
    const QString selected = selectedLanguage();
    // With nothing selected, or the selection already in force, there is nothing to do, and that
    // counts as success.
    if (selected.isEmpty() || selected == m_appliedLanguage)
        return true;
    // The host answers synchronously whether it switched; only then is the choice taken as
    // applied.
    if (ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::SetApplicationLanguage, selected)) {
        m_appliedLanguage = selected;
        return true;
    }
    // The choice stays pending; say so, so that OK or Apply never seems to do nothing.
    UxNotificationManager::getInstance()->notification(
        tr("Language not changed"),
        tr("The interface language could not be switched. Your choice is kept; click Apply to try again."),
        UxNotificationWarning, 0, false, 5000);
    return false;
}

void SettingGeneralController::loadFromSettings()
{
    if (!m_page)
        return;
    // Signals stay blocked while the controls are set from storage, so loading is not reported as
    // an edit.
    setSettingSignalsBlocked(true);
    const AppSettingsManager* settings = AppSettingsManager::instance();
    m_page->updateCard()->setVisible(isReleaseWatchRunning());
    m_page->autoCheckBox()->setChecked(settings->getAutoUpdateCheckEnabled());
    // Pending and stored copies start equal, meaning nothing is edited yet.
    m_pendingIgnoredVersion = settings->getIgnoredVersion();
    m_availableUpdateVersion = settings->getAvailableUpdateVersion();
    m_updateCheckError = settings->getLastUpdateCheckError();
    m_storedAutoUpdateCheckEnabled = settings->getAutoUpdateCheckEnabled();
    m_storedIgnoredVersion = settings->getIgnoredVersion();
    // Fetched before syncLanguageSelection, which selects this code in the box.
    m_appliedLanguage = ZornaEventManager::sendSyncEventValue<QString>(ZornaEventType::GetApplicationLanguage);
    syncLanguageSelection();
    refreshUpdateState();
    setSettingSignalsBlocked(false);
}

void SettingGeneralController::applyToSettings()
{
    if (!m_page)
        return;
    // The update settings are written only while ReleaseWatch runs, which matches
    // hasPendingChanges comparing them only then.
    if (isReleaseWatchRunning()) {
        AppSettingsManager* settings = AppSettingsManager::instance();
        settings->setAutoUpdateCheckEnabled(m_page->autoCheckBox()->isChecked());
        settings->setIgnoredVersion(m_pendingIgnoredVersion);
    }
    const bool switched = applyLanguageSelection();
    refreshUpdateState();
    // After a refused switch the box would fall back to the language in force; the choice stays pending.
    if (switched)
        syncLanguageSelection();
}

void SettingGeneralController::restoreDefaults()
{
    if (!m_page)
        return;
    // Defaults are automatic checking on and no ignored version; the language is left alone. The
    // explicit notify is needed because clearing the pending version goes through no widget
    // signal, and the box emits its own signal only if it was unchecked.
    m_page->autoCheckBox()->setChecked(true);
    m_pendingIgnoredVersion.clear();
    refreshUpdateState();
    notifySettingChanged();
}

void SettingGeneralController::setSettingSignalsBlocked(bool blocked)
{
    if (!m_page)
        return;
    // Blocking the buttons and links also holds back their clicks while blocked.
    m_page->autoCheckBox()->blockSignals(blocked);
    m_page->checkButton()->blockSignals(blocked);
    m_page->ignoreButton()->blockSignals(blocked);
    m_page->updateLogLink()->blockSignals(blocked);
    m_page->languageBox()->blockSignals(blocked);
    m_page->noticesLink()->blockSignals(blocked);
}

bool SettingGeneralController::hasPendingChanges() const
{
    if (!m_page)
        return false;
    // The update fields are compared with storage itself, not with the cached copies, and only
    // while ReleaseWatch runs. The language is pending when a choice differs from the one in
    // force.
    if (isReleaseWatchRunning()) {
        const AppSettingsManager* settings = AppSettingsManager::instance();
        if (m_page->autoCheckBox()->isChecked() != settings->getAutoUpdateCheckEnabled()
            || m_pendingIgnoredVersion != settings->getIgnoredVersion())
            return true;
    }
    const QString selected = selectedLanguage();
    return !selected.isEmpty() && selected != m_appliedLanguage;
}

void SettingGeneralController::onManualUpdateCheckRequested()
{
    // Marked running before the request is sent, so the buttons disable at once. The
    // UpdateCheckRunningChanged events then set the real state.
    m_updateCheckRunning = true;
    refreshUpdateState();
    ZornaEventManager::sendEvent(ZornaEventType::CheckForUpdatesRequest);
}

void SettingGeneralController::onIgnoreUpdateVersionToggled()
{
    // Toggles between ignoring the available version and ignoring none. Example: available "3.0"
    // with pending empty makes pending "3.0", and a second click clears it. With no available
    // version it only clears. The change is saved on apply.
    if (m_availableUpdateVersion.isEmpty() || m_pendingIgnoredVersion == m_availableUpdateVersion)
        m_pendingIgnoredVersion.clear();
    else
        m_pendingIgnoredVersion = m_availableUpdateVersion;
    refreshUpdateState();
    notifySettingChanged();
}

void SettingGeneralController::onUpdateCheckRunningChanged(bool running)
{
    m_updateCheckRunning = running;
    refreshUpdateState();
}

void SettingGeneralController::setApplicationFolder(const QString& folder)
{
    m_applicationFolder = folder;
}

void SettingGeneralController::openFolderBesideExecutable(const QString& name)
{
    // Example: with no folder set and the executable in /opt/app, the name "UpdateLog" gives
    // /opt/app/UpdateLog, shown to the user with native separators.
    const QString base = m_applicationFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_applicationFolder;
    const QString path = base + QLatin1Char('/') + name;
    const QString shown = QDir::toNativeSeparators(path);
    // A missing folder is reported without calling the opener.
    if (!QFileInfo(path).isDir()) {
        showFolderNotice(tr("Folder Not Found"), tr("The folder %1 does not exist.").arg(shown), path);
        return;
    }
    // Opening is asynchronous: the callback reports only a failure, with the opener's reason. path
    // and shown are captured by value because this method has returned by then.
    tarsilon::os::DesktopOpener::openLocalPath(path, this, [this, path, shown](const auto& result) {
        if (result.opened)
            return;
        showFolderNotice(tr("Cannot Open Folder"),
                         tr("No program for opening folders is set up on this computer. The folder is %1.").arg(shown),
                         path, result.reason);
    });
}

void SettingGeneralController::showFolderNotice(const QString& title, const QString& text, const QString& path,
                                                const QString& reason)
{
    if (reason.isEmpty())
        qWarning().noquote() << "[PrefsSheet]" << title << path;
    else
        qWarning().noquote() << "[PrefsSheet]" << title << path << reason;
    MessageBarInfo info;
    info.title = title;
    info.text = text;
    info.type = UxNotificationWarning;
    info.displayTime = kFolderNoticeMs;
    info.maxTextLines = 0; // as many lines as the folder's path takes: it shows whole, however deep
    // Shown in the settings window the user works in, not behind it.
    if (m_page && m_page->window()->isVisible())
        info.hostWidget = m_page->window();
    // One notice for the folder links, updated in place while it shows.
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // The notice has a fixed key, so repeated clicks reuse one notice. When the returned id equals
    // the previous one, the existing notice was updated, and attention is requested so that the
    // repeat is visible.
    const int previous = m_folderNoticeId;
    m_folderNoticeId = notifications->upsertNotification(QStringLiteral("PrefsSheet.folderLink"), info,
                                                         UxNotificationManager::UpdateInPlace);
    if (m_folderNoticeId == previous)
        notifications->requestNotificationAttention(previous);
}

void SettingGeneralController::onApplicationLanguageChanged(const QString& code)
{
    // Whether the user had a pending choice is judged against the old applied code, before it is
    // replaced.
    const QString selected = selectedLanguage();
    const bool noPendingChoice = selected.isEmpty() || selected == m_appliedLanguage;
    m_appliedLanguage = code;
    // A pending choice is kept in the box; otherwise the box follows the new language.
    if (noPendingChoice)
        syncLanguageSelection();
    // Rebuilt so that the tr() status and button texts appear in the new language.
    refreshUpdateState();
    notifySettingChanged();
}

#include "moc_SettingGeneralController.cpp"
