/*
 * Adds a tool-tip mode to UxHintButton in which a stored factory builds fresh content for every
 * tool tip, shown in a themed rounded window below the button. event() takes over tool-tip events
 * only when a factory is set and the mode is ToolTipMode, and hides the window on leave, hide or
 * mouse press. Each show closes the previous window first, so at most one exists.
 */
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxTheme.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The tool-tip window around a factory-made content widget, in the theme's tool-tip colours.
class HintToolTipWindow : public QWidget
{
public:
    // The layout reparents the content into the window, and WA_DeleteOnClose means close()
    // destroys both.
    explicit HintToolTipWindow(QWidget* content)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        // Showing without activation keeps keyboard focus on the button's window.
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 8, 10, 8);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const UxTheme* t = UxTheme::getInstance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(t->getCurrentModeSystemColor(UxTheme::ToolTipStrokeColor));
        p.setBrush(t->getCurrentModeSystemColor(UxTheme::ToolTipBackGroundColor));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};
} // namespace

void UxHintButton::setToolTipWidgetFactory(std::function<QWidget*()> factory)
{
    // The open window is closed before the factory changes, so content from the old factory
    // doesn't linger.
    hideToolTipWidget();
    m_toolTipFactory = std::move(factory);
}

bool UxHintButton::hasToolTipWidgetFactory() const
{
    return bool(m_toolTipFactory);
}

QWidget* UxHintButton::getToolTipWidgetWindow() const
{
    return m_toolTipWindow.data();
}

bool UxHintButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        if (m_toolTipFactory && m_displayMode == ToolTipMode) {
            showToolTipWidget();
            // Returning true consumes the event, so no plain-text tool tip appears as well.
            return true;
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        hideToolTipWidget();
        break;
    default:
        break;
    }
    return UxPushButton::event(event);
}

void UxHintButton::showToolTipWidget()
{
    hideToolTipWidget();
    // The factory runs on every show; a null result shows nothing.
    QWidget* content = m_toolTipFactory();
    if (!content)
        return;
    auto* window = new HintToolTipWindow(content);
    window->adjustSize();
    // Starts centered 4 px below the button.
    QPoint pos = mapToGlobal(QPoint(width() / 2 - window->width() / 2, height() + 4));
    if (const QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()))) {
        const QRect area = screen->availableGeometry();
        // If the window would pass the screen's bottom it flips to 4 px above the button; x is
        // then clamped with the same qMax guard as placeFlyout.
        if (pos.y() + window->height() > area.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - window->height() - 4);
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - window->width())));
    }
    window->move(pos);
    window->show();
    m_toolTipWindow = window;
}

void UxHintButton::hideToolTipWidget()
{
    // Closing deletes the window through WA_DeleteOnClose, and the pointer is cleared either way.
    if (m_toolTipWindow)
        m_toolTipWindow->close();
    m_toolTipWindow = nullptr;
}
