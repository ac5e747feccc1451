/*
 * Adds a settings button to the main window's title bar and owns the settings panel that the
 * button toggles. preInitialize builds the button and its title-bar contribution. initialize
 * creates the panel on the main window's host widget and registers the event handlers.
 * postInitialize registers the contribution, and preStop and stop undo these steps. An event
 * filter watches the panel's Show and Hide events, keeps the button's checked state in line and
 * broadcasts a visibility change only when it differs from the last one announced. Page requests
 * are forwarded to the panel, or answered NotHandled while there is no panel.
 */
#include "PrefsSheet.h"

#include "SettingPanel.h"

#include <SettingsStore.h>
#include <TarsilonLayoutIds.h>
#include <TarsilonTitleBarRightContribution.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

#include <QEvent>
#include <QSignalBlocker>

using namespace TarsilonUiContribution;

namespace {
const QString kEntryId = QStringLiteral("SettingPanel.SettingsEntry");
}

PrefsSheet::PrefsSheet(QObject* parent)
    : QObject(parent)
{
    registerSettingPageMetaTypes();
}

// Releases the contribution before deleting the button it holds; deleting a null pointer is a
// no-op, so widgets already gone are skipped.
PrefsSheet::~PrefsSheet()
{
    m_contribution.reset();
    delete m_panel.data();
    delete m_button.data();
}

ZornaModuleMetadata PrefsSheet::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("PrefsSheet"), 0};
}

bool PrefsSheet::preInitialize(const QMap<QString, QVariant>&)
{
    SettingsStore::ensureInitialized();
    qRegisterMetaType<TitleBarRightItemRegistration>("TarsilonUiContribution::TitleBarRightItemRegistration");
    qRegisterMetaType<OperationResult>("TarsilonUiContribution::OperationResult");
    // Created without a parent; it gets one only if the title bar takes it, and
    // setTitleBarSettingsEntryVisible relies on that.
    auto* button = new UxPushButton;
    button->setObjectName(QStringLiteral("SettingPanelSettingsEntry"));
    button->setIcon(UxIcon::getFluentIcon(0xE713, 16, 16, 16));
    button->setCheckable(true);
    button->setNeutralTheme(true);
    button->setSubtle(true);
    // The checked state after the click serves as the requested visibility.
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_button)
            setSettingPanelVisible(m_button->isChecked());
    });
    m_button = button;
    m_contribution = std::make_unique<TitleBarRightItemContribution>(kEntryId, 100, button, QStringLiteral("PrefsSheet"));
    // Sets the tooltip for now; initialize() and language changes set it again.
    retranslateUi();
    return true;
}

bool PrefsSheet::initialize()
{
    ZornaLayoutWindowController* window =
        ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    // m_panel stays null on either failure, and the request handlers check for that.
    if (!window)
        return false;
    auto* host = qobject_cast<UxFramelessWidget*>(window->getHostWidget());
    if (!host)
        return false;
    m_panel = new SettingPanel(host);
    // eventFilter compares the watched object against this pointer.
    m_filteredPanel = m_panel.data();
    m_panel->installEventFilter(this);

    using E = ZornaEventType;
    using M = PrefsSheet;
    // Prewarm requests go straight to the panel; the others go through this module's handlers.
    ZornaEventManager::registerSyncEvent(E::PrewarmSettingPanel, m_panel.data(), &SettingPanel::prewarmForShow);
    ZornaEventManager::registerSyncEvent(E::SetSettingPanelVisible, this, &M::onSettingPanelVisibleRequested);
    ZornaEventManager::registerSyncEvent(E::RegisterSettingPage, this, &M::onSettingPageRegistrationRequested);
    ZornaEventManager::registerSyncEvent(E::UpdateSettingPage, this, &M::onSettingPageUpdateRequested);
    ZornaEventManager::registerSyncEvent(E::UnregisterSettingPage, this, &M::onSettingPageUnregistrationRequested);
    ZornaEventManager::registerEvent(E::OpenSettingsPage, this, &M::onSettingsPageOpenRequested);
    ZornaEventManager::registerEvent(E::ResourceCenterActiveChanged, this, &M::onResourceCenterActiveChanged);
    ZornaEventManager::registerEvent(E::ApplicationLanguageChanged, this, &M::onApplicationLanguageChanged);
    retranslateUi();
    return true;
}

bool PrefsSheet::postInitialize()
{
    if (m_panel)
        m_panel->synchronizeDialogParents();
    if (m_contribution)
        m_contribution->registerContribution();
    return true;
}

bool PrefsSheet::preStop()
{
    if (m_contribution)
        m_contribution->unregisterContribution();
    if (m_panel)
        m_panel->hide();
    if (m_button) {
        // Blocks the button's signals while it is unchecked programmatically.
        const QSignalBlocker blocker(m_button.data());
        m_button->setChecked(false);
    }
    // Reset without sending SettingPanelVisibilityChanged, so the next Show announces again.
    m_announcedVisible = false;
    return true;
}

bool PrefsSheet::stop()
{
    m_contribution.reset();
    if (m_panel) {
        m_panel->removeEventFilter(this);
        delete m_panel.data();
        m_panel.clear();
    }
    m_filteredPanel.clear();
    if (m_button) {
        delete m_button.data();
        m_button.clear();
    }
    m_announcedVisible = false;
    return true;
}

bool PrefsSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Catches the panel's Show and Hide events however it was shown or hidden, then passes each
    // event on unchanged.
    if (watched == m_filteredPanel.data()) {
        if (event->type() == QEvent::Show)
            syncSettingPanelVisibleState(true);
        else if (event->type() == QEvent::Hide)
            syncSettingPanelVisibleState(false);
    }
    return QObject::eventFilter(watched, event);
}

bool PrefsSheet::onSettingPanelVisibleRequested(bool visible)
{
    if (!m_panel)
        return false;
    setSettingPanelVisible(visible);
    // Checks m_panel again after the call and reports the actual visibility, which stays true when
    // the panel refuses to close.
    return m_panel && m_panel->isVisible();
}

OperationResult PrefsSheet::onSettingPageRegistrationRequested(const SettingPageRegistration& registration)
{
    if (!m_panel)
        return {registration.stableId, NotHandled};
    return m_panel->registerPageContribution(registration);
}

OperationResult PrefsSheet::onSettingPageUpdateRequested(const SettingPageUpdate& update)
{
    if (!m_panel)
        return {update.stableId, NotHandled};
    return m_panel->updatePageContribution(update);
}

OperationResult PrefsSheet::onSettingPageUnregistrationRequested(const QString& stableId)
{
    if (!m_panel)
        return {stableId, NotHandled};
    return m_panel->unregisterPageContribution(stableId);
}

void PrefsSheet::showPanel()
{
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void PrefsSheet::onSettingsPageOpenRequested(const QString& pageId)
{
    if (!m_panel)
        return;
    // Prepares only a hidden panel. If showPage fails, the panel is left as it was.
    if (!m_panel->isVisible())
        m_panel->prepareForShow();
    if (!m_panel->showPage(pageId))
        return;
    showPanel();
}

void PrefsSheet::onResourceCenterActiveChanged(bool active)
{
    setTitleBarSettingsEntryVisible(!active);
}

void PrefsSheet::onApplicationLanguageChanged(const QString&)
{
    retranslateUi();
}

void PrefsSheet::setSettingPanelVisible(bool visible)
{
    if (!m_panel)
        return;
    if (visible) {
        if (!m_panel->isVisible())
            m_panel->prepareForShow();
        showPanel();
        return;
    }
    // Already hidden: only the button and the announced state need resetting.
    if (!m_panel->isVisible()) {
        syncSettingPanelVisibleState(false);
        return;
    }
    // close() can be refused. Then the panel stays visible and the button, which the click had
    // already unchecked, is checked again.
    if (m_panel->close())
        return;
    if (m_panel && m_panel->isVisible())
        syncSettingPanelVisibleState(true);
}

void PrefsSheet::syncSettingPanelVisibleState(bool visible)
{
    if (m_button) {
        const QSignalBlocker blocker(m_button.data());
        m_button->setChecked(visible);
    }
    // Announces only changes, so repeated Show events send a single SettingPanelVisibilityChanged.
    if (visible != m_announcedVisible) {
        m_announcedVisible = visible;
        ZornaEventManager::sendEvent(ZornaEventType::SettingPanelVisibilityChanged, visible);
    }
}

void PrefsSheet::setTitleBarSettingsEntryVisible(bool visible)
{
    // A button the title bar never took has no parent: showing it would open it as a window of its own.
    if (m_button && (!visible || m_button->parentWidget()))
        m_button->setVisible(visible);
}

void PrefsSheet::retranslateUi()
{
    if (!m_button)
        return;
    m_button->setToolTip(tr("Settings"));
    m_button->setAccessibleName(tr("Settings"));
}

#include "moc_PrefsSheet.cpp"
