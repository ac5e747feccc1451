/*
 * Connects the command bar to the event bus. Bus notifications come in through the on... handlers,
 * which refill or reselect the overlay's lists. The overlay's pick signals go out as request
 * signals, which the free functions at the end turn into bus events. The last runtime state is
 * cached so that a language change can rebuild the display list without asking the bus again. The
 * navigation list is built in the constructor, but the display list is filled only once a runtime
 * state arrives, and no bus notification reaches the handlers until registerRoutes is called.
 */
#include "CommandBarController.h"

#include <UxWidgets/UxSegmentedControl.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDebug>
#include <QSignalBlocker>

namespace {

// Reads a setting value as text. Any kind other than String yields an empty string, which callers
// treat as "no value", so such a mode or current value is skipped rather than shown.
QString stringSetting(const TarsilonSettingValue& value)
{
    return value.kind == TarsilonSettingValueKind::String ? QString::fromStdString(value.stringValue) : QString();
}

} // namespace

CommandBarController::CommandBarController(CommandBarOverlay* overlay, QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
{
    // The function-local static runs the registration once per process, however many controllers
    // are built. The equality comparators let QVariant equality compare these types by value,
    // which the overlay relies on when it matches the current option with a == b.
    static const bool registered = [] {
        qRegisterMetaType<PluginRenderModeSelection>("PluginRenderModeSelection");
        QMetaType::registerEqualsComparator<PluginRenderModeSelection>();
        QMetaType::registerEqualsComparator<NavMode>();
        return true;
    }();
    Q_UNUSED(registered);
    // The first fill reports nothing back: setNavOptions blocks the control's signals while it
    // fills, and the overlay connections are only made below.
    buildNavOptions();
    if (overlay) {
        connect(overlay, &CommandBarOverlay::displayOptionSelected, this, &CommandBarController::onDisplayPicked);
        connect(overlay, &CommandBarOverlay::navOptionSelected, this, &CommandBarController::onNavPicked);
        // A click goes straight to the bus as a toggle. The button's icon and tool tip change only
        // when FullscreenStateChanged comes back through onFullscreenStateChanged.
        connect(overlay, &CommandBarOverlay::fullscreenClicked, this,
                [] { ZornaEventManager::sendEvent(ZornaEventType::ToggleFullscreen); });
    }
}

void CommandBarController::registerRoutes()
{
    ZornaEventManager::registerEvent(ZornaEventType::FullscreenStateChanged, this,
                                     &CommandBarController::onFullscreenStateChanged);
    ZornaEventManager::registerEvent(ZornaEventType::DataLoadSucceeded, this,
                                     &CommandBarController::onDataLoadSucceeded);
    ZornaEventManager::registerEvent(ZornaEventType::ApplicationLanguageChanged, this,
                                     &CommandBarController::onApplicationLanguageChanged);
    ZornaEventManager::registerEvent(ZornaEventType::NavModeChanged, this, &CommandBarController::onNavModeChanged);
    ZornaEventManager::registerEvent(ZornaEventType::RenderRuntimeStateChanged, this,
                                     &CommandBarController::onRenderRuntimeStateChanged);
}

// Example: the language " en-US " becomes "en_US". If the translations hold only "en", the exact
// lookup misses, cut is 2 and the "en" text is used. An entry that exists but is empty counts as
// missing. With no translation and an empty default text, the caller's fallback is returned, which
// applyRuntimeState sets to the raw setting value.
QString CommandBarController::chooseOptionLabel(const TarsilonLocalizedText& label, const QString& language,
                                                const QString& fallback)
{
    const std::string code = language.trimmed().replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    const auto exact = label.translations.find(code);
    if (exact != label.translations.end() && !exact->second.empty())
        return QString::fromStdString(exact->second);
    const std::size_t cut = code.find('_');
    if (cut != std::string::npos) {
        const auto base = label.translations.find(code.substr(0, cut));
        if (base != label.translations.end() && !base->second.empty())
            return QString::fromStdString(base->second);
    }
    return label.text.empty() ? fallback : QString::fromStdString(label.text);
}

void CommandBarController::buildNavOptions()
{
    if (!m_overlay)
        return;
    // The labels go through tr, so a rebuild after a language change relabels them. The data
    // carries the NavMode itself, and onNavModeChanged later looks the segment up by that value.
    const QList<CommandBarOption> options{{tr("Orbit"), QVariant::fromValue(NavMode::Orbit)},
                                          {tr("Fly"), QVariant::fromValue(NavMode::Fly)}};
    // m_navMode keeps the last mode accepted from the bus, so a rebuild reselects that mode
    // instead of resetting the control.
    m_overlay->setNavOptions(options, QVariant::fromValue(NavMode(m_navMode)));
}

void CommandBarController::onFullscreenStateChanged(bool fullscreen)
{
    if (m_overlay)
        m_overlay->setFullscreen(fullscreen);
}

void CommandBarController::onDataLoadSucceeded(DataLoadResult)
{
    // A load pulls the runtime state synchronously instead of waiting for
    // RenderRuntimeStateChanged, so the display box shows the new data's render modes at once.
    applyRuntimeState(ZornaEventManager::sendSyncEventValue<RenderControlRuntimeState>(
        ZornaEventType::GetRenderRuntimeState));
}

void CommandBarController::onApplicationLanguageChanged(QString)
{
    // Only the nav labels come from tr. The display labels come from the data's own translations,
    // so the cached state is reapplied, and that step asks the bus for the new language. Before
    // any state has arrived there is nothing to relabel.
    buildNavOptions();
    if (m_hasRuntimeState)
        applyRuntimeState(m_runtimeState);
}

void CommandBarController::onNavModeChanged(NavMode mode)
{
    // Only 0 and 1 pass. The cast to unsigned turns a negative value into a large one, so it is
    // rejected too, and a rejected value leaves m_navMode unchanged.
    if (static_cast<unsigned>(mode) > 1)
        return;
    m_navMode = int(mode);
    if (!m_overlay)
        return;
    UxSegmentedControl* control = m_overlay->navModeControl();
    const int index = control->findButtonByData(QVariant::fromValue(mode));
    // A mode with no matching segment (index -1) leaves the current selection as it is.
    if (index >= 0) {
        // Without the blocker, setCurrentIndex would emit currentChanged. That would come back as
        // navOptionSelected and request the mode that was just reported.
        const QSignalBlocker block(control);
        control->setCurrentIndex(index);
    }
}

void CommandBarController::onRenderRuntimeStateChanged(RenderControlRuntimeState state)
{
    applyRuntimeState(state);
}

void CommandBarController::applyRuntimeState(const RenderControlRuntimeState& state)
{
    // The state is cached even when there is no overlay, so hasRuntimeState and a later language
    // change both see it.
    m_runtimeState = state;
    m_hasRuntimeState = true;
    if (!m_overlay)
        return;
    const TarsilonRenderModeCapability& capability = state.dataContext.renderModeCapability;
    QList<CommandBarOption> options;
    QStringList values;
    // A box is offered only when the data context declares a supported mode setting with more than
    // one mode. Otherwise options stays empty and the box is cleared, which also hides it.
    if (state.hasDataContext && capability.supported && !capability.settingKey.empty() && capability.modes.size() > 1) {
        const QString key = QString::fromStdString(capability.settingKey);
        // The language is requested only when there are modes to label.
        const QString language = ZornaEventManager::sendSyncEventValue<QString>(ZornaEventType::GetApplicationLanguage);
        for (const TarsilonSettingOption& mode : capability.modes) {
            const QString value = stringSetting(mode.value);
            // Modes without a non-empty string value are dropped. values is built in step with
            // options, so an index into one also fits the other.
            if (value.isEmpty())
                continue;
            options << CommandBarOption{chooseOptionLabel(mode.label, language, value),
                                        QVariant::fromValue(PluginRenderModeSelection{key, value})};
            values << value;
        }
    }
    if (options.isEmpty()) {
        m_overlay->setDisplayOptions({}, QVariant());
        return;
    }
    QString current;
    // The effective plug-in setting takes priority; the capability's own current value is used
    // only when that setting is missing or not a non-empty string.
    const auto& plugin = state.effectiveSettings.pluginSettings;
    const auto entry = plugin.find(capability.settingKey);
    if (entry != plugin.end())
        current = stringSetting(entry->second);
    if (current.isEmpty())
        current = stringSetting(capability.currentValue);
    // Example: values {"a","b","c"} with current "b" gives match 1 and selects the second option.
    // A current value that is empty or not in the list gives -1, and the first option is selected.
    const int match = values.indexOf(current);
    m_overlay->setDisplayOptions(options, options.at(match >= 0 ? match : 0).userData);
}

void CommandBarController::onDisplayPicked(const QVariant& userData)
{
    // This is an exact type check, not a conversion, so only a stored PluginRenderModeSelection is
    // accepted.
    if (userData.userType() != qMetaTypeId<PluginRenderModeSelection>()) {
        qWarning() << "[CommandBarController] display userData cannot convert to plugin render mode:" << userData;
        return;
    }
    const PluginRenderModeSelection selection = userData.value<PluginRenderModeSelection>();
    if (!selection.isValid()) {
        qWarning() << "[CommandBarController] invalid plugin render mode selection";
        return;
    }
    // The controller never applies the change itself. Receivers of this signal decide, for example
    // by calling applyPluginRenderModeSelection.
    emit requestPluginRenderModeChange(selection);
}

void CommandBarController::onNavPicked(const QVariant& userData)
{
    if (userData.userType() != qMetaTypeId<NavMode>()) {
        qWarning() << "[CommandBarController] nav userData cannot convert to NavMode:" << userData;
        return;
    }
    emit requestNavModeChange(userData.value<NavMode>());
}

// Only the one plug-in setting is replaced; every other override in the copy is sent back
// unchanged. Both the read and the apply are synchronous, so the overrides sent are based on the
// state read just before.
void applyPluginRenderModeSelection(const PluginRenderModeSelection& selection)
{
    if (!selection.isValid())
        return;
    const RenderControlRuntimeState state = ZornaEventManager::sendSyncEventValue<RenderControlRuntimeState>(
        ZornaEventType::GetRenderRuntimeState);
    RenderControlUserOverrides overrides = state.userOverrides;
    TarsilonSettingValue value;
    value.kind = TarsilonSettingValueKind::String;
    value.stringValue = selection.value.toStdString();
    overrides.pluginSettings[selection.settingKey.toStdString()] = value;
    ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, overrides);
}

void applyNavModeRequest(NavMode mode)
{
    ZornaEventManager::sendEvent(ZornaEventType::SetNavMode, mode);
}

#include "moc_CommandBarController.cpp"
