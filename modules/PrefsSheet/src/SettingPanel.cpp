/*
 * Hosts the settings pages behind a fixed-size frameless window with a navigation list on the
 * left, a page stack on the right and a footer of Restore Defaults, OK, Cancel and Apply. Each
 * built-in page is registered with a controller, and the panel drives every page only through
 * those controllers, walking them in `m_order` to ask for pending changes, validity, preparation,
 * applying, reloading and defaults. The first `prewarmForShow` loads every controller and lays out
 * every page once. Closing asks before discarding unapplied changes and then reloads them away.
 * The window position is remembered per host screen as an offset inside a screen's available area,
 * and `m_placing` keeps programmatic moves from being recorded.
 */
#include "SettingPanel.h"

#include "SettingGeneralController.h"
#include "SettingGeneralPage.h"
#include "SettingMonitorController.h"
#include "SettingMonitorPage.h"
#include "SettingOperationController.h"
#include "SettingOperationPage.h"
#include "SettingPersonalizationController.h"
#include "SettingPersonalizationPage.h"

#include <TarsilonExecDialog.h>
#include <TarsilonFocusOrderController.h>
#include <UxWidgets/UxColorChoiceSelector.h>
#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QScreen>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

// The fixed size is set here and again in prewarmForShow, so pages are laid out at this size
// before the first show.
constexpr int kPanelWidth = 920;
constexpr int kPanelHeight = 824;
// Compared with m_currentInternalId so that restoring the current page's defaults on the General
// page adds the note that language was left unchanged.
const QString kGeneralInternalId = QStringLiteral("SettingPage.BuiltIn.SettingPanel.General");

} // namespace

SettingPanel::SettingPanel(QWidget* parent)
    : UxFramelessWidget(parent, CloseButton)
{
    setBackgroundEffect(Layer);
    m_central = new QWidget(this);
    m_navigation = new UxListView(m_central);
    m_navigation->setSubtle(true);
    m_navigation->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_navigation->setPointerSelectionMode(UxPointerSelectionSingle);
    m_navigation->setFixedWidth(160);
    m_navigationModel = new QStringListModel(this);
    m_navigationModel->setObjectName(QStringLiteral("SettingPanelNavigationModel"));
    m_navigation->setModel(m_navigationModel);
    m_stack = new QStackedWidget(m_central);
    m_stack->setObjectName(QStringLiteral("SettingPanelContentStack"));

    // Built-in pages.
    m_operationPage = new SettingOperationPage;
    // Each page is paired with its controller before registration; the rest of the panel reaches
    // pages' state only through the registered controllers.
    m_operationController = new SettingOperationController(m_operationPage);
    registerBuiltInPage(QStringLiteral("SettingPanel.Operation"), QT_TRANSLATE_NOOP("SettingPanel", "Operation"), 100,
                        m_operationPage, m_operationController);
    m_monitorPage = new SettingMonitorPage;
    m_monitorController = new SettingMonitorController(m_monitorPage);
    registerBuiltInPage(QStringLiteral("SettingPanel.Performance"), QT_TRANSLATE_NOOP("SettingPanel", "Performance"), 200,
                        m_monitorPage, m_monitorController);
    m_personalizationPage = new SettingPersonalizationPage;
    m_personalizationController = new SettingPersonalizationController(m_personalizationPage);
    registerBuiltInPage(QStringLiteral("SettingPanel.Personalization"),
                        QT_TRANSLATE_NOOP("SettingPanel", "Personalization"), 400, m_personalizationPage,
                        m_personalizationController);
    m_generalPage = new SettingGeneralPage;
    m_generalController = new SettingGeneralController(m_generalPage);
    registerBuiltInPage(QStringLiteral("SettingPanel.General"), QT_TRANSLATE_NOOP("SettingPanel", "General"), 600,
                        m_generalPage, m_generalController);

    connect(m_navigation->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The row indexes m_order, so the bounds check ignores rows that have no
                // registered id behind them.
                if (current.isValid() && current.row() < m_order.size())
                    showPageByInternalStableId(m_order.at(current.row()));
            });

    m_restoreButton = new UxDropDownButton(m_central);
    m_restoreButton->setObjectName(QStringLiteral("SettingPanelRestoreButton"));
    m_restoreButton->setIcon(UxIcon::getFluentIcon(0xE7A7, 16, 16, 16));
    m_restoreButton->setButtonStyle(UxPushButton::TextAndIconStyle);
    m_restoreButton->setActionStyle(UxMenu::StandardActionStyle);
    connect(m_restoreButton, &UxDropDownButton::actionTriggered, this, [this](int index) {
        // Indices follow the order in which retranslateUi adds the menu actions: 0 is the current
        // page, 1 is all settings.
        if (index == 0)
            onRestoreCurrentPageDefaults();
        else if (index == 1)
            onRestoreAllDefaults();
    });
    m_okButton = new UxPushButton(m_central);
    m_okButton->setObjectName(QStringLiteral("SettingPanelOkButton"));
    m_okButton->setPrimary(true);
    m_cancelButton = new UxPushButton(m_central);
    m_cancelButton->setObjectName(QStringLiteral("SettingPanelCancelButton"));
    m_applyButton = new UxPushButton(m_central);
    m_applyButton->setObjectName(QStringLiteral("SettingPanelApplyButton"));
    // Starts disabled; updateDirtyState enables it only when everything is valid and at least one
    // controller has pending changes.
    m_applyButton->setEnabled(false);
    connect(m_okButton, &QPushButton::clicked, this, &SettingPanel::onOk);
    connect(m_cancelButton, &QPushButton::clicked, this, &SettingPanel::onCancel);
    connect(m_applyButton, &QPushButton::clicked, this, &SettingPanel::onApply);

    auto* outer = new QVBoxLayout(m_central);
    outer->setContentsMargins(24, 24, 4, 24);
    outer->setSpacing(24);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(m_navigation);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(24);
    right->addWidget(m_stack, 1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 20, 0);
    footer->setSpacing(16);
    footer->addWidget(m_restoreButton);
    footer->addStretch(1);
    footer->addWidget(m_okButton);
    footer->addWidget(m_cancelButton);
    footer->addWidget(m_applyButton);
    right->addLayout(footer);
    row->addLayout(right, 1);
    outer->addLayout(row);
    setCentralWidget(m_central);
    // Runs after all buttons exist, because retranslateUi dereferences them and sizes them.
    retranslateUi();

    // The Operation page is shown first; if that fails, the first id in m_order is used, and with
    // no pages registered nothing is shown.
    if (!showPage(QStringLiteral("SettingPanel.Operation")) && !m_order.isEmpty())
        showPageByInternalStableId(m_order.first());

    setFixedSize(kPanelWidth, kPanelHeight);
    setResizable(false);
    moveCenter();

    // The chain is returned by a callback, so it is built each time it is asked for, with the
    // title bar's close button first.
    m_focusOrder = new TarsilonFocusOrderController(this, [this] {
        return QList<QWidget*>{getTitleBarButton(CloseButton), m_navigation, m_stack, m_restoreButton,
                               m_okButton, m_cancelButton, m_applyButton};
    });
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this, [this](int id) {
        // Forgetting the id once the toast closes makes the next restore create a new toast
        // instead of updating one that is gone.
        if (id == m_toastId)
            m_toastId = -1;
    });
}

SettingPanel::~SettingPanel()
{
    m_destroying = true;
    // Ids are copied up front and each is looked up again, so a record that disappears while an
    // earlier page is detached is skipped rather than followed.
    const QList<const PageRecord*> records = sortedRecords();
    QStringList ids;
    for (const PageRecord* r : records)
        ids << r->internalStableId;
    for (const QString& id : ids) {
        auto it = m_records.find(id);
        if (it == m_records.end())
            continue;
        // The page is copied out of the record before detaching, so the call does not depend on
        // the record staying in place.
        RegisteredPage page = it->page;
        detachPage(page, false);
    }
    m_records.clear();
    m_order.clear();
    m_currentInternalId.clear();
}

// ---- loading, dirty state, apply and discard -------------------------------------------------------

QList<SettingPageControllerBase*> SettingPanel::controllersInOrder() const
{
    QList<SettingPageControllerBase*> controllers;
    for (const QString& id : m_order) {
        // value() yields an empty record for an unknown id, and a controller that has been
        // destroyed reads as null; both are skipped.
        if (SettingPageControllerBase* c = m_records.value(id).page.controller.data())
            controllers << c;
    }
    return controllers;
}

QList<SettingPageControllerBase*> SettingPanel::pendingControllers() const
{
    QList<SettingPageControllerBase*> pending;
    for (SettingPageControllerBase* c : controllersInOrder()) {
        if (c->hasPendingChanges())
            pending << c;
    }
    return pending;
}

void SettingPanel::setAllSignalsBlocked(bool blocked)
{
    // Used around bulk loads and restores so the mass change produces no per-field notifications;
    // callers then update the buttons once.
    for (SettingPageControllerBase* c : controllersInOrder())
        c->setSettingSignalsBlocked(blocked);
}

void SettingPanel::loadFromSettings()
{
    setAllSignalsBlocked(true);
    for (SettingPageControllerBase* c : controllersInOrder()) {
        if (c)
            c->loadFromSettings();
    }
    setAllSignalsBlocked(false);
    // Marks the first load done, which makes prewarmForShow do nothing on later calls.
    m_loaded = true;
    updateDirtyState();
}

// The Operation page's speed ranges: each minimum strictly below its maximum. Without the page or its
// fields there is nothing to check.
bool SettingPanel::getSpeedRangesValid() const
{
    // With no Operation page or controller there is no range to violate, so this counts as valid.
    if (!m_operationPage || !m_operationController)
        return true;
    const auto below = [](const QDoubleSpinBox* min, const QDoubleSpinBox* max) {
        // A missing field counts as valid; equal values do not, e.g. min 5.0 and max 5.0 gives
        // false.
        return !min || !max || min->value() < max->value();
    };
    return below(m_operationPage->keyboardSpeedMinSpinBox(), m_operationPage->keyboardSpeedMaxSpinBox())
           && below(m_operationPage->wheelSpeedMinSpinBox(), m_operationPage->wheelSpeedMaxSpinBox());
}

bool SettingPanel::getValidState() const
{
    if (!getSpeedRangesValid())
        return false;
    // Only controllers with pending changes are asked, so an untouched page can never block OK or
    // Apply.
    for (SettingPageControllerBase* c : pendingControllers()) {
        if (!c->canApply())
            return false;
    }
    return true;
}

void SettingPanel::updateDirtyState()
{
    // Nothing to update until the buttons exist.
    if (!m_okButton || !m_applyButton)
        return;
    const bool valid = getValidState();
    m_okButton->setEnabled(valid);
    // OK stays usable while valid even with nothing pending, where it only closes; Apply also
    // needs pending changes.
    m_applyButton->setEnabled(valid && !pendingControllers().isEmpty());
}

void SettingPanel::onSettingChanged()
{
    updateDirtyState();
}

bool SettingPanel::prepareApply()
{
    if (!getSpeedRangesValid())
        return false;
    // Guarded pointers, because prepareForApply may open a dialog during which a controller can be
    // destroyed; null entries are then skipped.
    QList<QPointer<SettingPageControllerBase>> controllers;
    for (SettingPageControllerBase* c : controllersInOrder())
        controllers << c;
    // Stops at the first refusal, so nothing is applied unless every pending controller agreed.
    for (const QPointer<SettingPageControllerBase>& c : controllers) {
        // A page may ask the user here; anything may have changed when it returns.
        if (c && c->hasPendingChanges() && !c->prepareForApply())
            return false;
    }
    return true;
}

void SettingPanel::applyPending()
{
    QList<QPointer<SettingPageControllerBase>> controllers;
    for (SettingPageControllerBase* c : controllersInOrder())
        controllers << c;
    for (const QPointer<SettingPageControllerBase>& c : controllers) {
        // Pending state is checked again at apply time, since preparation may have changed it.
        if (c && c->hasPendingChanges())
            c->applyToSettings();
    }
}

void SettingPanel::onOk()
{
    if (!prepareApply()) {
        updateDirtyState();
        return;
    }
    applyPending();
    updateDirtyState();
    // Closes only when applying left nothing pending; closeEvent then finds nothing to discard and
    // does not prompt.
    if (pendingControllers().isEmpty())
        close();
}

void SettingPanel::onApply()
{
    // Applies only after every pending controller prepared; the buttons are refreshed whether or
    // not it succeeded.
    if (prepareApply())
        applyPending();
    updateDirtyState();
}

void SettingPanel::onCancel()
{
    // Goes through closeEvent, which asks before unapplied changes are thrown away.
    close();
}

bool SettingPanel::confirmDiscard()
{
    const QList<SettingPageControllerBase*> pending = pendingControllers();
    if (pending.isEmpty())
        return true;
    bool detailed = false;
    for (SettingPageControllerBase* c : pending)
        detailed = detailed || c->hasDetailedDiscardWarning();
    const QString text =
        detailed ? tr("You have unapplied changes, including skybox changes. If you leave now, pending skybox imports "
                      "and removals will be discarded.")
                 : tr("You have unapplied changes. If you leave now, these changes will be discarded.");
    // Cancel is both the default and escape button, shown as Keep Editing; only the custom Discard
    // button lets the close continue.
    UxMessageDialog dialog(tr("Discard changes?"), text, QString(), QMessageBox::Cancel, QMessageBox::Cancel, this,
                           UxMessageSizeStandard);
    dialog.setMaskType(UxDialog::ParentMask);
    dialog.setButtonText(QMessageBox::Cancel, tr("Keep Editing"));
    dialog.addCustomButton(tr("Discard"), QMessageBox::Discard, 1100, UxActionSemanticDestructive);
    return tarsilonExecDialog(dialog) == QMessageBox::Discard;
}

void SettingPanel::discardPending()
{
    QList<QPointer<SettingPageControllerBase>> pending;
    // Guarded pointers again; each pending page is reloaded from stored settings with its signals
    // blocked, which resets its draft.
    for (SettingPageControllerBase* c : pendingControllers())
        pending << c;
    for (const QPointer<SettingPageControllerBase>& c : pending) {
        if (!c)
            continue;
        c->setSettingSignalsBlocked(true);
        c->loadFromSettings();
        c->setSettingSignalsBlocked(false);
    }
    updateDirtyState();
}

void SettingPanel::closeEvent(QCloseEvent* event)
{
    if (!confirmDiscard()) {
        // Ignoring the event keeps the panel open with its drafts intact.
        event->ignore();
        return;
    }
    // Drafts are reloaded before the window closes, so a reopened panel shows stored values rather
    // than abandoned edits.
    discardPending();
    UxFramelessWidget::closeEvent(event);
}

// ---- restore defaults -------------------------------------------------------------------------------

void SettingPanel::onRestoreCurrentPageDefaults()
{
    // Held as a guarded pointer and checked again after restoreDefaults, so unblocking is skipped
    // if the controller went away meanwhile.
    const QPointer<SettingPageControllerBase> controller = getCurrentPageController();
    if (!controller)
        return;
    controller->setSettingSignalsBlocked(true);
    controller->restoreDefaults();
    if (controller)
        controller->setSettingSignalsBlocked(false);
    updateDirtyState();
    showRestoreDefaultsToast(false, m_currentInternalId == kGeneralInternalId);
}

void SettingPanel::onRestoreAllDefaults()
{
    setAllSignalsBlocked(true);
    for (SettingPageControllerBase* c : controllersInOrder()) {
        if (c)
            c->restoreDefaults();
    }
    setAllSignalsBlocked(false);
    updateDirtyState();
    // All pages include General, so the language note is always added here.
    showRestoreDefaultsToast(true, true);
}

void SettingPanel::showRestoreDefaultsToast(bool allPages, bool languageNote)
{
    const QString title = allPages ? tr("Default Values Restored for All Settings")
                                   : tr("Default Values Restored for Current Page");
    // The two placeholders are filled with the Apply and OK button names, shown as strong text.
    const QString format = languageNote ? tr("Language was not changed. Click %1 or %2 to take effect.")
                                        : tr("Click %1 or %2 to take effect.");
    UxNotificationInlineText inlineText;
    inlineText.appendTextWithStrongTokens(format, {tr("Apply"), tr("OK")});
    MessageBarInfo info;
    info.title = title;
    info.text = inlineText.getPlainText();
    info.inlineTextUsed = true;
    info.inlineText = inlineText;
    info.type = UxNotificationInformation;
    info.displayTime = 3000;
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // An existing toast is updated and flagged for attention instead of stacking a second; if the
    // update fails, a new toast is created below.
    if (m_toastId != -1) {
        UxNotificationUpdate update;
        update.setTitle(info.title).setText(info.text).setInlineText(inlineText).setType(info.type).setDisplayTime(3000);
        if (notifications->updateNotification(m_toastId, update)) {
            notifications->requestNotificationAttention(m_toastId);
            return;
        }
    }
    m_toastId = notifications->notificationInterface(info);
}

// ---- first load, layout, show -------------------------------------------------------------------------

void SettingPanel::layoutAllPages()
{
    // Each page is made current in turn with painting suspended so its layout is polished and
    // activated once; the previous page and update state are then restored.
    const bool updatesWereOn = m_stack->updatesEnabled();
    const int previous = m_stack->currentIndex();
    m_stack->setUpdatesEnabled(false);
    for (int i = 0; i < m_stack->count(); ++i) {
        QWidget* area = m_stack->widget(i);
        m_stack->setCurrentIndex(i);
        // Both the stack's widget and the widget it scrolls are polished and activated.
        for (QWidget* w : {area, static_cast<QScrollArea*>(area)->widget()}) {
            if (!w)
                continue;
            w->ensurePolished();
            w->updateGeometry();
            if (w->layout())
                w->layout()->activate();
        }
    }
    if (previous >= 0 && previous < m_stack->count())
        m_stack->setCurrentIndex(previous);
    m_stack->setUpdatesEnabled(updatesWereOn);
    if (updatesWereOn)
        m_stack->update();
}

void SettingPanel::prewarmForShow()
{
    // Only the first call loads and lays out; later shows keep the already loaded drafts.
    if (m_loaded)
        return;
    setFixedSize(kPanelWidth, kPanelHeight);
    loadFromSettings();
    layoutAllPages();
}

void SettingPanel::prepareForShow()
{
    // Only a hidden panel is repositioned, so showing an already visible one never moves it.
    if (!isVisible())
        restorePositionForHostScreen();
}

void SettingPanel::synchronizeDialogParents()
{
    if (!m_personalizationPage || !m_personalizationPage->themeColorSelector())
        return;
    // The color dialog is parented to the main window when the event manager returns one,
    // otherwise to the page's own top-level window.
    QWidget* main = ZornaEventManager::sendSyncEventValue<QWidget*>(ZornaEventType::GetMainWindowWidget);
    m_personalizationPage->themeColorSelector()->setDialogParent(main ? main : m_personalizationPage->window());
}

void SettingPanel::showEvent(QShowEvent* event)
{
    // Moves made while showing are not recorded; the flag clears on the next event loop turn via
    // the zero-delay timer below.
    m_placing = true;
    UxFramelessWidget::showEvent(event);
    // Only when the show animation starts from fully transparent, where any later relayout would
    // be seen as the window fades in.
    if (getTransitionAnimationEnabled() && isShowAnimationRunning() && std::abs(windowOpacity()) <= 1e-12) {
        // Faded in from nothing: settle every layout now, so the window never re-lays out visibly.
        if (QLayout* l = m_central->layout()) {
            l->invalidate();
            l->activate();
        }
        layoutAllPages();
        // Posted layout requests are processed now so pending relayouts finish before the first
        // visible frame.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (auto* area = qobject_cast<QScrollArea*>(m_stack->currentWidget())) {
            for (QWidget* w : {static_cast<QWidget*>(area), area->viewport(), area->widget()}) {
                if (w && w->layout())
                    w->layout()->activate();
                if (w)
                    w->update();
            }
        }
        if (QLayout* l = m_central->layout())
            l->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QTimer::singleShot(0, this, [this] { m_placing = false; });
}

void SettingPanel::changeEvent(QEvent* event)
{
    UxFramelessWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void SettingPanel::retranslateUi()
{
    setWindowTitle(tr("Settings"));
    rebuildNavigationTexts();
    m_okButton->setText(tr("OK"));
    m_cancelButton->setText(tr("Cancel"));
    m_applyButton->setText(tr("Apply"));
    m_restoreButton->setText(tr("Restore Defaults"));
    // Menu actions are rebuilt on each language change, in the order the actionTriggered indices
    // expect.
    m_restoreButton->clearMenuActions();
    m_restoreButton->addMenuAction(tr("Restore Current Page Defaults"));
    m_restoreButton->addMenuAction(tr("Restore All Settings Defaults"));
    // All three buttons take the widest size hint, e.g. hints 80, 96 and 72 make each 96 wide.
    int width = 0;
    for (UxPushButton* b : {m_okButton, m_cancelButton, m_applyButton})
        width = qMax(width, b->sizeHint().width());
    for (UxPushButton* b : {m_okButton, m_cancelButton, m_applyButton})
        b->setFixedWidth(width);
}

// ---- position memory ------------------------------------------------------------------------------------

QString SettingPanel::screenKey(const QScreen* screen)
{
    if (!screen)
        return QString();
    if (!screen->name().isEmpty())
        return screen->name();
    const QRect g = screen->geometry();
    // Screens without a name are keyed by geometry, e.g. "0,0,1920,1080".
    return QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

QPoint SettingPanel::clampTopLeft(const QPoint& topLeft, const QSize& size, const QRect& area)
{
    // An empty area leaves the point as it is.
    if (area.right() < area.left() || area.bottom() < area.top())
        return topLeft;
    QPoint p = topLeft;
    // Largest x that still fits: area from 0 to right 1919 and width 920 gives 1000, so x 1200
    // becomes 1000; a window wider than the area is pinned to the left edge.
    const int maxX = area.right() - size.width() + 1;
    p.setX(maxX < area.left() ? area.left() : qBound(area.left(), p.x(), maxX));
    const int maxY = area.bottom() - size.height() + 1;
    p.setY(maxY < area.top() ? area.top() : qBound(area.top(), p.y(), maxY));
    return p;
}

namespace {

// The screen under a global point. Where screens overlap (separate X screens all start at the origin), the
// window's own screen is taken when it contains the point.
QScreen* screenUnder(const QPoint& point, const QWidget* window)
{
    // The window's own screen wins when it contains the point; otherwise the screen at the point
    // is used.
    const QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    if (handle && handle->screen() && handle->screen()->geometry().contains(point))
        return handle->screen();
    return QGuiApplication::screenAt(point);
}

} // namespace

QScreen* SettingPanel::hostScreen() const
{
    // Host screen: the screen under the parent's center, then the parent window's screen, then the
    // primary screen.
    if (QWidget* parent = parentWidget()) {
        if (QScreen* s = screenUnder(parent->mapToGlobal(parent->rect().center()), parent))
            return s;
        if (QWindow* w = parent->window()->windowHandle()) {
            if (w->screen())
                return w->screen();
        }
    }
    return QGuiApplication::primaryScreen();
}

void SettingPanel::rememberManualPosition()
{
    // Memory is keyed by the host screen, so each placement of the parent keeps its own panel
    // position.
    const QString hostKey = screenKey(hostScreen());
    if (hostKey.isEmpty())
        return;
    QScreen* screen = screenUnder(frameGeometry().center(), this);
    if (!screen)
        screen = hostScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    const QPoint clamped = clampTopLeft(pos(), size(), area);
    // Stored as the key of the screen holding the panel's center plus an offset, e.g. area
    // top-left (1920,0) and clamped position (2100,50) give offset (180,50).
    m_positions.insert(hostKey, ScreenPlacement{screenKey(screen), clamped - area.topLeft()});
}

void SettingPanel::restorePositionForHostScreen()
{
    QScreen* host = hostScreen();
    const QString hostKey = screenKey(host);
    if (hostKey.isEmpty())
        return;
    auto it = m_positions.constFind(hostKey);
    if (it == m_positions.constEnd()) {
        // With no memory for this host the panel is centered, marked as placing so that move is
        // not recorded.
        m_placing = true;
        moveCenter();
        m_placing = false;
        return;
    }
    QScreen* screen = nullptr;
    // The remembered screen is found by key; if it is gone, the host or primary screen is used
    // instead.
    for (QScreen* s : QGuiApplication::screens()) {
        if (screenKey(s) == it->screenKey) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = host ? host : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    m_placing = true;
    // A window moves to another X screen only by being given it.
    if (screen && windowHandle() && windowHandle()->screen() != screen)
        windowHandle()->setScreen(screen);
    // The offset is re-based on the chosen screen and clamped, e.g. offset (180,50) on an area at
    // (1920,40) gives (2100,90).
    move(clampTopLeft(area.topLeft() + it->offset, size(), area));
    m_placing = false;
}

void SettingPanel::moveEvent(QMoveEvent* event)
{
    UxFramelessWidget::moveEvent(event);
    // Only moves of a visible panel outside programmatic placement are remembered.
    if (isVisible() && !m_placing)
        rememberManualPosition();
}

#include "moc_SettingPanel.cpp"
