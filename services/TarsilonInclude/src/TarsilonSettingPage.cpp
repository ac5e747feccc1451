/*
 * Base for setting page controllers. By default a page can always apply, prepareForApply only asks
 * canApply, and no detailed discard warning is offered. A change callback is bound together with
 * an owner QObject, and notifySettingChanged calls it only while m_owner still holds that owner.
 */
#include "TarsilonSettingPage.h"

SettingPageControllerBase::SettingPageControllerBase() = default;

SettingPageControllerBase::~SettingPageControllerBase()
{
    m_changeNotifier = nullptr;
    m_owner.clear();
}

bool SettingPageControllerBase::canApply() const
{
    return true;
}

bool SettingPageControllerBase::prepareForApply()
{
    return canApply();
}

bool SettingPageControllerBase::hasDetailedDiscardWarning() const
{
    return false;
}

void SettingPageControllerBase::notifySettingChanged()
{
    // Once the owner is gone the callback is dropped as well, which also releases whatever it
    // captured.
    if (!m_owner) {
        m_changeNotifier = nullptr;
        return;
    }
    if (m_changeNotifier)
        m_changeNotifier();
}

void SettingPageControllerBase::bindChangeNotifier(QObject* owner, std::function<void()> notifier)
{
    m_owner = owner;
    // A null owner leaves no callback at all, so later notifications do nothing.
    if (owner)
        m_changeNotifier = std::move(notifier);
    else
        m_changeNotifier = nullptr;
}

QObject* SettingPageControllerBase::getChangeNotifierOwner() const
{
    return m_owner;
}

namespace TarsilonUiContribution {

void registerSettingPageMetaTypes()
{
    qRegisterMetaType<SettingPageRegistration>("TarsilonUiContribution::SettingPageRegistration");
    qRegisterMetaType<SettingPageUpdate>("TarsilonUiContribution::SettingPageUpdate");
}

} // namespace TarsilonUiContribution

#include "moc_TarsilonSettingPage.cpp"
