/*
 * Builds a small icon button that, in flyout mode, toggles a frameless panel beside it, and builds
 * the panel itself. The button creates its UxHintFlyout lazily in ensureFlyout, copying its stored
 * light-dismiss and close-button settings into it and forwarding the panel's visibilityChanged
 * signal as flyoutVisibleChanged. The panel holds either a caller's widget or a title/body panel
 * built by refreshFlyoutText. placeFlyout puts it on one side of the button and clamps it into a
 * boundary widget or the screen. The panel hides on Escape or on its close button.
 */
#include "UxHintFlyout.h"

#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

// With no Qt parent the flyout is its own top-level window; the owner is held only in a QPointer.
UxHintFlyout::UxHintFlyout(QWidget* owner) : QWidget(nullptr), m_owner(owner)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("UxHintFlyout"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(1, 1, 1, 1);
    m_layout->setSpacing(0);
    // SetFixedSize makes the window track its layout's size hint, so swapping content resizes the
    // panel.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 4, 0);
    row->addStretch(1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_close->setFixedSize(24, 24);
    // Closing only hides the window, so the panel and its content survive for the next show.
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
    row->addWidget(m_close);
    m_layout->addLayout(row);
    setLightDismiss(true);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void UxHintFlyout::setLightDismiss(bool enabled)
{
    m_lightDismiss = enabled;
    const bool visible = isVisible();
    // Changing window flags hides a visible widget, so visibility is read first and the window is
    // shown again. Popup closes on an outside click; Tool stays open until hidden.
    setWindowFlags((enabled ? Qt::Popup : Qt::Tool) | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    if (visible)
        show();
}

void UxHintFlyout::setCloseButtonVisible(bool visible)
{
    m_close->setVisible(visible);
}

void UxHintFlyout::setContentWidget(QWidget* widget)
{
    if (widget == m_content)
        return;
    // The previous content is destroyed, even one the caller passed in. Passing the current widget
    // again returns early above, and passing null leaves the panel empty.
    delete m_content;
    m_content = widget;
    if (widget) {
        widget->setParent(this);
        m_layout->addWidget(widget);
        widget->show();
    }
    adjustSize();
}

QWidget* UxHintFlyout::getContentWidget() const
{
    return m_content;
}

void UxHintFlyout::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::FlyoutStrokeColor), 1));
    p.setBrush(t->getCurrentModeSystemColor(UxTheme::FlyoutBackGroundColor));
    // The half-pixel inset keeps the 1 px stroke inside the widget's rectangle.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void UxHintFlyout::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Emitted on every show and hide, including a popup dismissed by an outside click.
    emit visibilityChanged(true);
}

void UxHintFlyout::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit visibilityChanged(false);
}

void UxHintFlyout::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

UxHintButton::UxHintButton(QWidget* parent) : UxPushButton(parent)
{
    setButtonStyle(IconOnlyStyle);
    setDensity(UxButtonDensitySmall);
    setIcon(UxIcon::getFluentIcon(0xE946, 12, 12, 12));
    setIconSize(QSize(12, 12));
    // A click does nothing in tool-tip mode; in flyout mode each click toggles the panel.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_displayMode == FlyoutMode)
            isFlyoutVisible() ? closeFlyout() : showFlyout();
    });
}

UxHintButton::~UxHintButton()
{
    // Neither window has a Qt parent, so both are deleted here.
    delete m_flyout;
    delete m_toolTipWindow;
}

void UxHintButton::setDisplayMode(int mode)
{
    // Any value other than FlyoutMode becomes ToolTipMode, and leaving flyout mode hides an open
    // panel.
    m_displayMode = mode == FlyoutMode ? FlyoutMode : ToolTipMode;
    if (m_displayMode != FlyoutMode)
        closeFlyout();
}

int UxHintButton::getDisplayMode() const
{
    return m_displayMode;
}

void UxHintButton::setFlyoutPlacement(int placement)
{
    m_placement = qBound(int(FlyoutTop), placement, int(FlyoutRight));
}

int UxHintButton::getFlyoutPlacement() const
{
    return m_placement;
}

void UxHintButton::setFlyoutCloseButtonVisible(bool visible)
{
    // Stored so that a flyout created later picks it up in ensureFlyout.
    m_closeButton = visible;
    if (m_flyout)
        m_flyout->setCloseButtonVisible(visible);
}

bool UxHintButton::getFlyoutCloseButtonVisible() const
{
    return m_closeButton;
}

void UxHintButton::setFlyoutLightDismiss(bool enabled)
{
    m_lightDismiss = enabled;
    if (m_flyout)
        m_flyout->setLightDismiss(enabled);
}

bool UxHintButton::getFlyoutLightDismiss() const
{
    return m_lightDismiss;
}

UxHintFlyout* UxHintButton::ensureFlyout()
{
    if (!m_flyout) {
        m_flyout = new UxHintFlyout(this);
        m_flyout->setLightDismiss(m_lightDismiss);
        m_flyout->setCloseButtonVisible(m_closeButton);
        connect(m_flyout, &UxHintFlyout::visibilityChanged, this, &UxHintButton::flyoutVisibleChanged);
    }
    return m_flyout;
}

void UxHintButton::setFlyoutContentWidget(QWidget* widget)
{
    // Replacing the content destroys any title/body panel, and refreshFlyoutText then rebuilds it
    // because the current content no longer matches m_textContent.
    ensureFlyout()->setContentWidget(widget);
    if (m_flyout->isVisible())
        placeFlyout();
}

void UxHintButton::setFlyoutTitle(const QString& title)
{
    m_flyoutTitle = title;
    refreshFlyoutText();
}

QString UxHintButton::getFlyoutTitle() const
{
    return m_flyoutTitle;
}

void UxHintButton::setFlyoutBody(const QString& body)
{
    m_flyoutBody = body;
    refreshFlyoutText();
}

QString UxHintButton::getFlyoutBody() const
{
    return m_flyoutBody;
}

void UxHintButton::refreshFlyoutText()
{
    UxHintFlyout* flyout = ensureFlyout();
    // The panel is built when none exists or when another widget has replaced it as content.
    if (!m_textContent || flyout->getContentWidget() != m_textContent) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(16, 12, 16, 16);
        layout->setSpacing(8);
        auto* title = new UxLabel(content);
        title->setObjectName(QStringLiteral("UxHintFlyoutTitle"));
        title->setTextStyle(3);
        auto* body = new UxLabel(content);
        body->setObjectName(QStringLiteral("UxHintFlyoutBody"));
        body->setWordWrap(true);
        // A fixed 320 px width makes long body text wrap downward instead of widening the flyout.
        body->setFixedWidth(320);
        layout->addWidget(title);
        layout->addWidget(body);
        flyout->setContentWidget(content);
        m_textContent = content;
    }
    // The labels are found by object name, so these names must match the ones set above.
    auto* title = m_textContent->findChild<UxLabel*>(QStringLiteral("UxHintFlyoutTitle"));
    auto* body = m_textContent->findChild<UxLabel*>(QStringLiteral("UxHintFlyoutBody"));
    title->setText(m_flyoutTitle);
    // An empty string hides its label, so no blank row or spacing remains.
    title->setVisible(!m_flyoutTitle.isEmpty());
    body->setText(m_flyoutBody);
    body->setVisible(!m_flyoutBody.isEmpty());
    m_textContent->adjustSize();
    // Only a visible flyout is resized and moved here; a hidden one is sized and placed by
    // showFlyout.
    if (flyout->isVisible()) {
        flyout->adjustSize();
        placeFlyout();
    }
}

QWidget* UxHintButton::getFlyoutContentWidget() const
{
    return m_flyout ? m_flyout->getContentWidget() : nullptr;
}

void UxHintButton::setFlyoutBoundaryWidget(QWidget* widget)
{
    m_boundary = widget;
}

QWidget* UxHintButton::getFlyoutBoundaryWidget() const
{
    return m_boundary;
}

void UxHintButton::showFlyout()
{
    // Nothing opens without content, and getFlyoutContentWidget is null until a flyout exists, so
    // content, a title or a body must be set first.
    if (m_displayMode != FlyoutMode || !getFlyoutContentWidget())
        return;
    UxHintFlyout* flyout = ensureFlyout();
    flyout->adjustSize();
    placeFlyout();
    flyout->show();
    flyout->raise();
    // Activation gives the panel keyboard focus, so Escape reaches its keyPressEvent.
    flyout->activateWindow();
}

void UxHintButton::closeFlyout()
{
    if (m_flyout && m_flyout->isVisible())
        m_flyout->hide();
}

bool UxHintButton::isFlyoutVisible() const
{
    return m_flyout && m_flyout->isVisible();
}

QWidget* UxHintButton::getFlyoutWindow() const
{
    return m_flyout;
}

void UxHintButton::placeFlyout()
{
    if (!m_flyout)
        return;
    const QSize size = m_flyout->sizeHint().expandedTo(m_flyout->minimumSizeHint());
    // The button's rectangle in global coordinates, the same space as the flyout's position.
    const QRect anchor(mapToGlobal(QPoint(0, 0)), this->size());
    const int gap = 4;
    QPoint topLeft;
    switch (m_placement) {
    // Example for the default case below: a 24x24 button at (100,200) gives center x 111 and
    // bottom 223; a 340x120 flyout lands at (-59,228) before clamping.
    case FlyoutTop: topLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - gap - size.height()); break;
    case FlyoutLeft: topLeft = QPoint(anchor.left() - gap - size.width(), anchor.center().y() - size.height() / 2); break;
    case FlyoutRight: topLeft = QPoint(anchor.right() + 1 + gap, anchor.center().y() - size.height() / 2); break;
    // FlyoutBottom and any other value place the panel centered below the button.
    default: topLeft = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1 + gap); break;
    }
    QRect bounds;
    // A boundary widget is used only while visible; otherwise the screen's available area applies,
    // and with neither no clamping happens.
    if (m_boundary && m_boundary->isVisible())
        bounds = QRect(m_boundary->mapToGlobal(QPoint(0, 0)), m_boundary->size());
    else if (QScreen* screen = this->screen())
        bounds = screen->availableGeometry();
    if (bounds.isValid()) {
        // qMax keeps the upper bound at or above the lower one, so a flyout wider than the bounds
        // pins to the left edge. Example: bounds 0..1919 and width 340 allow x from 0 to 1580,
        // turning -59 into 0.
        topLeft.setX(qBound(bounds.left(), topLeft.x(), qMax(bounds.left(), bounds.right() + 1 - size.width())));
        topLeft.setY(qBound(bounds.top(), topLeft.y(), qMax(bounds.top(), bounds.bottom() + 1 - size.height())));
    }
    m_flyout->resize(size);
    m_flyout->move(topLeft);
}

#include "UxWidgets/moc_UxHintButton.cpp"
