#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// The controller half of a settings page (the other half is the page widget with its controls). The
// settings panel drives every page only through the eight operations below and learns about edits through
// notifySettingChanged. GUI thread only; created without parent. A controller is registered once; while
// registered, its owner is the panel that bound the change notifier.
class SettingPageControllerBase : public QObject
{
    Q_OBJECT
public:
    SettingPageControllerBase();
    ~SettingPageControllerBase() override;

    // Copies the committed settings into the page's controls; afterwards hasPendingChanges is false.
    virtual void loadFromSettings() = 0;
    // Writes the page's values to the settings stores; called only while the page has pending changes.
    virtual void applyToSettings() = 0;
    // Puts the default values into the page's controls; writes nothing.
    virtual void restoreDefaults() = 0;
    // Blocks or unblocks the change signals of every input control of the page.
    virtual void setSettingSignalsBlocked(bool blocked) = 0;
    // True when the controls differ from the committed settings.
    virtual bool hasPendingChanges() const = 0;
    // False when the page holds values that cannot be applied (asked only while changes are pending).
    virtual bool canApply() const;
    // Last step before an apply; may ask the user. False cancels the whole OK or Apply.
    virtual bool prepareForApply();
    // True when the pending changes need the detailed discard warning.
    virtual bool hasDetailedDiscardWarning() const;

    // Runs the bound notifier while its owner lives; once the owner is gone, drops the notifier.
    void notifySettingChanged();
    // Binds the notifier of `owner`; a null owner clears the notifier.
    void bindChangeNotifier(QObject* owner, std::function<void()> notifier);
    // The object that bound the notifier (null when none or gone).
    QObject* getChangeNotifierOwner() const;

private:
    QPointer<QObject> m_owner;
    std::function<void()> m_changeNotifier;
};

namespace TarsilonUiContribution {

// Payload of ZornaEventType::RegisterSettingPage. The title is untranslated source text, translated in
// `translationContext` by the panel. Neither pointer is owned by the record.
struct SettingPageRegistration
{
    QString stableId;
    QString translationContext;
    QString title;
    int order = 200;
    QWidget* page = nullptr;
    SettingPageControllerBase* controller = nullptr;
};

// Payload of ZornaEventType::UpdateSettingPage.
struct SettingPageUpdate
{
    QString stableId;
    int order = 200;
};

// Registers the two records as Qt meta-types under their qualified names.
void registerSettingPageMetaTypes();

} // namespace TarsilonUiContribution

Q_DECLARE_METATYPE(TarsilonUiContribution::SettingPageRegistration)
Q_DECLARE_METATYPE(TarsilonUiContribution::SettingPageUpdate)
