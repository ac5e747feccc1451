/*
 * Builds the caption strip of a frameless window: a row of four optional slot holders, the window
 * icon, the title label and the window buttons, each button a TitleBarButton that paints its own
 * glyph. The bar acts on the window it was given. Button clicks and double clicks minimise,
 * maximise, restore, close or toggle full screen, and left presses start a system move or a manual
 * drag. An event filter on that window keeps the title, icon and tool tips current, but button
 * glyphs follow window state only when updateWindowState is called. Theme changes repaint the
 * buttons and recolour the title.
 */
#include "UxTitleBar.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace ux {

TitleBarButton::TitleBarButton(int type, QWidget* parent)
    : QAbstractButton(parent)
    , m_type(type)
{
    // Tab focus only: a mouse click does not focus the button, so clicking never gives it the
    // keyboard-focus look.
    setFocusPolicy(Qt::TabFocus);
    // Width is fixed at the sizeHint width of 46, while the height stretches with the bar.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Theme colours are read at paint time, so a repaint is all a theme change needs.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void TitleBarButton::setAlternate(bool alternate)
{
    if (m_alternate == alternate)
        return;
    m_alternate = alternate;
    update();
}

QSize TitleBarButton::sizeHint() const
{
    return QSize(46, UxTitleBar::Height);
}

void TitleBarButton::enterEvent(QEvent* event)
{
    // paintEvent checks this flag together with underMouse(), and both must hold for the hover
    // fill.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TitleBarButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TitleBarButton::focusInEvent(QFocusEvent* event)
{
    // Any other reason, such as a click or window activation, clears the flag.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void TitleBarButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

void TitleBarButton::paintEvent(QPaintEvent*)
{
    UxTheme* theme = UxTheme::getInstance();
    QPainter p(this);
    // The close button has its own hover colour and foreground, while the others share one hover
    // colour and one press colour.
    const bool close = m_type == UxFramelessWidget::CloseButton;
    QColor fg = theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    if (!isEnabled())
        fg = theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    // The button is filled when hovered, pressed or focused from the keyboard; a disabled button
    // is never filled and uses the disabled text colour.
    if (isEnabled() && ((m_hover && underMouse()) || isDown() || (m_keyboardFocus && hasFocus()))) {
        if (close) {
            QColor bg = theme->getCurrentModeSystemColor(UxTheme::TitleBarCloseHoverColor);
            // Pressing darkens the close hover colour, since darker(112) divides its value by
            // 1.12.
            if (isDown())
                bg = bg.darker(112);
            p.fillRect(rect(), bg);
            fg = theme->getCurrentModeSystemColor(UxTheme::TitleBarCloseForegroundColor);
        } else {
            p.fillRect(rect(), theme->getCurrentModeSystemColor(isDown() ? UxTheme::TitleBarButtonPressColor
                                                                         : UxTheme::TitleBarButtonHoverColor));
        }
    }
    const qreal dpr = devicePixelRatioF();
    const qreal s = 10.0;   // glyph box
    const QPointF c = QRectF(rect()).center();
    // Moves a coordinate onto a device-pixel centre so the one-pixel cosmetic pen covers a single
    // pixel row. At dpr 1, 17.3 gives 17.5. At dpr 2, 17.3 gives (35 + 0.5) / 2 = 17.75.
    auto snap = [dpr](qreal v) { return (qRound(v * dpr) + 0.5) / dpr; };
    // A 10 by 10 glyph box centred on the button, with only its top-left corner snapped.
    const QRectF box(snap(c.x() - s / 2), snap(c.y() - s / 2), s, s);
    QPen pen(fg, 1.0);
    // Cosmetic, so the line stays one device pixel wide at any scale.
    pen.setCosmetic(true);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (m_type) {
    case UxFramelessWidget::MinimizeButton:
        p.drawLine(QPointF(box.left(), snap(c.y())), QPointF(box.right(), snap(c.y())));
        break;
    case UxFramelessWidget::MaximizeButton:
        if (m_alternate) {
            // Restore glyph: the front square is the box less 2 at the top and right. The polyline
            // draws the back square's top and right edges, shifted 2 up and right, and stops where
            // the front square covers them.
            const QRectF front = box.adjusted(0, 2, -2, 0);
            p.drawRect(front);
            p.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(box.left() + 2, box.top() + 2), QPointF(box.left() + 2, box.top()),
                                     QPointF(box.right(), box.top()), QPointF(box.right(), box.bottom() - 2),
                                     QPointF(box.right() - 2, box.bottom() - 2)}));
        } else {
            p.drawRect(box);
        }
        break;
    case UxFramelessWidget::CloseButton:
        // Only the diagonal cross is antialiased; the other glyphs are axis-aligned and
        // pixel-snapped.
        p.setRenderHint(QPainter::Antialiasing);
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    case UxFramelessWidget::FullScreenButton: {
        // Each corner is an L with arms k long. Take the top-left corner at (0, 0): normally the L
        // is (0, 3.5)-(0, 0)-(3.5, 0) with its bend on the corner. When alternate, the bend moves
        // in to (3.5, 3.5) and the arms reach back out: (3.5, 0)-(3.5, 3.5)-(0, 3.5).
        const qreal k = 3.5;
        const qreal d = m_alternate ? k : 0.0;   // leave full screen: corners point inwards
        auto corner = [&](QPointF tip, qreal dx, qreal dy) {
            const QPointF o = tip + QPointF(dx * d, dy * d);
            p.drawPolyline(QPolygonF(QVector<QPointF>{o + QPointF(0, dy * (m_alternate ? -k : k)), o,
                                     o + QPointF(dx * (m_alternate ? -k : k), 0)}));
        };
        corner(box.topLeft(), 1, 1);
        corner(box.topRight(), -1, 1);
        corner(box.bottomLeft(), 1, -1);
        corner(box.bottomRight(), -1, -1);
        break;
    }
    default:
        break;
    }
}

} // namespace ux

namespace {

// Maps a button type to its fixed index in m_buttons, matching the left-to-right layout order.
// Unknown types give -1, which button() turns into null.
int buttonIndex(int type)
{
    switch (type) {
    case UxFramelessWidget::FullScreenButton: return 0;
    case UxFramelessWidget::MinimizeButton: return 1;
    case UxFramelessWidget::MaximizeButton: return 2;
    case UxFramelessWidget::CloseButton: return 3;
    default: return -1;
    }
}

// Paints the top-level window's icon into a fixed 20 by 20 box. It ignores the mouse, so presses
// on it reach the title bar and can drag the window.
class IconWidget : public QWidget
{
public:
    explicit IconWidget(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(20, 20);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The icon is read at paint time, so on WindowIconChange the filter only needs to call
        // update().
        window()->windowIcon().paint(&p, rect());
    }
};

} // namespace

UxTitleBar::UxTitleBar(UxFramelessWidget* window, int buttons)
    : QWidget(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("UxTitleBar"));
    setFixedHeight(Height);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // Each slot gets a hidden holder with its own zero-margin row. setSlotWidget fills and shows
    // the holder, so an empty slot takes no room.
    auto makeHolder = [this](int slot) {
        auto* holder = new QWidget(this);
        holder->setObjectName(QStringLiteral("UxTitleBarSlot%1").arg(slot));
        auto* l = new QHBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        holder->hide();
        m_holders[slot] = holder;
        return holder;
    };

    // Left to right: FarLeft slot, 12 px gap, icon, title, Left slot, stretch, Center slot,
    // stretch, Right slot, then the window buttons. The two equal stretches keep the Center slot
    // midway between the Left and Right holders.
    m_layout->addWidget(makeHolder(FarLeft));
    m_layout->addSpacing(12);
    m_iconWidget = new IconWidget(this);
    m_iconWidget->hide();
    m_layout->addWidget(m_iconWidget);
    m_layout->addSpacing(0);
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("UxTitleBarTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(UxTypography::getFont(1));
    // Ignores the mouse like the icon, so pressing on the title drags the window.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel->setContentsMargins(4, 0, 8, 0);
    m_layout->addWidget(m_titleLabel);
    m_layout->addWidget(makeHolder(Left));
    m_layout->addStretch(1);
    m_layout->addWidget(makeHolder(Center));
    m_layout->addStretch(1);
    m_layout->addWidget(makeHolder(Right));

    // Buttons are added in this fixed order, whatever order the flags come in. Each type is tested
    // as a bit in buttons, so 0 gives a bar with no window buttons.
    for (int type : {int(UxFramelessWidget::FullScreenButton), int(UxFramelessWidget::MinimizeButton),
                     int(UxFramelessWidget::MaximizeButton), int(UxFramelessWidget::CloseButton)}) {
        if (!(buttons & type))
            continue;
        auto* b = new ux::TitleBarButton(type, this);
        b->setObjectName(QStringLiteral("UxTitleBarButton%1").arg(type));
        m_buttons[buttonIndex(type)] = b;
        m_layout->addWidget(b);
        // The type is captured by value, so each button's lambda runs only its own action.
        connect(b, &QAbstractButton::clicked, this, [this, type] {
            switch (type) {
            case UxFramelessWidget::MinimizeButton: m_window->showMinimized(); break;
            case UxFramelessWidget::MaximizeButton:
                if (m_window->isMaximized())
                    m_window->showNormal();
                else
                    m_window->showMaximized();
                break;
            case UxFramelessWidget::CloseButton: m_window->close(); break;
            case UxFramelessWidget::FullScreenButton:
                if (m_window->isFullScreen())
                    m_window->exitFullScreen();
                else
                    m_window->showFullScreen();
                break;
            default: break;
            }
        });
    }
    // Watches the window for title, icon and language changes; see eventFilter.
    m_window->installEventFilter(this);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        updateTitle();
        update();
    });
    // Fills the title and tool tips once at the start, because the filter only reacts to later
    // changes.
    updateTitle();
    retranslate();
}

QSize UxTitleBar::sizeHint() const
{
    // Width comes from the layout; height is always Height (48), matching setFixedHeight.
    return QSize(QWidget::sizeHint().width(), Height);
}

void UxTitleBar::setSlotWidget(int slot, QWidget* widget, int spacing)
{
    // Slot numbers outside FarLeft..Right are ignored.
    if (slot < 0 || slot > 3)
        return;
    QWidget* holder = m_holders[slot];
    auto* layout = static_cast<QHBoxLayout*>(holder->layout());
    QWidget* old = m_slots[slot];
    // A replaced widget is not deleted. It is hidden and reparented to the window, so it stays
    // alive there.
    if (old && old != widget) {
        layout->removeWidget(old);
        old->hide();
        old->setParent(m_window);
    }
    // Removes every item, spacing included; deleting a layout item leaves its widget alive. If the
    // same widget is passed again, it is re-added below with the new spacing.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;   // the slot widget's item and its spacing
    // A QPointer, so if the slot widget is deleted elsewhere, slotWidget returns null.
    m_slots[slot] = widget;
    if (widget) {
        layout->addWidget(widget);
        // The spacing goes after the widget, on its right.
        if (spacing > 0)
            layout->addSpacing(spacing);
        holder->show();
    } else {
        holder->hide();
    }
}

QWidget* UxTitleBar::slotWidget(int slot) const
{
    return (slot >= 0 && slot <= 3) ? m_slots[slot].data() : nullptr;
}

QAbstractButton* UxTitleBar::button(int type) const
{
    // Null for an unknown type or for a button not requested in the constructor.
    const int i = buttonIndex(type);
    return i >= 0 ? m_buttons[i] : nullptr;
}

void UxTitleBar::setIconVisible(bool visible)
{
    m_iconVisible = visible;
    m_iconWidget->setVisible(visible);
}

bool UxTitleBar::iconVisible() const
{
    return m_iconVisible;
}

void UxTitleBar::setBackgroundMode(int mode)
{
    m_backgroundMode = mode;
    update();
}

void UxTitleBar::setOverlay(bool overlay)
{
    m_overlay = overlay;
    update();
}

// eventFilter does not follow window state, so the owner must call this after maximise, restore or
// full-screen changes to keep glyphs, enablement and tool tips correct.
void UxTitleBar::updateWindowState()
{
    if (auto* b = m_buttons[buttonIndex(UxFramelessWidget::MaximizeButton)]) {
        b->setAlternate(m_window->isMaximized());
        // A window that cannot be resized gets a disabled maximise button, which paints in the
        // disabled colour with no highlight.
        b->setEnabled(m_window->getResizable());
    }
    if (auto* b = m_buttons[buttonIndex(UxFramelessWidget::FullScreenButton)])
        b->setAlternate(m_window->isFullScreen());
    // The maximise and full-screen tool tips depend on the state just applied.
    retranslate();
}

void UxTitleBar::retranslate()
{
    if (auto* b = button(UxFramelessWidget::MinimizeButton))
        b->setToolTip(tr("Minimize"));
    if (auto* b = button(UxFramelessWidget::MaximizeButton))
        b->setToolTip(m_window->isMaximized() ? tr("Restore") : tr("Maximize"));
    if (auto* b = button(UxFramelessWidget::CloseButton))
        b->setToolTip(tr("Close"));
    if (auto* b = button(UxFramelessWidget::FullScreenButton))
        b->setToolTip(m_window->isFullScreen() ? tr("Exit Full Screen") : tr("Full Screen"));
    // Accessible names copy the tool tips, so this loop must run after the setToolTip calls above.
    for (auto* b : m_buttons) {
        if (b)
            b->setAccessibleName(b->toolTip());
    }
}

void UxTitleBar::updateTitle()
{
    m_titleLabel->setText(m_window->windowTitle());
    QPalette pal = m_titleLabel->palette();
    // The colour is set on the palette on every call, which is why theme changes run this again.
    pal.setColor(QPalette::WindowText, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    m_titleLabel->setPalette(pal);
    // An empty title hides the label, which also removes its 4 and 8 px margins from the row.
    m_titleLabel->setVisible(!m_window->windowTitle().isEmpty());
}

bool UxTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    // The event type before the window: its deletion sends it other events (a child removed, Hide, Destroy)
    // once it is no longer a UxFramelessWidget, when m_window must not even be converted to compare.
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (watched == m_window)
            updateTitle();
        break;
    case QEvent::WindowIconChange:
        if (watched == m_window)
            m_iconWidget->update();
        break;
    case QEvent::LanguageChange:
        if (watched == m_window)
            retranslate();
        break;
    default: break;
    }
    // Never consumes the event, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}

void UxTitleBar::paintEvent(QPaintEvent*)
{
    // Background mode 0 without overlay paints nothing, so whatever lies behind the bar shows
    // through.
    if (m_backgroundMode == 0 && !m_overlay)
        return;
    QPainter p(this);
    UxTheme* theme = UxTheme::getInstance();
    // Overlay uses the title bar colour plus a divider on the bottom pixel row. Without overlay,
    // any non-zero mode fills with the layer colour.
    p.fillRect(rect(), theme->getCurrentModeSystemColor(m_overlay ? UxTheme::TitleBarBackGroundColor
                                                                  : UxTheme::LayerBackGroundColor));
    if (m_overlay)
        UxFluentDraw::drawPhysicalLine(&p, QPointF(0, height() - 1), QPointF(width(), height() - 1),
                                       theme->getCurrentModeSystemColor(UxTheme::DividerStrokeColor), 1.0, this);
}

void UxTitleBar::mousePressEvent(QMouseEvent* event)
{
    // Only a left press on a draggable window that is not full screen can drag it; every other
    // press goes to QWidget.
    if (event->button() != Qt::LeftButton || !m_window->getDragable() || m_window->isFullScreen()) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow* handle = m_window->windowHandle();
    // A maximised window is never moved. Otherwise the platform move is tried first, and if it
    // returns false a manual drag starts.
    if (handle && !m_window->isMaximized() && handle->startSystemMove()) {
        event->accept();
        return;
    }
    if (!m_window->isMaximized()) {
        m_dragging = true;
        // The offset from the frame's top-left to the cursor. A press at (500, 300) with the frame
        // at (400, 280) gives (100, 20); a move to (600, 350) then places the window at (500,
        // 330).
        m_dragOffset = event->globalPos() - m_window->frameGeometry().topLeft();
    }
    // Accepted even when maximised, so the press does not reach the parent widget.
    event->accept();
}

void UxTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // Follows the cursor only while the left button is held; the system-move path never sets
    // m_dragging.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        m_window->move(event->globalPos() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void UxTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button release ends a manual drag.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void UxTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click toggles maximise only when a maximise button exists and the window is
    // resizable and not full screen.
    if (event->button() == Qt::LeftButton && m_window->getResizable() && button(UxFramelessWidget::MaximizeButton)
        && !m_window->isFullScreen()) {
        if (m_window->isMaximized())
            m_window->showNormal();
        else
            m_window->showMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

#include "moc_UxTitleBar.cpp"
