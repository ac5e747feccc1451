/*
 * Shows and hides the navigation guide's container and keeps its toggle button, anchor offset and
 * panel height in step with the window. The guide is available only while the canvas page is
 * current and both a container and a window controller are set. The setters store their input and
 * then rerun updateVisibility, updateToggleButton and updateAnchor as needed. The anchor follows
 * the title-bar inset and the file-name chip's presentation progress. The height limit follows
 * canvas resizes and the command bar's geometry, through event filters. Pin and nav mode are
 * mirrored into the overlay.
 */
#include "NavigationGuideController.h"

#include "FileNameOverlay.h"
#include "NavigationGuideOverlay.h"
#include "OverlayStyle.h"

#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutWindowController.h>

#include <QAbstractButton>
#include <QEvent>
#include <QLayout>
#include <QSignalBlocker>

#include <cmath>

namespace {
// Space kept between the guide and the canvas's bottom edge, as on its other sides.
constexpr int GuideBottomMargin = 16;
// The guide's anchor offset from the canvas's left edge, as the module attaches it.
constexpr int GuideLeftOffset = 16;
} // namespace

// onCurrentPageChanged compares page ids with this value; any other id makes the guide
// unavailable.
const QString NavigationGuideController::CanvasPageId = QStringLiteral("ZornaLayout.PageID.Canvas");

NavigationGuideController::NavigationGuideController(NavigationGuideOverlay* overlay, QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
{
    if (overlay) {
        connect(overlay, &NavigationGuideOverlay::pinToggled, this, &NavigationGuideController::onPinToggled);
        connect(overlay, &NavigationGuideOverlay::preferredSizeChanged, this,
                &NavigationGuideController::onPreferredSizeChanged);
    }
}

void NavigationGuideController::registerEvents()
{
    ZornaEventManager::registerEvent(ZornaEventType::NavModeChanged, this, &NavigationGuideController::onNavModeChanged);
    ZornaEventManager::registerEvent(ZornaEventType::ApplicationLanguageChanged, this,
                                     &NavigationGuideController::onLanguageChanged);
    ZornaEventManager::registerEvent(ZornaEventType::DataLoadSucceeded, this,
                                     &NavigationGuideController::onDataLoadSucceeded);
}

// tr() is called again on every call, so the tooltip picks up the new language.
void NavigationGuideController::onLanguageChanged(QString)
{
    updateToggleToolTip();
}

void NavigationGuideController::setContainer(UxAcrylicContainer* container)
{
    m_container = container;
    updateVisibility();
    updateToggleButton();
    updateAnchor();
}

void NavigationGuideController::setFileNameOverlay(FileNameOverlay* overlay)
{
    if (overlay == m_fileNameOverlay)
        return;
    m_fileNameOverlay = overlay;
    readFileNameProgress();
    updateAnchor();
}

void NavigationGuideController::setToggleButton(QAbstractButton* button)
{
    if (button == m_toggleButton)
        return;
    // Every connection from the old button to this controller is dropped, so a replaced button no
    // longer toggles the guide.
    if (m_toggleButton)
        disconnect(m_toggleButton, nullptr, this, nullptr);
    m_toggleButton = button;
    if (button)
        connect(button, &QAbstractButton::clicked, this, &NavigationGuideController::toggleGuide);
    updateToggleButton();
    updateToggleToolTip();
}

void NavigationGuideController::setWindowController(ZornaLayoutWindowController* controller)
{
    // With the same controller, the page is only re-read. A new controller replaces both
    // connections; the lambda ignores the old page id. A null controller marks the page inactive,
    // which hides a visible guide, and resets the chip progress to 0.
    if (controller == m_windowController) {
        onCurrentPageChanged(controller ? controller->getCurrentPageId() : QString());
    } else {
        disconnect(m_pageConnection);
        disconnect(m_progressConnection);
        m_windowController = controller;
        if (controller) {
            m_pageConnection = connect(controller, &ZornaLayoutWindowController::afterPageChangedById, this,
                                       [this](const QString&, const QString& newId) { onCurrentPageChanged(newId); });
            onCurrentPageChanged(controller->getCurrentPageId());
            m_progressConnection = connect(controller, &ZornaLayoutWindowController::overlayPresentationProgressChanged,
                                           this, &NavigationGuideController::onPresentationProgress);
            readFileNameProgress();
        } else {
            onCurrentPageChanged(QString());
            m_fileNameProgress = 0.0;
        }
    }
    updateVisibility();
    updateToggleButton();
    updateAnchor();
}

void NavigationGuideController::setHostWindow(QWidget* window)
{
    auto* frameless = qobject_cast<UxFramelessWidget*>(window);
    // A host that is not frameless, or the host already set, changes nothing.
    if (!frameless || frameless == m_hostWindow)
        return;
    disconnect(m_insetConnection);
    m_hostWindow = frameless;
    m_insetConnection = connect(frameless, &UxFramelessWidget::titleBarOverlayInsetChanged, this,
                                &NavigationGuideController::onTitleBarInsetChanged);
    const int inset = frameless->titleBarOverlayInset();
    // Insets below 1 are stored as 0, the same floor onTitleBarInsetChanged applies.
    m_titleBarInset = inset >= 1 ? inset : 0;
    updateAnchor();
}

bool NavigationGuideController::isGuideAvailable() const
{
    return m_canvasPageActive && m_container && m_windowController;
}

void NavigationGuideController::setGuideVisible(bool visible)
{
    // A click on a checkable toggle has already flipped its check. Resyncing puts it back to
    // unchecked while the guide cannot be shown.
    if (visible && !isGuideAvailable()) {
        updateToggleButton();
        return;
    }
    if (visible == m_guideVisible)
        return;
    m_guideVisible = visible;
    // Any change of visibility unpins the guide, and the overlay is told so.
    if (m_pinned) {
        m_pinned = false;
        if (m_overlay)
            m_overlay->setPinned(false);
    }
    // While the guide is hidden, onNavModeChanged only stores the mode. Showing it hands the
    // overlay the stored mode.
    if (visible && m_overlay)
        m_overlay->setSelectedNavMode(m_navMode);
    updateVisibility();
    updateToggleButton();
    updateToggleToolTip();
}

void NavigationGuideController::toggleGuide()
{
    setGuideVisible(!m_guideVisible);
}

void NavigationGuideController::readFileNameProgress()
{
    if (!m_windowController || !m_fileNameOverlay)
        return;
    double progress = 0.0;
    // When the layout controller has no progress for the chip, the previous value is kept.
    if (m_windowController->getOverlayPresentationProgress(m_fileNameOverlay, progress))
        m_fileNameProgress = qBound(0.0, progress, 1.0);
}

int NavigationGuideController::anchorOffsetY() const
{
    // The chip term shrinks as progress rises. With inset 30, a loaded file, progress 0.25 and a
    // button height of 40: round(0.75 × 40) = 30, so the offset is 30 + 32 + 30 = 92. Without a
    // loaded file it is 62.
    const int chip = m_hasLoadedFile ? int(std::round((1.0 - m_fileNameProgress) * overlayButtonHeight())) : 0;
    return m_titleBarInset + 32 + chip;
}

void NavigationGuideController::updateAnchor()
{
    // The height limit depends on the anchor offset, so it is recomputed every time the offset
    // changes.
    setOverlayOffsetY(m_windowController, m_container, anchorOffsetY());
    applyHeightLimit();
}

void NavigationGuideController::setCanvasWidget(QWidget* canvas)
{
    if (m_canvas == canvas)
        return;
    if (m_canvas)
        m_canvas->removeEventFilter(this);
    m_canvas = canvas;
    if (m_canvas)
        m_canvas->installEventFilter(this);
    applyHeightLimit();
}

void NavigationGuideController::setCommandBar(QWidget* bar)
{
    if (m_commandBar == bar)
        return;
    if (m_commandBar) {
        m_commandBar->removeEventFilter(this);
        if (QWidget* window = m_commandBar->window(); window != m_commandBar)
            window->removeEventFilter(this);
    }
    m_commandBar = bar;
    if (bar) {
        // The bar lives in a window of its own, which moves as a whole.
        bar->installEventFilter(this);
        if (QWidget* window = bar->window(); window != bar)
            window->installEventFilter(this);
    }
    applyHeightLimit();
}

// The filter only watches; it always passes the event on.
bool NavigationGuideController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_canvas && type == QEvent::Resize) {
        applyHeightLimit();
    } else if (m_commandBar && (watched == m_commandBar || watched == m_commandBar->window())
               && (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize)) {
        applyHeightLimit();
    }
    return QObject::eventFilter(watched, event);
}

// The guide ends the bottom margin above the canvas's bottom edge, or above the command bar where the bar
// lies below it; what does not fit scrolls inside it.
void NavigationGuideController::applyHeightLimit()
{
    // Example: canvas 800 high gives bottom 784. A bar at y 740 that overlaps horizontally lowers
    // bottom to 724. With offset 48 and frame 8, the panel's maximum height is 668. qMax keeps the
    // limit at 1 or more.
    if (!m_overlay || !m_canvas || m_canvas->height() <= 0)
        return;
    // Frame is the height the container adds around the overlay, 0 when it adds none.
    const int frame = m_container && m_container->height() > m_overlay->height()
                          ? m_container->height() - m_overlay->height() : 0;
    int bottom = m_canvas->height() - GuideBottomMargin;
    if (m_commandBar && m_commandBar->isVisible()) {
        const QRect bar(m_canvas->mapFromGlobal(m_commandBar->mapToGlobal(QPoint(0, 0))), m_commandBar->size());
        const int guideWidth = qMax(m_container ? m_container->width() : 0, m_overlay->width() + frame);
        // While the container is hidden, its position on screen is not used; the attach offset
        // stands in for it.
        const int guideLeft = m_container && m_container->isVisible()
                                  ? m_canvas->mapFromGlobal(m_container->mapToGlobal(QPoint(0, 0))).x()
                                  : GuideLeftOffset;
        // The bar counts only if it overlaps the guide's columns, widened by the margin on the
        // right.
        if (bar.left() < guideLeft + guideWidth + GuideBottomMargin && bar.right() >= guideLeft)
            bottom = qMin(bottom, bar.top() - GuideBottomMargin);
    }
    m_overlay->setMaximumPanelHeight(qMax(1, bottom - anchorOffsetY() - frame));
}

void NavigationGuideController::prepareForShow()
{
    if (!m_overlay)
        return;
    // The limit is applied before the animation finishes and the geometry updates, so the panel is
    // sized against the current maximum.
    applyHeightLimit();
    m_overlay->finishScaleAnimation();
    m_overlay->updatePanelGeometry();
    m_overlay->updateGeometry();
    onPreferredSizeChanged(m_overlay->size());
}

void NavigationGuideController::updateVisibility()
{
    if (!m_container)
        return;
    if (m_guideVisible) {
        prepareForShow();
        m_container->show();
        // The widget is shown before the layout controller is told and raises it. When hiding, the
        // layout controller is told before the hide.
        if (m_windowController) {
            m_windowController->setWidgetVisible(m_container, true);
            m_windowController->raiseOverlay(m_container);
        } else {
            m_container->raise();
        }
    } else {
        if (m_windowController)
            m_windowController->setWidgetVisible(m_container, false);
        m_container->hide();
    }
}

void NavigationGuideController::onPreferredSizeChanged(const QSize& size)
{
    // An empty or invalid size leaves the overlay as it is, but the container is still refitted to
    // it.
    if (m_overlay && size.isValid() && size.width() > 0 && size.height() > 0)
        m_overlay->resize(size);
    if (!m_container)
        return;
    m_container->ensurePolished();
    if (m_container->layout())
        m_container->layout()->activate();
    m_container->updateGeometry();
    m_container->adjustSize();
    // The container takes the larger of its size hint and its minimum hint, and the layout
    // controller is then given the resulting size.
    const QSize hint = m_container->sizeHint().expandedTo(m_container->minimumSizeHint());
    if (hint.isValid() && hint != m_container->size())
        m_container->resize(hint);
    if (m_windowController)
        m_windowController->setWidgetSize(m_container, m_container->size());
}

void NavigationGuideController::updateToggleButton()
{
    if (!m_toggleButton)
        return;
    // The blocker keeps setChecked from emitting signals to the button's listeners.
    const QSignalBlocker block(m_toggleButton);
    const bool available = isGuideAvailable();
    // An unavailable guide leaves its button both hidden and disabled.
    m_toggleButton->setVisible(available);
    m_toggleButton->setEnabled(available);
    m_toggleButton->setChecked(m_guideVisible);
}

void NavigationGuideController::updateToggleToolTip()
{
    if (!m_toggleButton)
        return;
    const QString text = m_guideVisible ? tr("Press %1 to hide the navigation guide.").arg(QStringLiteral("F1"))
                                        : tr("Press %1 to show the navigation guide.").arg(QStringLiteral("F1"));
    m_toggleButton->setToolTip(text);
    m_toggleButton->setAccessibleName(text);
}

void NavigationGuideController::onCurrentPageChanged(const QString& pageId)
{
    const bool active = pageId == CanvasPageId;
    if (active == m_canvasPageActive)
        return;
    m_canvasPageActive = active;
    // Leaving the canvas hides a visible guide directly, not through setGuideVisible, and unpins
    // it.
    if (!active && m_guideVisible) {
        m_guideVisible = false;
        m_pinned = false;
        if (m_overlay)
            m_overlay->setPinned(false);
        updateVisibility();
    }
    updateToggleButton();
    updateToggleToolTip();
}

void NavigationGuideController::onNavModeChanged(NavMode mode)
{
    const int m = int(mode);
    // The cast to unsigned turns negatives into large values, so one test keeps only modes 0 and
    // 1: -1 fails the test.
    if (static_cast<unsigned>(m) > 1 || m == m_navMode)
        return;
    m_navMode = m;
    if (m_guideVisible && m_overlay)
        m_overlay->setSelectedNavMode(m);
}

void NavigationGuideController::onDataLoadSucceeded(DataLoadResult result)
{
    // A path of only white space counts as no file. The anchor moves only when the loaded state
    // flips.
    const bool loaded = !result.path.trimmed().isEmpty();
    if (loaded == m_hasLoadedFile)
        return;
    m_hasLoadedFile = loaded;
    updateAnchor();
}

void NavigationGuideController::onPresentationProgress(QWidget* widget, double progress)
{
    if (!widget || widget != m_fileNameOverlay)
        return;
    const double p = qBound(0.0, progress, 1.0);
    // Adding 1.0 to both sides lets qFuzzyCompare work near zero, so 0 and 1e-15 count as equal
    // and trigger no update.
    if (qFuzzyCompare(1.0 + p, 1.0 + m_fileNameProgress))
        return;
    m_fileNameProgress = p;
    updateAnchor();
}

void NavigationGuideController::onTitleBarInsetChanged(int inset)
{
    const int value = qMax(0, inset);
    if (value == m_titleBarInset)
        return;
    m_titleBarInset = value;
    updateAnchor();
}

void NavigationGuideController::onPinToggled(bool pinned)
{
    if (pinned == m_pinned)
        return;
    m_pinned = pinned;
    // The pin toggle comes from the overlay and is echoed back to it, so the overlay's pin follows
    // the controller's state.
    if (m_overlay)
        m_overlay->setPinned(pinned);
}

#include "moc_NavigationGuideController.cpp"
