/*
 * Drives the section plane's widgets from the state controller. initialize builds the checkable
 * tool button and subscribes to the controller's signals. attachFlyout later builds the control
 * flyout and the restore panel around an anchor and a boundary. User actions set m_panelMode to
 * hidden, minimized or expanded and then call applyPanelPresentation, which decides which flyout
 * shows from the activation, the visibility of the anchor and its window, and the mode. Flyout
 * requests pass through runFlyoutRequest, which raises m_applyingUserCommand so the controller's
 * echoing signals don't resync halfway through. An event filter on the anchor and its ancestors
 * re-runs the presentation on the next event-loop turn whenever visibility or window state
 * changes.
 */
#include "SectionPlaneUiController.h"

#include "SectionPlaneControlFlyout.h"
#include "SectionPlaneStateController.h"

#include <TarsilonFocusOrderController.h>
#include <TarsilonKeyboardFocusTransfer.h>
#include <UxWidgets/UxFlyoutPanel.h>
#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

#include <cmath>

namespace {
// Glyph codes handed to UxIcon::getFluentIcon for the tool button and the restore button.
constexpr int kToolGlyph = 0xE8C6;
constexpr int kRestoreGlyph = 0xE93A;
// Fixed pixel height of the restore panel built in buildRestorePanel.
constexpr int kRestorePanelHeight = 48;

// True only for a non-null widget that is both visible and enabled; it is checked before focus is
// moved to the tool button.
bool usable(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}
} // namespace

SectionPlaneUiController::SectionPlaneUiController(QPointer<SectionPlaneStateController> stateController,
                                                   QObject* parent)
    : QObject(parent)
    , m_stateController(std::move(stateController))
{
}

// resetPresentation runs while the flyouts still exist, and detachFlyout deletes them after that.
// No QObject parent is set on the tool button here, so it is taken out of its host widget and
// deleted explicitly.
SectionPlaneUiController::~SectionPlaneUiController()
{
    resetPresentation();
    detachFlyout();
    if (m_toolButton) {
        m_toolButton->setParent(nullptr);
        delete m_toolButton.data();
    }
}

SectionPlaneControlFlyout* SectionPlaneUiController::controlFlyout() const
{
    return m_controlFlyout;
}

UxFlyoutPanel* SectionPlaneUiController::restoreFlyout() const
{
    return m_restoreFlyout;
}

UxPushButton* SectionPlaneUiController::restoreButton() const
{
    return m_restoreButton;
}

QWidget* SectionPlaneUiController::toolButton() const
{
    return m_toolButton;
}

// A second call returns true once the button exists. Without a state controller it fails and
// builds nothing. The starting panel mode follows whether the plane is already active.
bool SectionPlaneUiController::initialize()
{
    if (m_toolButton)
        return true;
    if (!m_stateController)
        return false;
    m_initialized = true;
    m_panelMode = m_stateController->isActive() ? PanelExpanded : PanelHidden;

    m_toolButton = new UxPushButton(UxIcon::getFluentIcon(kToolGlyph, 16, 16, 16), QString());
    m_toolButton->setObjectName(QStringLiteral("SectionPlaneToolButton"));
    m_toolButton->setCheckable(true);
    m_toolButton->setNeutralTheme(true);
    connect(m_toolButton, &QAbstractButton::clicked, this, &SectionPlaneUiController::onToolButtonClicked);
    // Alt+Down opens the panel through openPanelFromKeyboard. With WidgetShortcut it fires only
    // while the tool button itself has focus.
    auto* openShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), m_toolButton);
    openShortcut->setContext(Qt::WidgetShortcut);
    connect(openShortcut, &QShortcut::activated, this, &SectionPlaneUiController::openPanelFromKeyboard);

    using S = SectionPlaneStateController;
    connect(m_stateController, &S::activationStateChanged, this, &SectionPlaneUiController::onActivationStateChanged);
    connect(m_stateController, &S::activeDataContextAvailabilityChanged, this, &SectionPlaneUiController::refreshButton);
    connect(m_stateController, &S::elevationChanged, this, &SectionPlaneUiController::onStateValueChanged);
    connect(m_stateController, &S::keepSideChanged, this, &SectionPlaneUiController::onStateValueChanged);
    connect(m_stateController, &S::auxiliaryPlaneVisibilityChanged, this, &SectionPlaneUiController::onStateValueChanged);
    connect(m_stateController, &S::candidatePresentationSuspensionStarted, this,
            &SectionPlaneUiController::onSuspensionStarted);
    connect(m_stateController, &S::candidatePresentationSuspensionFinished, this,
            &SectionPlaneUiController::onSuspensionFinished);
    ZornaEventManager::registerEvent(ZornaEventType::ApplicationLanguageChanged, this,
                                     &SectionPlaneUiController::onApplicationLanguageChanged);
    // Gives the new button its first enabled state, checked state and tooltip.
    refreshButton();
    return true;
}

// Derives the button's look from the controller alone. It is enabled only after initialize, only
// when no suspension is pending, and only when the plane is active or data is available. For
// example, an inactive plane with no data gives a disabled button with the "Load data" tooltip.
// Signals are blocked so that setChecked emits nothing back into this controller.
void SectionPlaneUiController::refreshButton()
{
    if (!m_toolButton)
        return;
    const QSignalBlocker block(m_toolButton);
    const bool live = m_stateController;
    const bool active = live && m_stateController->isActive();
    const bool available = live && m_stateController->activeDataContextAvailable();
    const bool suspended = live && m_stateController->isCandidateSuspensionPending();
    m_toolButton->setEnabled(m_initialized && !suspended && (active || available));
    m_toolButton->setChecked(active);
    m_toolButton->setToolTip(active      ? tr("Disable Elevation Clipping")
                             : available ? tr("Enable Elevation Clipping")
                                         : tr("Load data to use elevation clipping."));
}

// The button is checkable, so the click has already flipped its checked state. Each exit calls
// refreshButton to put it back in line with the controller when the toggle is refused or fails.
void SectionPlaneUiController::onToolButtonClicked()
{
    if (!m_initialized || !m_stateController || m_stateController->isCandidateSuspensionPending()) {
        refreshButton();
        return;
    }
    const bool active = m_stateController->isActive();
    if (!active && !m_stateController->activeDataContextAvailable()) {
        refreshButton();
        return;
    }
    if (m_stateController->setActive(!active)) {
        // Here `active` is the state before the toggle: switching on opens the panel expanded, and
        // switching off hides it.
        m_panelMode = active ? PanelHidden : PanelExpanded;
        applyPanelPresentation();
        refreshButton();
        if (!active)
            focusMinimizeButtonIfKeyboard(false);
        return;
    }
    // setActive refused the change, so the panel is hidden and the button is reset.
    m_panelMode = PanelHidden;
    applyPanelPresentation();
    refreshButton();
}

// Focus moves only while the keyboard focus indicator is on. Passing true first turns the
// indicator on, as the Alt+Down path does, so that a keyboard-opened panel always receives focus.
void SectionPlaneUiController::focusMinimizeButtonIfKeyboard(bool requestIndicator)
{
    if (requestIndicator)
        UxFocusIndicatorHelper::requestKeyboardFocusIndicator();
    if (!UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive() || !m_controlFlyout)
        return;
    if (m_controlFlyout->isVisible() && m_controlFlyout->minimizeButton()
        && m_controlFlyout->minimizeButton()->isEnabled())
        TarsilonKeyboardFocusTransfer::transferTo(m_controlFlyout->minimizeButton());
}

// Does nothing unless the plane is active, no suspension is pending and a control flyout is
// attached.
void SectionPlaneUiController::openPanelFromKeyboard()
{
    if (!m_initialized || !m_stateController || !m_stateController->isActive()
        || m_stateController->isCandidateSuspensionPending() || !m_controlFlyout)
        return;
    m_panelMode = PanelExpanded;
    applyPanelPresentation();
    focusMinimizeButtonIfKeyboard(true);
}

void SectionPlaneUiController::onRestoreClicked()
{
    m_panelMode = PanelExpanded;
    applyPanelPresentation();
    focusMinimizeButtonIfKeyboard(false);
}

// Minimizing hides the control flyout. Keyboard focus therefore follows to the restore button that
// applyPanelPresentation has just shown.
void SectionPlaneUiController::onMinimizeRequested()
{
    m_panelMode = PanelMinimized;
    applyPanelPresentation();
    if (m_restoreButton && m_restoreButton->isVisible() && UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive())
        TarsilonKeyboardFocusTransfer::transferTo(m_restoreButton);
}

// Leaves focus alone while a popup widget is active or while the tool button can't take focus.
void SectionPlaneUiController::returnFocusToToolButton()
{
    if (QApplication::activePopupWidget() || !usable(m_toolButton))
        return;
    TarsilonKeyboardFocusTransfer::transferTo(m_toolButton);
}

// Requests are dropped while the controller is uninitialized or the panel is hidden. While the
// flag is raised, onActivationStateChanged and onStateValueChanged skip their presentation work,
// and syncAfterCommand reconciles once after the command.
template <typename Command>
void SectionPlaneUiController::runFlyoutRequest(Command command)
{
    if (!m_initialized || m_panelMode == PanelHidden || !m_stateController)
        return;
    m_applyingUserCommand = true;
    command(*m_stateController);
    syncAfterCommand();
    m_applyingUserCommand = false;
}

// If the plane is still active, the flyout is refilled, and a state it cannot show hides the
// panel. If the command turned the plane off, the values are cleared and the panel is hidden.
void SectionPlaneUiController::syncAfterCommand()
{
    if (m_stateController && m_stateController->isActive()) {
        if (!syncFlyout()) {
            m_panelMode = PanelHidden;
            applyPanelPresentation();
        }
        return;
    }
    m_panelMode = PanelHidden;
    if (m_controlFlyout)
        m_controlFlyout->clearValues();
    applyPanelPresentation();
}

// Deactivation always hides the panel. Activation moves only a hidden panel to expanded, so a
// minimized panel stays minimized. During a user command only the mode and the button are updated
// here.
void SectionPlaneUiController::onActivationStateChanged(bool active)
{
    if (!active)
        m_panelMode = PanelHidden;
    else if (m_panelMode == PanelHidden)
        m_panelMode = PanelExpanded;
    refreshButton();
    if (m_applyingUserCommand)
        return;
    if (!active && m_controlFlyout)
        m_controlFlyout->clearValues();
    applyPanelPresentation();
}

// Only an expanded flyout shows values. A minimized one is refilled by applyPanelPresentation when
// it is expanded again.
void SectionPlaneUiController::onStateValueChanged()
{
    if (m_panelMode == PanelExpanded && !m_applyingUserCommand)
        syncFlyout();
}

// The mode is saved only on the first start, so a repeated start keeps the mode from before the
// first one.
void SectionPlaneUiController::onSuspensionStarted()
{
    if (!m_panelModeSaved) {
        m_savedPanelMode = m_panelMode;
        m_panelModeSaved = true;
    }
    refreshButton();
}

// When the suspension ends without restoring, the panel is hidden. An end with nothing saved only
// refreshes the button and the presentation.
void SectionPlaneUiController::onSuspensionFinished(bool restored)
{
    if (m_panelModeSaved) {
        m_panelMode = restored ? m_savedPanelMode : PanelHidden;
        m_panelModeSaved = false;
    }
    refreshButton();
    applyPanelPresentation();
}

// Values are pushed only when the state is consistent: finite bounds and elevation, minZ ≤ z ≤
// maxZ, and keep side 0 or 1. With bounds z -1..4, an elevation of 4 passes, while an elevation of
// 5 or a NaN bound clears the flyout and returns false. Otherwise the result of setValues is
// returned.
bool SectionPlaneUiController::syncFlyout()
{
    if (!m_controlFlyout)
        return false;
    if (m_stateController && m_stateController->isActive()) {
        const SectionPlaneState& state = m_stateController->state();
        const double minZ = state.worldBounds.minZ, maxZ = state.worldBounds.maxZ, z = state.elevation;
        const int side = int(state.definition.keepSide);
        if (std::isfinite(minZ) && std::isfinite(maxZ) && std::isfinite(z) && minZ <= z && z <= maxZ
            && (side == 0 || side == 1))
            return m_controlFlyout->setValues({minZ, maxZ, z, side, state.auxiliaryPlaneVisible});
    }
    m_controlFlyout->clearValues();
    return false;
}

void SectionPlaneUiController::hideFlyouts()
{
    if (m_controlFlyout)
        m_controlFlyout->hide();
    if (m_restoreFlyout)
        m_restoreFlyout->hide();
}

void SectionPlaneUiController::applyPanelPresentation()
{
    if (!m_stateController || !m_stateController->isActive() || !m_controlFlyout || !m_anchor) {
        hideFlyouts();
        return;
    }
    // The anchor has moved to another window, so the watched ancestors are collected again for
    // that window.
    if (m_anchor->window() != m_anchorWindow) {
        stopWatching();
        m_anchorWindow = m_anchor->window();
        startWatching();
    }
    // isVisible covers the anchor's own state, and isVisibleTo checks the chain from the anchor up
    // to the window.
    const bool visible = m_anchorWindow && m_anchorWindow->isVisible() && !m_anchorWindow->isMinimized()
                         && m_anchor->isVisible() && m_anchor->isVisibleTo(m_anchorWindow);
    if (!visible) {
        hideFlyouts();
        return;
    }
    // When minimized, the restore panel is built on demand and retranslated before it shows. When
    // expanded, the flyout shows only if syncFlyout succeeds, and otherwise the mode falls back to
    // hidden. In any other mode both flyouts are hidden.
    switch (m_panelMode) {
    case PanelMinimized:
        m_controlFlyout->hide();
        if (buildRestorePanel()) {
            retranslateRestorePanel();
            m_restoreFlyout->show();
        } else if (m_restoreFlyout) {
            m_restoreFlyout->hide();
        }
        break;
    case PanelExpanded:
        if (syncFlyout()) {
            m_controlFlyout->show();
        } else {
            m_panelMode = PanelHidden;
            m_controlFlyout->hide();
        }
        if (m_restoreFlyout)
            m_restoreFlyout->hide();
        break;
    default:
        hideFlyouts();
        break;
    }
}

// Returns at once while all four restore pieces still exist. Otherwise it needs an anchor and a
// boundary and rebuilds everything, deleting any earlier restore flyout first so that only one is
// ever held.
bool SectionPlaneUiController::buildRestorePanel()
{
    if (m_restoreFlyout && m_restorePanel && m_restoreLabel && m_restoreButton)
        return true;
    if (!m_anchor || !m_boundary)
        return false;
    auto* panel = new QWidget;
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    panel->setFixedHeight(kRestorePanelHeight);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    auto* label = new UxLabel(panel);
    label->setTextStyle(3);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* button = new UxPushButton(UxIcon::getFluentIcon(kRestoreGlyph, 16, 16, 16), QString(), panel);
    button->setObjectName(QStringLiteral("SectionPlaneRestoreButton"));
    button->setButtonStyle(3);
    button->setDensity(1);
    button->setSubtle(true);
    button->setNeutralTheme(true);
    button->setIconSize(QSize(12, 12));
    // Fixing the size to the size hint keeps the icon button from stretching in the row.
    button->setFixedSize(button->sizeHint());
    connect(button, &QAbstractButton::clicked, this, &SectionPlaneUiController::onRestoreClicked);
    layout->addWidget(label);
    layout->addWidget(button);

    delete m_restoreFlyout.data();
    auto* flyout = new UxFlyoutPanel(m_anchor, panel, false, m_boundary);
    flyout->setPlacement(UxFlyout::LeftEdgeAlignedBottom);
    flyout->setOffset(QPoint(0, 0));
    flyout->setBoundaryWidget(m_boundary);
    flyout->setConstrainToBoundary(true);
    flyout->hide();
    m_restoreFlyout = flyout;
    m_restorePanel = panel;
    m_restoreLabel = label;
    m_restoreButton = button;
    // Escape anywhere inside the restore flyout returns focus to the tool button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), flyout);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SectionPlaneUiController::returnFocusToToolButton);
    return true;
}

// Called on each minimize and on each language change, so the texts match the current language.
// The panel is resized afterwards because the text width changes, and the flyout geometry is
// refreshed only while the flyout is visible.
void SectionPlaneUiController::retranslateRestorePanel()
{
    if (m_restoreLabel)
        m_restoreLabel->setText(tr("Elevation Clipping"));
    if (m_restorePanel)
        m_restorePanel->setAccessibleName(tr("Elevation Clipping"));
    if (m_restoreButton) {
        m_restoreButton->setToolTip(tr("Restore Elevation Clipping Panel"));
        m_restoreButton->setAccessibleName(tr("Restore Elevation Clipping Panel"));
    }
    if (m_restorePanel)
        m_restorePanel->adjustSize();
    if (m_restoreFlyout && m_restoreFlyout->isVisible())
        m_restoreFlyout->refreshContentGeometry();
}

void SectionPlaneUiController::onApplicationLanguageChanged(QString)
{
    refreshButton();
    retranslateRestorePanel();
}

// Returns true when the flyout is already attached to a live anchor and window. Leftovers from an
// earlier attach, such as those left by a destroyed anchor, are detached before rebuilding.
// Requires the tool button built by initialize.
bool SectionPlaneUiController::attachFlyout(QWidget* anchor, QWidget* boundary)
{
    if (m_controlFlyout && m_anchor && m_anchorWindow)
        return true;
    if (!m_toolButton || !anchor || !boundary)
        return false;
    if (m_controlFlyout || m_restoreFlyout || m_anchor)
        detachFlyout();
    m_anchor = anchor;
    m_anchorWindow = anchor->window();
    m_boundary = boundary;

    auto* flyout = new SectionPlaneControlFlyout(anchor, boundary, boundary);
    flyout->clearValues();
    // Tab order: minimize, reverse switch, plane switch, spin box, slider. Any widget the flyout
    // doesn't provide is skipped.
    new TarsilonFocusOrderController(flyout, [flyout] {
        QList<QWidget*> order;
        for (QWidget* w : std::initializer_list<QWidget*>{flyout->minimizeButton(), flyout->reverseSwitch(),
                                                         flyout->planeSwitch(), flyout->elevationSpinBox(),
                                                         flyout->elevationSlider()})
            if (w)
                order << w;
        return order;
    });
    flyout->hide();
    m_controlFlyout = flyout;

    // If the restore panel cannot be built, everything set above is undone so that a later attach
    // starts from nothing.
    if (!buildRestorePanel()) {
        delete m_controlFlyout.data();
        delete m_restoreFlyout.data();
        m_restorePanel.clear();
        m_restoreLabel.clear();
        m_restoreButton.clear();
        m_anchor.clear();
        m_anchorWindow.clear();
        m_boundary.clear();
        return false;
    }

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), flyout);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &SectionPlaneUiController::returnFocusToToolButton);
    using F = SectionPlaneControlFlyout;
    connect(flyout, &F::elevationChangeRequested, this, [this](double elevation) {
        // Non-finite elevations are dropped before they reach the controller.
        if (std::isfinite(elevation))
            runFlyoutRequest([elevation](SectionPlaneStateController& s) { s.setElevation(elevation, true); });
    });
    connect(flyout, &F::clippingDirectionReversalRequested, this, [this](bool reversed) {
        runFlyoutRequest([reversed](SectionPlaneStateController& s) {
            s.setKeepSide(reversed ? SectionPlaneKeepSide::Reversed : SectionPlaneKeepSide::Normal);
        });
    });
    connect(flyout, &F::auxiliaryPlaneVisibilityChangeRequested, this, [this](bool visible) {
        runFlyoutRequest([visible](SectionPlaneStateController& s) { s.setAuxiliaryPlaneVisible(visible); });
    });
    connect(flyout, &F::minimizeRequested, this, &SectionPlaneUiController::onMinimizeRequested);
    // The connection is kept so that detachFlyout can cut it.
    m_anchorDestroyedConnection = connect(anchor, &QObject::destroyed, this, [this] { hideFlyouts(); });
    startWatching();
    applyPanelPresentation();
    return true;
}

// The filters are removed before the widgets are deleted. Every pointer is then cleared, so the
// already-attached test in attachFlyout fails and the next attach rebuilds everything.
void SectionPlaneUiController::detachFlyout()
{
    stopWatching();
    disconnect(m_anchorDestroyedConnection);
    delete m_controlFlyout.data();
    delete m_restoreFlyout.data();
    m_restorePanel.clear();
    m_restoreLabel.clear();
    m_restoreButton.clear();
    m_boundary.clear();
    m_anchorWindow.clear();
    m_anchor.clear();
}

// With m_initialized false, refreshButton disables the button, and clicks, Alt+Down and flyout
// requests all become no-ops.
void SectionPlaneUiController::resetPresentation()
{
    m_initialized = false;
    m_panelMode = PanelHidden;
    m_savedPanelMode = PanelHidden;
    m_panelModeSaved = false;
    stopWatching();
    refreshButton();
    if (m_controlFlyout) {
        m_controlFlyout->hide();
        m_controlFlyout->clearValues();
    }
    if (m_restoreFlyout)
        m_restoreFlyout->hide();
}

// Installs the filter on the anchor and on each of its ancestors up to the top level, skipping
// those already watched. A hide or minimize anywhere above the anchor therefore reaches this
// controller.
void SectionPlaneUiController::startWatching()
{
    for (QWidget* widget = m_anchor; widget; widget = widget->parentWidget()) {
        bool known = false;
        for (const QPointer<QWidget>& watched : m_watchedWidgets)
            known = known || watched == widget;
        if (known)
            continue;
        widget->installEventFilter(this);
        m_watchedWidgets << widget;
    }
}

void SectionPlaneUiController::stopWatching()
{
    for (const QPointer<QWidget>& widget : m_watchedWidgets)
        if (widget)
            widget->removeEventFilter(this);
    m_watchedWidgets.clear();
}

// The re-presentation is deferred with a zero timer so that it sees the state after the event has
// been handled. The event itself is never consumed.
bool SectionPlaneUiController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::WindowStateChange:
        QTimer::singleShot(0, this, &SectionPlaneUiController::applyPanelPresentation);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

#include "moc_SectionPlaneUiController.cpp"
