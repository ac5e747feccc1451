/*
 * A top-level frameless window with its own title bar above a central widget. It can draw a
 * 1-pixel border, or a rounded border with a matching mask, and fades in on show. In full screen
 * with auto-reveal, a timer polls the cursor to slide the title bar over the content and hide it
 * again. updateLayout alone places the title bar and the central widget, and every change to
 * state, size or flags calls it. Edge resizing runs through an event filter on the QWindow: the
 * system resize when the platform accepts it, otherwise manual tracking.
 */
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxTheme.h>

#include "UxTitleBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>
#include <QWindow>

namespace {
// Width in pixels of the band at each edge that starts a resize.
constexpr int kResizeMargin = 6;
constexpr int kRevealPollMs = 60;
constexpr int kHidePolls = 8;   // about half a second outside the bar

// Lists the title bar and the central widget, in that order, for code that walks a window's layouts
// (such as a keyboard focus order). Placing them stays the window's own work (updateLayout), so this
// layout sets no geometry and no size constraint.
class UxFramelessLayout : public QLayout
{
public:
    // Installed on its owner by the QLayout constructor.
    explicit UxFramelessLayout(QWidget* owner)
        : QLayout(owner)
    {
        setContentsMargins(0, 0, 0, 0);
        setSizeConstraint(QLayout::SetNoConstraint);
    }
    // Deletes only the items; the wrapped widgets are untouched.
    ~UxFramelessLayout() override { qDeleteAll(m_items); }

    // Rebuilds the list each call; null widgets are skipped.
    void setWidgets(QWidget* titleBar, QWidget* central)
    {
        qDeleteAll(m_items);
        m_items.clear();
        for (QWidget* w : {titleBar, central}) {
            if (w)
                m_items.append(new QWidgetItem(w));
        }
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return m_items.size(); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    // An empty hint and a zero minimum keep this layout from sizing the window.
    QSize sizeHint() const override { return QSize(); }
    QSize minimumSize() const override { return QSize(0, 0); }
    // Only records the rectangle; updateLayout places the children.
    void setGeometry(const QRect& rect) override { QLayout::setGeometry(rect); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

private:
    QList<QLayoutItem*> m_items;
};
} // namespace

UxFramelessWidget::UxFramelessWidget(QWidget* parent, int titleBarButtons)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The title bar exists before the layout and updateLayout use it.
    m_titleBar = new UxTitleBar(this, titleBarButtons);
    m_revealTimer = new QTimer(this);
    m_revealTimer->setInterval(kRevealPollMs);
    connect(m_revealTimer, &QTimer::timeout, this, &UxFramelessWidget::pollReveal);
    // A theme change repaints the background, split line and border.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    resize(640, 480);
    // The layout installs itself on this window; the cast only reaches setWidgets.
    static_cast<UxFramelessLayout*>(new UxFramelessLayout(this))->setWidgets(m_titleBar, nullptr);
    updateLayout();
}

UxFramelessWidget::~UxFramelessWidget() = default;

void UxFramelessWidget::setCentralWidget(QWidget* widget)
{
    if (m_central == widget)
        return;
    // The window takes the new widget as a child and deletes the old one later.
    if (m_central)
        m_central->deleteLater();
    m_central = widget;
    if (widget) {
        widget->setParent(this);
        widget->show();
        // The bar stays above the content, which matters when it overlays in full screen.
        m_titleBar->raise();
    }
    // Relies on layout() still being the layout installed by the constructor.
    static_cast<UxFramelessLayout*>(layout())->setWidgets(m_titleBar, widget);
    updateLayout();
}

QWidget* UxFramelessWidget::getCentralWidget() const
{
    return m_central;
}

void UxFramelessWidget::setTitleBarVisible(bool visible)
{
    m_titleBarVisible = visible;
    updateLayout();
}

bool UxFramelessWidget::getTitleBarVisible() const
{
    return m_titleBarVisible;
}

void UxFramelessWidget::setSplitLineVisible(bool visible)
{
    if (m_splitLineVisible == visible)
        return;
    m_splitLineVisible = visible;
    updateLayout();
    update();
}

bool UxFramelessWidget::getSplitLineVisible() const
{
    return m_splitLineVisible;
}

void UxFramelessWidget::setTitleBarBackgroundMode(int mode)
{
    m_titleBar->setBackgroundMode(mode);
}

int UxFramelessWidget::getTitleBarBackgroundMode() const
{
    return m_titleBar->backgroundMode();
}

void UxFramelessWidget::setIconVisibility(bool visible)
{
    m_titleBar->setIconVisible(visible);
}

bool UxFramelessWidget::getIconVisibility() const
{
    return m_titleBar->iconVisible();
}

void UxFramelessWidget::setSlotWidget(int slot, QWidget* widget, int spacing)
{
    m_titleBar->setSlotWidget(slot, widget, spacing);
}

void UxFramelessWidget::setFarLeftTitleBarWidget(QWidget* widget, int spacing)
{
    setSlotWidget(UxTitleBar::FarLeft, widget, spacing);
}

void UxFramelessWidget::setLeftTitleBarWidget(QWidget* widget, int spacing)
{
    setSlotWidget(UxTitleBar::Left, widget, spacing);
}

void UxFramelessWidget::setCenterTitleBarWidget(QWidget* widget, int spacing)
{
    setSlotWidget(UxTitleBar::Center, widget, spacing);
}

void UxFramelessWidget::setRightTitleBarWidget(QWidget* widget, int spacing)
{
    setSlotWidget(UxTitleBar::Right, widget, spacing);
}

QWidget* UxFramelessWidget::getFarLeftTitleBarWidget() const
{
    return m_titleBar->slotWidget(UxTitleBar::FarLeft);
}

QWidget* UxFramelessWidget::getLeftTitleBarWidget() const
{
    return m_titleBar->slotWidget(UxTitleBar::Left);
}

QWidget* UxFramelessWidget::getCenterTitleBarWidget() const
{
    return m_titleBar->slotWidget(UxTitleBar::Center);
}

QWidget* UxFramelessWidget::getRightTitleBarWidget() const
{
    return m_titleBar->slotWidget(UxTitleBar::Right);
}

QAbstractButton* UxFramelessWidget::getTitleBarButton(int type) const
{
    return m_titleBar->button(type);
}

QWidget* UxFramelessWidget::getTitleBar() const
{
    return m_titleBar;
}

void UxFramelessWidget::setBorderMode(int mode)
{
    m_borderMode = mode;
    updateLayout();
    updateMask();
    update();
}

int UxFramelessWidget::getBorderMode() const
{
    return m_borderMode;
}

void UxFramelessWidget::setDragable(bool dragable)
{
    m_dragable = dragable;
}

bool UxFramelessWidget::getDragable() const
{
    return m_dragable;
}

void UxFramelessWidget::setResizable(bool resizable)
{
    m_resizable = resizable;
    // The title bar re-reads the window state after the resizable flag changes.
    m_titleBar->updateWindowState();
}

bool UxFramelessWidget::getResizable() const
{
    return m_resizable;
}

void UxFramelessWidget::setTransitionAnimationEnabled(bool enabled)
{
    m_transition = enabled;
}

bool UxFramelessWidget::getTransitionAnimationEnabled() const
{
    return m_transition;
}

bool UxFramelessWidget::isShowAnimationRunning() const
{
    return m_showAnimation && m_showAnimation->state() == QAbstractAnimation::Running;
}

void UxFramelessWidget::setBackgroundEffect(int effect)
{
    m_backgroundEffect = effect;
    update();
}

int UxFramelessWidget::getBackgroundEffect() const
{
    return m_backgroundEffect;
}

void UxFramelessWidget::exitFullScreen()
{
    if (!isFullScreen())
        return;
    // Returns to maximized if the window was maximized before entering full screen.
    if (m_stateBeforeFullScreen & Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
}

void UxFramelessWidget::setAutoRevealTitleBar(bool enabled, int revealZone)
{
    m_autoReveal = enabled;
    // The reveal zone is at least one pixel tall.
    m_revealZone = qMax(1, revealZone);
    // Turning the feature off hides a bar that is showing.
    if (!enabled)
        setTitleBarRevealed(false);
    updateLayout();
}

bool UxFramelessWidget::getAutoRevealTitleBar() const
{
    return m_autoReveal;
}

// The revealed bar's height in full screen, 0 otherwise; changes are signalled.
int UxFramelessWidget::titleBarOverlayInset() const
{
    return m_overlayInset;
}

void UxFramelessWidget::moveCenter()
{
    QRect area;
    QWidget* p = parentWidget();
    // Centres on the parent's visible window, otherwise on the free area of the screen under the
    // cursor, then of the primary screen.
    if (p && p->window() && p->window()->isVisible()) {
        area = p->window()->frameGeometry();
    } else {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            area = screen->availableGeometry();
    }
    if (!area.isValid())
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    // Kept on the free area of the screen it is centred on, its top-left corner first where it is larger.
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::screenAt(area.center());
    if (screen) {
        const QRect free = screen->availableGeometry();
        // Taking the min first and the max second aligns an oversized window to the free area's
        // top-left. Free 0..1919 with width 2000 gives min(left, −80), then max(0, …) = 0.
        frame.moveLeft(qMax(free.left(), qMin(frame.left(), free.right() + 1 - frame.width())));
        frame.moveTop(qMax(free.top(), qMin(frame.top(), free.bottom() + 1 - frame.height())));
    }
    move(frame.topLeft());
}

void UxFramelessWidget::paintBackground(QPainter* painter, const QRect& rect)
{
    UxTheme* theme = UxTheme::getInstance();
    UxTheme::UxSystemColor role = UxTheme::WindowBackGroundColor;
    // Unknown effects use the window background.
    if (m_backgroundEffect == Translucent)
        role = UxTheme::FlyoutBackGroundColor;
    else if (m_backgroundEffect == Layer)
        role = UxTheme::LayerBackGroundColor;
    painter->fillRect(rect, theme->getCurrentModeSystemColor(role));
}

int UxFramelessWidget::frameMargin() const
{
    return borderDrawn() ? 1 : 0;
}

bool UxFramelessWidget::borderDrawn() const
{
    // No border while maximized or full screen, and then the frame margin is 0 as well.
    return m_borderMode != 0 && !isMaximized() && !isFullScreen();
}

void UxFramelessWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBackground(&p, rect());
    UxTheme* theme = UxTheme::getInstance();
    const bool overlay = isFullScreen();
    if (m_titleBarVisible && m_splitLineVisible && !overlay) {
        // The split line sits on the row just under the title bar and is never drawn in full
        // screen.
        const qreal y = m_titleBar->geometry().bottom() + 1;
        UxFluentDraw::drawPhysicalLine(&p, QPointF(0, y), QPointF(width(), y),
                                       theme->getCurrentModeSystemColor(UxTheme::DividerStrokeColor), 1.0, this);
    }
    if (borderDrawn()) {
        // Antialiasing only for the rounded border; the square border stays on pixel edges.
        p.setRenderHint(QPainter::Antialiasing, m_borderMode == 3);
        QPen pen(theme->getCurrentModeSystemColor(UxTheme::ControlStrokeSecondaryColor));
        pen.setWidthF(1.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts a 1-pixel pen exactly on the outermost pixels.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_borderMode == 3)
            p.drawRoundedRect(r, 8, 8);
        else
            p.drawRect(r);
    }
}

void UxFramelessWidget::updateLayout()
{
    const int m = frameMargin();
    const QRect r = rect().adjusted(m, m, -m, -m);
    const int h = UxTitleBar::Height;
    QRect content = r;
    const bool fullScreen = isFullScreen();
    bool overlay = false;
    // Three cases. A hidden bar, or full screen without auto-reveal, gives the content the whole
    // rectangle. Full screen with auto-reveal lays the bar over the content, shown only while
    // revealed. Otherwise the content starts below the bar plus one pixel when there is a split
    // line.
    if (!m_titleBarVisible || (fullScreen && !m_autoReveal)) {
        m_titleBar->hide();
    } else if (fullScreen) {
        overlay = true;
        m_titleBar->setGeometry(r.x(), r.y(), r.width(), h);
        m_titleBar->setVisible(m_revealed);
        m_titleBar->raise();
    } else {
        m_titleBar->setGeometry(r.x(), r.y(), r.width(), h);
        m_titleBar->show();
        content.setTop(r.y() + h + (m_splitLineVisible ? 1 : 0));
    }
    m_titleBar->setOverlay(overlay);
    if (m_central)
        m_central->setGeometry(content);
    // Raised again after the central widget moves, so the overlay stays on top.
    if (overlay)
        m_titleBar->raise();
    // The poll timer runs only in full screen with auto-reveal and a visible bar; in any other
    // state it stops and the bar counts as hidden.
    if (fullScreen && m_autoReveal && m_titleBarVisible) {
        if (!m_revealTimer->isActive())
            m_revealTimer->start();
    } else {
        m_revealTimer->stop();
        m_revealed = false;
    }
    updateOverlayInset();
}

void UxFramelessWidget::updateMask()
{
    // Masked only in rounded mode, in the normal state, and when larger than 16 pixels. The mask
    // is the integer polygon of the rounded path.
    if (m_borderMode == 3 && !isMaximized() && !isFullScreen() && width() > 16 && height() > 16) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
}

void UxFramelessWidget::setTitleBarRevealed(bool revealed)
{
    if (m_revealed == revealed)
        return;
    m_revealed = revealed;
    // Each reveal or hide restarts the hide countdown.
    m_hideCountdown = kHidePolls;
    updateLayout();
}

void UxFramelessWidget::pollReveal()
{
    if (!isFullScreen() || !m_autoReveal || !isVisible())
        return;
    const QPoint pos = mapFromGlobal(QCursor::pos());
    const bool inWindow = rect().contains(pos);
    // While hidden, the bar is revealed once the cursor is inside the window within the top
    // revealZone pixels.
    if (!m_revealed) {
        if (inWindow && pos.y() < m_revealZone)
            setTitleBarRevealed(true);
        return;
    }
    // While revealed, the cursor over the bar or up to 8 pixels below it, or any open popup,
    // restarts the countdown. Otherwise each 60 ms poll counts down, and the bar hides after 8
    // polls, about 480 ms.
    const bool overBar = m_titleBar->geometry().adjusted(0, 0, 0, 8).contains(pos);
    if (overBar || QApplication::activePopupWidget()) {
        m_hideCountdown = kHidePolls;
        return;
    }
    if (--m_hideCountdown <= 0)
        setTitleBarRevealed(false);
}

void UxFramelessWidget::updateOverlayInset()
{
    const int inset = (isFullScreen() && m_autoReveal && m_titleBarVisible && m_revealed) ? UxTitleBar::Height : 0;
    // Emits only on change.
    if (inset == m_overlayInset)
        return;
    m_overlayInset = inset;
    emit titleBarOverlayInsetChanged(inset);
}

void UxFramelessWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLayout();
    // The mask is rebuilt for the new size.
    updateMask();
}

void UxFramelessWidget::installWindowFilter()
{
    // Installed once. The QWindow may not exist before the first show, which is why showEvent
    // calls this.
    if (m_windowFilterInstalled || !isWindow())
        return;
    if (QWindow* handle = windowHandle()) {
        handle->installEventFilter(this);
        m_windowFilterInstalled = true;
    }
}

void UxFramelessWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installWindowFilter();
    updateLayout();
    // Fades in from opacity 0 to 1 over 180 ms. The animation is created once and reused, and it
    // isn't restarted while running.
    if (m_transition && isWindow() && !isShowAnimationRunning()) {
        if (!m_showAnimation) {
            m_showAnimation = new QVariantAnimation(this);
            m_showAnimation->setDuration(180);
            m_showAnimation->setStartValue(0.0);
            m_showAnimation->setEndValue(1.0);
            m_showAnimation->setEasingCurve(QEasingCurve::OutCubic);
            connect(m_showAnimation, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& v) { setWindowOpacity(v.toReal()); });
        }
        setWindowOpacity(0.0);
        m_showAnimation->start();
    }
}

void UxFramelessWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        auto* e = static_cast<QWindowStateChangeEvent*>(event);
        // The state is recorded only on the change into full screen, for exitFullScreen.
        if (isFullScreen() && !(e->oldState() & Qt::WindowFullScreen))
            m_stateBeforeFullScreen = e->oldState();
        // Leaving full screen clears the reveal so the bar starts hidden next time.
        if (!isFullScreen())
            m_revealed = false;
        m_titleBar->updateWindowState();
        updateLayout();
        updateMask();
        update();
    }
}

void UxFramelessWidget::closeEvent(QCloseEvent* event)
{
    event->accept();
}

bool UxFramelessWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Resizing handles only events of its own QWindow, and only while resizable in the normal
    // state.
    if (watched != windowHandle() || !m_resizable || isMaximized() || isFullScreen())
        return QWidget::eventFilter(watched, event);
    auto edgesAt = [this](const QPoint& pos) {
        // A corner sets two edges, so the cursor and the resize go diagonal.
        Qt::Edges edges;
        if (pos.x() < kResizeMargin)
            edges |= Qt::LeftEdge;
        if (pos.x() >= width() - kResizeMargin)
            edges |= Qt::RightEdge;
        if (pos.y() < kResizeMargin)
            edges |= Qt::TopEdge;
        if (pos.y() >= height() - kResizeMargin)
            edges |= Qt::BottomEdge;
        return edges;
    };
    auto cursorFor = [](Qt::Edges e) {
        if (e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge))
            return Qt::SizeFDiagCursor;
        if (e == (Qt::RightEdge | Qt::TopEdge) || e == (Qt::LeftEdge | Qt::BottomEdge))
            return Qt::SizeBDiagCursor;
        if (e & (Qt::LeftEdge | Qt::RightEdge))
            return Qt::SizeHorCursor;
        return Qt::SizeVerCursor;
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (m_manualResize && (me->buttons() & Qt::LeftButton)) {
            // The new geometry is the geometry at the press plus the total mouse travel since
            // then. Left and top stop at the opposite edge minus the minimum size; right and
            // bottom are not limited here.
            const QPoint d = me->globalPos() - m_pressGlobal;
            QRect g = m_pressGeometry;
            if (m_pressEdges & Qt::LeftEdge)
                g.setLeft(qMin(g.left() + d.x(), g.right() - minimumWidth()));
            if (m_pressEdges & Qt::RightEdge)
                g.setRight(g.right() + d.x());
            if (m_pressEdges & Qt::TopEdge)
                g.setTop(qMin(g.top() + d.y(), g.bottom() - minimumHeight()));
            if (m_pressEdges & Qt::BottomEdge)
                g.setBottom(g.bottom() + d.y());
            setGeometry(g);
            return true;
        }
        // A hover with no button shows the edge cursor. The cursor is unset only if this filter
        // set it, so any other cursor stays.
        if (me->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(me->pos());
            if (edges)
                windowHandle()->setCursor(cursorFor(edges));
            else if (m_edgeCursor)
                windowHandle()->unsetCursor();
            m_edgeCursor = bool(edges);
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = edgesAt(me->pos());
        if (me->button() == Qt::LeftButton && edges) {
            // The platform's own resize is tried first; if it declines, manual tracking starts.
            // The press is consumed either way.
            if (!windowHandle()->startSystemResize(edges)) {
                m_manualResize = true;
                m_pressGlobal = me->globalPos();
                m_pressGeometry = geometry();
                m_pressEdges = edges;
            }
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_manualResize) {
            m_manualResize = false;
            // The release that ends a manual resize is consumed.
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

#include "UxWidgets/moc_UxFramelessWidget.cpp"
