/*
 * Builds the canvas page: a dock grid that takes the page's stretch and a status strip under it
 * that holds the canvas status bar. Showing or hiding the bar animates the strip's maximum height.
 * applyStatusBarVisibility computes the target and runs the animation; it is called again without
 * animation when the animation finishes or the window state changes. Dropped files become open
 * requests whose open mode depends on the drop zone, and the canvas-bottom-item calls are passed
 * on to the status bar's registry.
 */
#include "TarsilonMainPage.h"

#include "TarsilonCanvasStatusBar.h"

#include <TarsilonFilePolicy.h>
#include <TarsilonLayoutIds.h>
#include <UxWidgets/UxDropFileMonitor.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

#include <QEvent>
#include <QGridLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>

using namespace TarsilonUiContribution;

TarsilonMainPage::TarsilonMainPage(const QString& pageId, const QStringList& roleIds)
    : ZornaLayoutPageBase(pageId, roleIds, nullptr)
{
    setupUi();
    dropMonitor = new UxDropFileMonitor(this);
    // Drop events go to the page itself until onCanvasWidgetReady points the monitor at the
    // canvas.
    dropMonitor->setAcceptedSuffixes(TarsilonFilePolicy::supportedSuffixes());
    rebuildDropZones();
    dropMonitor->setEventTarget(this);
    // The main window's host widget gets the drop overlay and this page's event filter, so its
    // window-state changes reach applyStatusBarVisibility.
    if (ZornaLayoutWindowController* controller =
            ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId)) {
        QWidget* host = controller->getHostWidget();
        dropMonitor->setOverlayTarget(host);
        if (host) {
            watchedHost = host;
            host->installEventFilter(this);
        }
    }
    connect(dropMonitor, &UxDropFileMonitor::filesDropped, this, &TarsilonMainPage::onFilesDropped);
    connect(dropMonitor, &UxDropFileMonitor::filesRejected, this, &TarsilonMainPage::onFilesRejected);
}

TarsilonMainPage::~TarsilonMainPage() = default;

void TarsilonMainPage::setupUi()
{
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* dockArea = new QGridLayout;
    dockArea->setContentsMargins(0, 0, 0, 0);
    dockArea->setSpacing(0);

    // The strip clips the bar: the bar keeps its fixed height at the top while the strip's maximum
    // height is animated, and SetNoConstraint stops the layout from raising the strip's minimum to
    // the bar's height.
    statusContainer = new QWidget(this);
    statusContainer->setObjectName(QStringLiteral("TarsilonCanvasStatusStrip"));
    statusContainer->setMinimumHeight(0);
    statusContainer->setMaximumHeight(TarsilonCanvasStatusBar::BarHeight);
    statusContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stripLayout = new QVBoxLayout(statusContainer);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    stripLayout->setSizeConstraint(QLayout::SetNoConstraint);

    statusBar = new TarsilonCanvasStatusBar(statusContainer);
    statusBar->setFixedHeight(TarsilonCanvasStatusBar::BarHeight);
    stripLayout->addWidget(statusBar, 0, Qt::AlignTop);

    statusAnimation = new QPropertyAnimation(statusContainer, "maximumHeight", this);
    // After each animation a non-animated pass settles the final state, hiding the bar and the
    // strip once they are collapsed.
    connect(statusAnimation, &QPropertyAnimation::finished, this, [this] { applyStatusBarVisibility(false); });

    pageLayout->addLayout(dockArea, 1);
    pageLayout->addWidget(statusContainer, 0);
    // The dock grid takes stretch 1 and the strip 0, and the grid is registered under the
    // canvas-dock id.
    registerLayout(TarsilonLayoutIds::CanvasDock, dockArea, nullptr);
}

void TarsilonMainPage::rebuildDropZones()
{
    if (!dropMonitor)
        return;
    // Zones are cleared first so a rebuild on a language change does not add them twice; the tr
    // calls give the retranslated titles.
    dropMonitor->clearZones();
    dropMonitor->addZone(UxDropZone(TarsilonLayoutIds::ReplaceCurrentDropZone, 0.7, UxIconFont::ReplaceScene,
                                    tr("Replace Current Scene"), tr("Drop here to replace current scene")));
    dropMonitor->addZone(UxDropZone(TarsilonLayoutIds::NewInstanceDropZone, 0.3, UxFluentIconFont::OpenInNewWindow,
                                    tr("Open in New Window"), tr("Drop here to open in new window")));
}

void TarsilonMainPage::applyStatusBarVisibility(bool animated)
{
    if (!statusContainer || !statusBar)
        return;
    QWidget* top = window();
    const bool fullScreen = top && top != this && top->isFullScreen();
    // Example: hiding in a normal window gives target 0 and in full screen 1; showing gives
    // BarHeight, 36. The strip's minimum follows the same 1-or-0 rule.
    const int target = statusBarVisible ? TarsilonCanvasStatusBar::BarHeight : (fullScreen ? 1 : 0);
    statusContainer->setMinimumHeight(fullScreen ? 1 : 0);
    // A hidden or collapsing strip lets mouse events pass to the widgets beneath it.
    statusContainer->setAttribute(Qt::WA_TransparentForMouseEvents, !statusBarVisible);
    statusAnimation->stop();
    // The running animation is stopped before reading, so current is where it left off and a
    // reversed toggle starts from there.
    const int current = statusContainer->maximumHeight();
    if (animated && statusAnimation && current != target) {
        // When showing, the bar and strip become visible before growing; when hiding, they stay
        // visible until the finished handler hides them.
        if (statusBarVisible)
            statusBar->show();
        statusContainer->show();
        statusAnimation->setDuration(StatusAnimationMs);
        statusAnimation->setEasingCurve(QEasingCurve::InOutCubic);
        statusAnimation->setStartValue(current);
        statusAnimation->setEndValue(target);
        statusAnimation->start(QAbstractAnimation::KeepWhenStopped);
        return;
    }
    // Without animation, or when already at the target, the height is set at once and the strip is
    // hidden only at height 0, so in full screen a hidden bar leaves a 1-pixel strip shown.
    statusContainer->setMaximumHeight(target);
    statusBar->setVisible(statusBarVisible);
    statusContainer->setVisible(target != 0);
}

void TarsilonMainPage::setStatusBarVisible(bool visible)
{
    const bool old = statusBarVisible;
    statusBarVisible = visible;
    // Re-applies even when the value is unchanged; the signal is emitted only on a change.
    applyStatusBarVisibility(true);
    if (old != visible)
        emit statusBarVisibilityChanged(visible);
}

void TarsilonMainPage::onCanvasWidgetReady(QWidget* canvasWidget)
{
    if (canvasWidget && dropMonitor)
        dropMonitor->setEventTarget(canvasWidget);
}

OperationResult TarsilonMainPage::registerCanvasBottomItem(const CanvasBottomItemRegistration& registration)
{
    if (!statusBar || !statusBar->registry())
        return OperationResult();
    return statusBar->registry()->registerItem(registration);
}

OperationResult TarsilonMainPage::updateCanvasBottomItem(const CanvasBottomItemUpdate& update)
{
    if (!statusBar || !statusBar->registry())
        return OperationResult();
    return statusBar->registry()->updateItem(update);
}

OperationResult TarsilonMainPage::unregisterCanvasBottomItem(const QString& stableId)
{
    if (!statusBar || !statusBar->registry())
        return OperationResult();
    return statusBar->registry()->unregisterItem(stableId);
}

void TarsilonMainPage::emitTarget(const QStringList& paths, int openMode)
{
    // kind, origin and source are the same for every drop; only the paths and openMode vary.
    TarsilonResourceOpen::OpenTarget target;
    target.kind = 0;
    target.origin = 0;
    target.openMode = openMode;
    target.source = 2;
    target.paths = paths;
    emit openTargetRequested(target);
}

void TarsilonMainPage::onFilesDropped(const QStringList& files, const QString& zoneId)
{
    // The replace zone gives open mode 0 and the new-window zone 1; drops on any other zone id are
    // ignored.
    if (zoneId == TarsilonLayoutIds::ReplaceCurrentDropZone)
        emitTarget(files, 0);
    else if (zoneId == TarsilonLayoutIds::NewInstanceDropZone)
        emitTarget(files, 1);
}

void TarsilonMainPage::onFilesRejected(const QStringList& files)
{
    // Rejected files are still passed on, with open mode 0.
    emitTarget(files, 0);
}

bool TarsilonMainPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedHost && event->type() == QEvent::WindowStateChange)
        applyStatusBarVisibility(false);
    // Events are only observed here, never consumed.
    return QObject::eventFilter(watched, event);
}

void TarsilonMainPage::changeEvent(QEvent* event)
{
    // The base handler runs first, then the status strip or the drop zones are refreshed.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        applyStatusBarVisibility(false);
    else if (event->type() == QEvent::LanguageChange)
        rebuildDropZones();
}

#include "moc_TarsilonMainPage.cpp"
