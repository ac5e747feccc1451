// The page registry of the settings panel: validation, insertion, removal, ordering and navigation.
#include "SettingPanel.h"
#include "SettingOperationController.h"
#include "SettingOperationPage.h"
#include "SettingPersonalizationController.h"
#include "SettingPersonalizationPage.h"

#include "SettingGeneralController.h"
#include "SettingGeneralPage.h"
#include "SettingMonitorController.h"
#include "SettingMonitorPage.h"
#include "SettingPageScrollArea.h"

#include <UxWidgets/UxListView.h>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringListModel>
#include <QThread>

#include <algorithm>

using namespace TarsilonUiContribution;

namespace {

// Each internal id is one of these prefixes followed by the public stable id. `showPage` tries the
// contributed form first, then the built-in form.
const QString kContributedPrefix = QStringLiteral("SettingPage.New.");
const QString kBuiltInPrefix = QStringLiteral("SettingPage.BuiltIn.");

// Open-protocol registrations with any of these ids are refused as `DuplicateStableId`, even while
// no page with that id is registered. The list is built once, on first call.
const QStringList& reservedIds()
{
    static const QStringList ids{QStringLiteral("SettingPanel.Operation"), QStringLiteral("SettingPanel.Performance"),
                                 QStringLiteral("SettingPanel.Personalization"), QStringLiteral("SettingPanel.General"),
                                 QStringLiteral("SettingPanel.RenderControl")};
    return ids;
}

// Exact UTF-16 code-unit order (QString's operator< compares code units).
bool recordLess(const SettingPanel::PageRecord* a, const SettingPanel::PageRecord* b)
{
    // The order is by `order` value ascending, then stable id, then internal id. For example, two
    // pages at order 200 with ids "B" and "A" sort as A, B. Equal stable ids are refused at
    // registration, so the last test only keeps the order total.
    if (a->order != b->order)
        return a->order < b->order;
    if (a->page.stableId != b->page.stableId)
        return a->page.stableId < b->page.stableId;
    return a->internalStableId < b->internalStableId;
}

} // namespace

// True only when the current thread is both the panel's thread and the application's thread.
// Without a `QCoreApplication` instance, only the first test counts.
bool SettingPanel::getExecutingOnGuiThread() const
{
    if (QThread::currentThread() != thread())
        return false;
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

// The pointers point into `m_records` and stay valid only until the hash is next changed.
QList<const SettingPanel::PageRecord*> SettingPanel::sortedRecords() const
{
    QList<const PageRecord*> records;
    records.reserve(m_records.size());
    for (const PageRecord& r : m_records)
        records << &r;
    std::sort(records.begin(), records.end(), recordLess);
    return records;
}

// The area is parented to `m_stack`. Its resizable widget follows the viewport width, since
// horizontal scrolling is off.
UxScrollArea* SettingPanel::createPageScrollArea()
{
    auto* area = new SettingPageScrollArea(m_stack);
    area->setPageViewportMargins(0, 0, 20, 0);
    area->setFocusPolicy(Qt::NoFocus);
    area->setSubtle(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    return area;
}

// On any status but `Registered`, the page and controller are deleted and their member pointers
// cleared. The caller gives up both objects either way.
bool SettingPanel::registerBuiltInPage(const QString& stableId, const char* title, int order, QWidget* page,
                                       SettingPageControllerBase* controller)
{
    const OperationResult result =
        registerPageRecord(kBuiltInPrefix + stableId, stableId, QStringLiteral("SettingPanel"), QString::fromUtf8(title),
                           order, page, controller, BuiltIn, PanelOwned);
    if (result.status == Registered)
        return true;
    delete controller;
    delete page;
    forgetBuiltInPointers(stableId);
    return false;
}

// Contributed pages keep contributor ownership and are keyed under the contributed prefix.
OperationResult SettingPanel::registerPageContribution(const SettingPageRegistration& registration)
{
    return registerPageRecord(kContributedPrefix + registration.stableId, registration.stableId,
                              registration.translationContext, registration.title, registration.order,
                              registration.page, registration.controller, OpenProtocol, ContributorOwned);
}

OperationResult SettingPanel::registerPageRecord(const QString& internalId, const QString& stableId,
                                                 const QString& translationContext, const QString& title, int order,
                                                 QWidget* page, SettingPageControllerBase* controller,
                                                 PageProtocol protocol, PageOwnership ownership)
{
    // Checks run in a fixed order and the first failure is the status: thread, id, order, null
    // arguments, open-protocol texts, reserved ids, duplicate internal id, stable id under either
    // prefix, reused widget or controller, and the panel or a widget inside it. Nothing changes
    // before all of them pass.
    if (!getExecutingOnGuiThread() || (page && page->thread() != thread())
        || (controller && controller->thread() != thread()))
        return {stableId, WrongThread};
    if (!isValidStableId(stableId))
        return {stableId, InvalidStableId};
    if (!isValidOrder(order))
        return {stableId, InvalidOrder};
    if (!page || !controller || !m_stack)
        return {stableId, InvalidArgument};
    if (protocol == OpenProtocol && (translationContext.trimmed().isEmpty() || title.trimmed().isEmpty()))
        return {stableId, InvalidArgument};
    if (protocol == OpenProtocol && reservedIds().contains(stableId))
        return {stableId, DuplicateStableId};
    if (m_records.contains(internalId))
        return {stableId, DuplicateStableId};
    for (const PageRecord& r : m_records) {
        if (r.page.stableId == stableId)
            return {stableId, DuplicateStableId};
    }
    // Within one record, the widget is tested before the controller. A call reusing both objects
    // of one record therefore gets `DuplicateWidget`.
    for (const PageRecord* r : sortedRecords()) {
        if (r->page.page == page)
            return {stableId, DuplicateWidget};
        if (r->page.controller == controller)
            return {stableId, DuplicateController};
    }
    if (page == this || isAncestorOf(page))
        return {stableId, InvalidArgument};

    PageRecord record;
    record.internalStableId = internalId;
    record.order = order;
    RegisteredPage& p = record.page;
    p.stableId = stableId;
    p.translationContext = translationContext;
    p.title = title;
    p.page = page;
    p.controller = controller;
    // The former parents are saved before any reparenting, so `detachPage` can hand contributed
    // objects back.
    p.pageFormerParent = page->parentWidget();
    p.controllerFormerParent = controller->parent();
    p.protocol = protocol;
    p.ownership = ownership;
    // A destroyed page unregisters with `objectDestroyed` true, so its scroll area is deleted
    // later and the page is not deleted again. A destroyed controller unregisters with false.
    // `internalId` is captured by value.
    p.pageDestroyedConnection =
        connect(page, &QObject::destroyed, this, [this, internalId] { unregisterPageRecord(internalId, true); });
    p.controllerDestroyedConnection =
        connect(controller, &QObject::destroyed, this, [this, internalId] { unregisterPageRecord(internalId, false); });
    m_records.insert(internalId, record);

    UxScrollArea* area = createPageScrollArea();
    // `setWidget` reparents the page into the scroll area.
    area->setWidget(page);
    // The scroll area makes its widget paint a window-coloured background; pages sit on the panel's layer.
    page->setAutoFillBackground(false);
    // Only built-in controllers move under the panel; a contributed controller keeps its parent.
    if (ownership == PanelOwned)
        controller->setParent(this);
    // If the record is no longer present at this point, the connections saved in the local copy
    // are cut. Page and controller go back to their former parents, the area is deleted, and
    // nothing stays registered.
    auto found = m_records.find(internalId);
    if (found == m_records.end()) {
        disconnect(record.page.pageDestroyedConnection);
        disconnect(record.page.controllerDestroyedConnection);
        area->takeWidget();
        page->setParent(record.page.pageFormerParent.data());
        controller->setParent(record.page.controllerFormerParent.data());
        delete area;
        return {stableId, InvalidArgument};
    }
    // The area is stored in the hash entry; the local `record` copy never gets it.
    found->page.scrollArea = area;

    // Every change reported by the controller calls `onSettingChanged`. `detachPage` unbinds it
    // only while the panel still owns the notifier.
    controller->bindChangeNotifier(this, [this] { onSettingChanged(); });
    // Once the panel has loaded, a late page loads its values at once, with setting signals
    // blocked during the load.
    if (m_loaded) {
        controller->setSettingSignalsBlocked(true);
        controller->loadFromSettings();
        controller->setSettingSignalsBlocked(false);
    }
    // The current page stays selected when there is one; otherwise the first page in order becomes
    // current.
    rebuildPageOrderAndNavigation(m_currentInternalId);
    updateDirtyState();
    return {stableId, Registered};
}

OperationResult SettingPanel::updatePageContribution(const SettingPageUpdate& update)
{
    if (!getExecutingOnGuiThread())
        return {update.stableId, WrongThread};
    if (!isValidStableId(update.stableId))
        return {update.stableId, InvalidStableId};
    if (!isValidOrder(update.order))
        return {update.stableId, InvalidOrder};
    // Only contributed pages can be found here, so built-in ids give `NotFound`. Only the order
    // changes, and dirty state is not recomputed.
    auto it = m_records.find(kContributedPrefix + update.stableId);
    if (it == m_records.end())
        return {update.stableId, NotFound};
    it->order = update.order;
    rebuildPageOrderAndNavigation(m_currentInternalId);
    return {update.stableId, Updated};
}

OperationResult SettingPanel::unregisterPageContribution(const QString& stableId)
{
    if (!getExecutingOnGuiThread())
        return {stableId, WrongThread};
    if (!isValidStableId(stableId))
        return {stableId, InvalidStableId};
    // `objectDestroyed` is false here, so a contributed page is handed back to its former parent,
    // not deleted.
    return {stableId, unregisterPageRecord(kContributedPrefix + stableId, false) ? Unregistered : NotFound};
}

void SettingPanel::forgetBuiltInPointers(const QString& stableId)
{
    // Each built-in stable id clears its own pair of pointers; "SettingPanel.Performance" clears
    // the monitor pair. Other ids clear nothing.
    if (stableId == QLatin1String("SettingPanel.General")) {
        m_generalPage.clear();
        m_generalController.clear();
    } else if (stableId == QLatin1String("SettingPanel.Performance")) {
        m_monitorPage.clear();
        m_monitorController.clear();
    } else if (stableId == QLatin1String("SettingPanel.Operation")) {
        m_operationPage.clear();
        m_operationController.clear();
    } else if (stableId == QLatin1String("SettingPanel.Personalization")) {
        m_personalizationPage.clear();
        m_personalizationController.clear();
    }
}

void SettingPanel::detachPage(RegisteredPage& p, bool objectDestroyed)
{
    disconnect(p.pageDestroyedConnection);
    disconnect(p.controllerDestroyedConnection);
    if (p.controller && p.controller->getChangeNotifierOwner() == this)
        p.controller->bindChangeNotifier(nullptr, {});
    if (p.protocol == BuiltIn)
        forgetBuiltInPointers(p.stableId);
    // Only panel-owned pages are deleted; contributed ones go back to their former parents.
    const bool deleting = p.ownership == PanelOwned;
    if (p.scrollArea) {
        UxScrollArea* area = p.scrollArea.data();
        if (m_stack)
            m_stack->removeWidget(area);
        // The page is already being destroyed, so the area holding it is deleted later rather than
        // now.
        if (objectDestroyed) {
            area->deleteLater();
        } else {
            // The page is taken out first so deleting the area does not delete it. A panel-owned
            // page is unparented here and deleted below.
            QWidget* page = area->takeWidget();
            if (page)
                page->setParent(deleting ? nullptr : p.pageFormerParent.data());
            delete area;
        }
    } else if (p.page && !deleting) {
        p.page->setParent(p.pageFormerParent.data());
        return;
    }
    // A contributed controller never changed parent, so it keeps its own.
    if (deleting) {
        // The controller is always deleted. The page is deleted only when it is not already being
        // destroyed.
        delete p.controller.data();
        if (!objectDestroyed)
            delete p.page.data();
    }
}

bool SettingPanel::unregisterPageRecord(const QString& internalId, bool objectDestroyed)
{
    auto it = m_records.find(internalId);
    if (it == m_records.end())
        return false;
    QString next;
    // The next current page is the following one, else the previous one. For example, with order
    // [A,B,C], removing current B picks C, and removing current C picks B. Removing the only page
    // picks none.
    if (m_currentInternalId == internalId) {
        const int index = m_order.indexOf(internalId);
        if (index >= 0 && index + 1 < m_order.size())
            next = m_order.at(index + 1);
        else if (index > 0)
            next = m_order.at(index - 1);
    }
    // The record is copied because `detachPage` runs after the hash entry is erased.
    RegisteredPage page = it->page;
    m_records.erase(it);
    m_order.removeAll(internalId);
    if (m_currentInternalId == internalId)
        m_currentInternalId.clear();
    detachPage(page, objectDestroyed);
    // During panel destruction, navigation and dirty state are not rebuilt.
    if (!m_destroying) {
        rebuildPageOrderAndNavigation(next);
        updateDirtyState();
    }
    return true;
}

QPointer<SettingPageControllerBase> SettingPanel::getRegisteredPageController(const QString& internalId) const
{
    auto it = m_records.constFind(internalId);
    return it == m_records.constEnd() ? QPointer<SettingPageControllerBase>() : it->page.controller;
}

QStringList SettingPanel::getRegisteredPageIds() const
{
    return m_order;
}

QPointer<SettingPageControllerBase> SettingPanel::getCurrentPageController() const
{
    return getRegisteredPageController(m_currentInternalId);
}

void SettingPanel::rebuildNavigationTexts()
{
    if (!m_navigationModel || !m_navigation)
        return;
    QStringList texts;
    for (const QString& id : m_order) {
        // `value()` returns a default record for an id that is missing.
        const RegisteredPage& p = m_records.value(id).page;
        // A title is translated only when both context and title are non-empty; built-in pages use
        // the "SettingPanel" context.
        if (!p.translationContext.isEmpty() && !p.title.isEmpty())
            texts << QCoreApplication::translate(p.translationContext.toUtf8().constData(), p.title.toUtf8().constData());
        else
            texts << p.title;
    }
    // Selection signals are blocked, so resetting the list and restoring the current row do not
    // act as a user choice.
    const QSignalBlocker blocker(m_navigation->selectionModel());
    m_navigationModel->setStringList(texts);
    const int row = m_order.indexOf(m_currentInternalId);
    if (row >= 0)
        m_navigation->setCurrentIndex(m_navigationModel->index(row));
}

void SettingPanel::rebuildPageOrderAndNavigation(const QString& preferredInternalId)
{
    if (!m_stack || !m_navigationModel || !m_navigation)
        return;
    // `m_order` is rebuilt from the sorted records. The stack is then emptied and refilled in that
    // order with its signals blocked.
    m_order.clear();
    for (const PageRecord* r : sortedRecords())
        m_order << r->internalStableId;
    {
        const QSignalBlocker blocker(m_stack);
        while (m_stack->count() > 0)
            m_stack->removeWidget(m_stack->widget(0));
        for (const QString& id : m_order) {
            if (UxScrollArea* area = m_records.value(id).page.scrollArea.data())
                m_stack->addWidget(area);
        }
    }
    rebuildNavigationTexts();
    // The preferred id is used if still registered, else the current one, else the first in order.
    // With no pages, the current id is cleared.
    QString chosen = preferredInternalId.trimmed();
    if (!m_records.contains(chosen))
        chosen = m_records.contains(m_currentInternalId) ? m_currentInternalId : m_order.value(0);
    if (chosen.isEmpty())
        m_currentInternalId.clear();
    else
        showPageByInternalStableId(chosen);
}

bool SettingPanel::showPageByInternalStableId(const QString& internalId)
{
    const int row = m_order.indexOf(internalId);
    if (row < 0)
        return false;
    // A record whose page, controller or area is gone is not shown.
    const RegisteredPage& p = m_records.value(internalId).page;
    if (!p.page || !p.controller || !p.scrollArea)
        return false;
    {
        const QSignalBlocker blocker(m_navigation->selectionModel());
        m_navigation->setCurrentIndex(m_navigationModel->index(row));
    }
    m_stack->setCurrentWidget(p.scrollArea.data());
    m_currentInternalId = internalId;
    // Returns whether the stack really shows the area; the current id is set either way.
    return m_stack->currentWidget() == p.scrollArea.data();
}

bool SettingPanel::showPage(const QString& stableId)
{
    if (!getExecutingOnGuiThread())
        return false;
    // The trimmed id is looked up as a contributed page first, then as a built-in page.
    const QString id = stableId.trimmed();
    if (id.isEmpty())
        return false;
    QString internalId = kContributedPrefix + id;
    if (!m_records.contains(internalId)) {
        internalId = kBuiltInPrefix + id;
        if (!m_records.contains(internalId))
            return false;
    }
    return showPageByInternalStableId(internalId);
}
