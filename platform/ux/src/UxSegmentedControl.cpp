/*
 * A row of mutually exclusive segments, each with text and an optional icon, drawn as one control
 * with an accent pill behind the current segment. segmentRect lays segments out left to right from
 * the font, padding and icon, and it is recomputed on every call. sizeHint, hit testing, painting
 * and tool tips all use it, so they always agree on geometry. Mouse and keyboard input go through
 * setCurrentIndex, which emits currentChanged only for a valid index that differs from the current
 * one. setButtons replaces everything and picks the initial segment without emitting.
 */
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {
constexpr int kPadding = 12;
constexpr int kHeight = 32;
constexpr int kIconSize = 16;
} // namespace

UxSegmentedControl::UxSegmentedControl(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFont(UxTypography::getFont(UxTextStyleBody));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void UxSegmentedControl::setButtons(const QList<UxSegmentedButtonItem>& items, const QVariant& current)
{
    m_items = items;
    // The current segment defaults to the first one, or -1 when the list is empty. A valid current
    // value overrides this for the first item whose userData equals it. For example, data
    // {"a","b","b"} with current "b" selects index 1. No signal is emitted here.
    m_current = m_items.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (current.isValid() && m_items[i].userData == current) {
            m_current = i;
            break;
        }
    }
    updateGeometry();
    update();
}

int UxSegmentedControl::count() const
{
    return m_items.size();
}

QVariant UxSegmentedControl::buttonData(int index) const
{
    // Out-of-range indices give an invalid QVariant rather than failing.
    return index >= 0 && index < m_items.size() ? m_items[index].userData : QVariant();
}

int UxSegmentedControl::currentIndex() const
{
    return m_current;
}

void UxSegmentedControl::setCurrentIndex(int index)
{
    // Also rejects the current index, so re-selecting a segment emits nothing. The arrow keys
    // therefore stop at either end: -1 or count() is rejected.
    if (index < 0 || index >= m_items.size() || index == m_current)
        return;
    m_current = index;
    update();
    emit currentChanged(index);
}

void UxSegmentedControl::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxSegmentedControl::getSubtle() const
{
    return m_subtle;
}

void UxSegmentedControl::setDisplayPolicy(int policy)
{
    // Any value other than 1 becomes 0. Policy 0 is the only one that shows icons (see showsIcon).
    m_displayPolicy = policy == 1 ? 1 : 0;
    updateGeometry();
    update();
}

int UxSegmentedControl::getDisplayPolicy() const
{
    return m_displayPolicy;
}

QString UxSegmentedControl::buttonText(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].text : QString();
}

// Returns the first match, so with duplicate data later items cannot be found this way.
int UxSegmentedControl::findButtonByData(const QVariant& data) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].userData == data)
            return i;
    }
    return -1;
}

bool UxSegmentedControl::setButtonToolTip(const QVariant& data, const QString& toolTip)
{
    const int index = findButtonByData(data);
    if (index < 0)
        return false;
    // Only stored here; event() reads it when a tool tip is requested, so no repaint is needed.
    m_items[index].toolTip = toolTip;
    return true;
}

QString UxSegmentedControl::buttonToolTip(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index].toolTip : QString();
}

// Does not check the index; every caller in this class passes an index from a loop over m_items.
bool UxSegmentedControl::showsIcon(int index) const
{
    return m_displayPolicy == 0 && !m_items[index].icon.isNull();
}

QSize UxSegmentedControl::sizeHint() const
{
    int width = 0;
    for (int i = 0; i < m_items.size(); ++i)
        width += segmentRect(i).width();
    // The control is at least kHeight wide, so an empty control is a 32x32 square.
    return QSize(qMax(width, kHeight), kHeight);
}

// Walks every segment before index, so layout is O(n) per call. Width is 24 padding plus text
// advance, plus 16 for an icon and a 4px gap if there is text. For example, text 40px wide with an
// icon gives 24+40+20 = 84. An index out of range yields an empty QRect.
QRect UxSegmentedControl::segmentRect(int index) const
{
    const QFontMetrics fm(font());
    int x = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const UxSegmentedButtonItem& item = m_items[i];
        int w = 2 * kPadding + fm.horizontalAdvance(item.text);
        if (showsIcon(i))
            w += kIconSize + (item.text.isEmpty() ? 0 : 4);
        if (i == index)
            return QRect(x, 0, w, kHeight);
        x += w;
    }
    return QRect();
}

int UxSegmentedControl::segmentAt(const QPoint& pos) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (segmentRect(i).contains(pos))
            return i;
    }
    return -1;
}

void UxSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    UxTheme* theme = UxTheme::getInstance();
    // Inset by half a pixel so the 1px frame stroke stays crisp and inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!m_subtle) {
        p.setPen(theme->getCurrentModeSystemColor(UxTheme::ControlStrokeRestColor));
        p.setBrush(theme->getCurrentModeSystemColor(UxTheme::ControlFillRestColor));
        p.drawRoundedRect(frame, 4, 4);
    }
    for (int i = 0; i < m_items.size(); ++i) {
        const QRect r = segmentRect(i);
        const bool current = i == m_current;
        if (current) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor));
            // The accent pill is inset 2px inside its segment, so it sits within the outer frame.
            p.drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 3, 3);
        }
        QRect content = r.adjusted(kPadding, 0, -kPadding, 0);
        if (showsIcon(i)) {
            const QRect iconRect(content.left(), (kHeight - kIconSize) / 2, kIconSize, kIconSize);
            m_items[i].icon.paint(&p, iconRect);
            // QRect::right() is left+15 for a 16px icon, so +5 starts the text 4px after the icon,
            // matching the gap reserved in segmentRect.
            content.setLeft(iconRect.right() + 5);
        }
        p.setPen(theme->getCurrentModeSystemColor(current ? UxTheme::TextBackGroundAccentRestColor
                                                          : UxTheme::TextNormalRestColor));
        p.drawText(content, Qt::AlignCenter, m_items[i].text);
    }
    if (hasFocus()) {
        p.setPen(QPen(theme->getCurrentModeSystemColor(UxTheme::FocusStrokeOuterColor), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 4, 4);
    }
}

void UxSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = segmentAt(event->pos());
        if (index >= 0)
            setCurrentIndex(index);
    }
    // Forwarded to QWidget after selection so the base press handling (such as focus) still runs.
    QWidget::mousePressEvent(event);
}

void UxSegmentedControl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setCurrentIndex(m_current - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrentIndex(m_current + 1);
        break;
    case Qt::Key_Home:
        setCurrentIndex(0);
        break;
    case Qt::Key_End:
        // With no items this asks for -1, which setCurrentIndex rejects.
        setCurrentIndex(m_items.size() - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Only the navigation keys reach this accept; other keys returned early after being passed to
    // QWidget.
    event->accept();
}

bool UxSegmentedControl::event(QEvent* event)
{
    // Each segment has its own tool tip. Passing the segment rectangle makes Qt hide the tip once
    // the pointer leaves that segment.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = segmentAt(help->pos());
        if (index >= 0 && !m_items[index].toolTip.isEmpty())
            QToolTip::showText(help->globalPos(), m_items[index].toolTip, this, segmentRect(index));
        else
            QToolTip::hideText();
        // Tool-tip events are always consumed, so QWidget's own tool tip is never shown for this
        // control.
        return true;
    }
    return QWidget::event(event);
}

#include "UxWidgets/moc_UxSegmentedControl.cpp"
