/*
 * Attaches a small notification badge to any widget as a child overlay: a plain dot when there is
 * no count, or a pill showing the number. The public functions find a target's badge by its object
 * name among direct children, and the setters create it on demand before adjusting count, corner,
 * colour, offset or visibility. The badge filters its target's resize and show events to stay
 * pinned to the chosen corner. It ignores the mouse, so clicks reach the target.
 */
#include "UxWidgets/UxInfoBadge.h"

#include "UxWidgets/UxTheme.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

constexpr int kDotSize = 8;
constexpr int kCountHeight = 16;
const char* const kBadgeName = "UxInfoBadge";

class UxInfoBadgeWidget : public QWidget
{
public:
    explicit UxInfoBadgeWidget(QWidget* target) : QWidget(target), m_target(target)
    {
        setObjectName(QString::fromLatin1(kBadgeName));
        // Clicks fall through to the target beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // Resizes and shows of the target reach eventFilter and trigger relayout.
        target->installEventFilter(this);
        m_wanted = true;
    }

    void configure(int count, int position)
    {
        m_count = qMax(0, count);
        // Position is clamped to 0..3, which relayout places as top-left, top-right, bottom-right
        // and bottom-left.
        m_position = qBound(0, position, 3);
        relayout();
    }
    void setThemeMode(bool on) { m_themeMode = on; update(); }
    void setOffset(const QPoint& offset) { m_offset = offset; relayout(); }
    // m_wanted records the requested visibility, which isInfoBadgeVisible reports even while the
    // target itself is hidden.
    void setWanted(bool visible)
    {
        m_wanted = visible;
        setVisible(visible);
        // Raised so that sibling widgets do not cover it.
        if (visible)
            raise();
    }
    bool wanted() const { return m_wanted; }

    void relayout()
    {
        if (!m_target)
            return;
        QSize size(kDotSize, kDotSize);
        if (m_count > 0) {
            const QString text = label();
            // Text width plus 8 px of padding, never narrower than the 16 px height, so a short
            // count draws as a circle.
            const int w = fontMetrics().horizontalAdvance(text) + 8;
            size = QSize(qMax(kCountHeight, w), kCountHeight);
        }
        const QRect area = m_target->rect();
        QPoint corner;
        switch (m_position) {
        case 0: corner = QPoint(0, 0); break;
        case 1: corner = QPoint(area.width() - size.width(), 0); break;
        case 2: corner = QPoint(area.width() - size.width(), area.height() - size.height()); break;
        default: corner = QPoint(0, area.height() - size.height()); break;
        }
        // A negative offset moves the badge inwards from its corner.
        const int dx = (m_position == 1 || m_position == 2) ? m_offset.x() : -m_offset.x();
        // Positive offsets move away from the corner on both axes. For example, top-right with
        // offset (-2,-2) sits 2 px in from the right edge and 2 px down from the top.
        const int dy = (m_position >= 2) ? m_offset.y() : -m_offset.y();
        setGeometry(QRect(corner + QPoint(dx, dy), size));
        if (m_wanted)
            raise();
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_target && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            relayout();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = m_themeMode
                                ? UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::InfoBadgeRedBackground)
                                : QColor(0xD1, 0x34, 0x38);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const QRectF r = QRectF(rect());
        // A radius of half the height gives round ends, and a full circle for the square dot.
        painter.drawRoundedRect(r, r.height() / 2.0, r.height() / 2.0);
        if (m_count > 0) {
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, label());
        }
    }

private:
    // Counts above 99 show as 99+.
    QString label() const { return m_count > 99 ? QStringLiteral("99+") : QString::number(m_count); }

    QPointer<QWidget> m_target;
    int m_count = 0;
    int m_position = 1;
    bool m_themeMode = false;
    bool m_wanted = false;
    QPoint m_offset;
};

UxInfoBadgeWidget* findBadge(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    // Any direct child with the badge object name is treated as the badge.
    return static_cast<UxInfoBadgeWidget*>(
        widget->findChild<QWidget*>(QString::fromLatin1(kBadgeName), Qt::FindDirectChildrenOnly));
}

UxInfoBadgeWidget* ensureBadge(QWidget* widget, bool visibleWhenNew)
{
    if (!widget)
        return nullptr;
    if (auto* badge = findBadge(widget))
        return badge;
    auto* badge = new UxInfoBadgeWidget(widget);
    // A new badge starts with no count at the top-right corner. Only setInfoBadge creates it
    // visible; the other setters create it hidden.
    badge->configure(0, UxInfoBadge::TopRight);
    badge->setWanted(visibleWhenNew);
    return badge;
}

} // namespace

void UxInfoBadge::setInfoBadge(QWidget* widget, int count, int position)
{
    if (auto* badge = ensureBadge(widget, true))
        badge->configure(count, position);
}

void UxInfoBadge::setBadgeThemeMode(QWidget* widget, bool themeMode)
{
    if (auto* badge = ensureBadge(widget, false))
        badge->setThemeMode(themeMode);
}

void UxInfoBadge::setBadgeOffset(QWidget* widget, const QPoint& offset)
{
    if (auto* badge = ensureBadge(widget, false))
        badge->setOffset(offset);
}

void UxInfoBadge::setInfoBadgeVisible(QWidget* widget, bool visible)
{
    if (auto* badge = ensureBadge(widget, false))
        badge->setWanted(visible);
}

bool UxInfoBadge::hasInfoBadge(const QWidget* widget)
{
    return findBadge(widget) != nullptr;
}

bool UxInfoBadge::isInfoBadgeVisible(const QWidget* widget)
{
    const auto* badge = findBadge(widget);
    return badge && badge->wanted();
}

QRect UxInfoBadge::getInfoBadgeGeometry(const QWidget* widget)
{
    const auto* badge = findBadge(widget);
    return badge ? badge->geometry() : QRect();
}
