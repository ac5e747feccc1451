/*
 * Paints item-view cells as preview cards and turns mouse input on them into card and action
 * signals. UxPreviewCardPainter::layout splits a card into media, text and action rectangles, and
 * paint draws from that layout. The delegate builds a style option per index from model roles,
 * lets subclasses adjust its rect, and hands it to the painter. hitTest reuses the same resolved
 * option and layout, so the drawn action buttons and their click areas line up. editorEvent keeps
 * the hovered and pressed index and action between events, and painting reads them back to
 * highlight the action under the pointer.
 */
#include <UxWidgets/UxPreviewCardDelegateBase.h>

#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Pixel sizes shared by layout and paint.
constexpr int Radius = 8;
constexpr int Padding = 12;
constexpr int TextAreaHeight = 84;
constexpr int CompactTextHeight = 64;
constexpr int ActionSize = 28;
constexpr int ActionSpacing = 4;
constexpr int TitleHeight = 22;
constexpr int LineHeight = 18;
constexpr int TagHeight = 20;

QColor sys(UxTheme::UxSystemColor id)
{
    return UxTheme::getInstance()->getCurrentModeSystemColor(id);
}

QColor sysId(int id)
{
    // Converts a stored int colour id, as carried by corner tags, to the theme's enum.
    return UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::UxSystemColor(id));
}

void drawElided(QPainter* p, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment align)
{
    // Nothing is drawn for empty text or a zero-width rect; otherwise the text is one line,
    // vertically centred, and cut with an ellipsis at the rect's width.
    if (text.isEmpty() || rect.width() <= 0)
        return;
    p->setFont(font);
    p->setPen(color);
    p->drawText(rect, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

// The pixmap scaled to cover `target` and cut in the centre.
void drawCover(QPainter* p, const QRect& target, const QPixmap& pixmap)
{
    // Works in device-independent pixels so high-DPI pixmaps cover the same area as others.
    const QSizeF source = pixmap.size() / pixmap.devicePixelRatio();
    if (source.isEmpty())
        return;
    // The larger ratio fills the target on both axes, and the surplus on the other axis is cut
    // equally from both sides. A 400x200 source in a 100x100 target gives scale 0.5, a shown area
    // of 200x200 and a source rect starting at x 100.
    const qreal scale = qMax(target.width() / source.width(), target.height() / source.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    // The source rect is scaled back to device pixels for the pixmap side of drawPixmap.
    const QRectF from(QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2) * pixmap.devicePixelRatio(),
                      shown * pixmap.devicePixelRatio());
    p->drawPixmap(QRectF(target), pixmap, from);
}

} // namespace

// ---- painter ---------------------------------------------------------------------------------------

UxPreviewCardLayout UxPreviewCardPainter::layout(const UxPreviewCardStyleOption& option)
{
    UxPreviewCardLayout l;
    l.cardRect = option.rect;
    // An empty rect yields a layout with only cardRect set.
    if (option.rect.isEmpty())
        return l;
    // Content sits one pixel inside the border.
    l.contentRect = option.rect.adjusted(1, 1, -1, -1);
    const QRect c = l.contentRect;
    // Mode 1 lays the text over the bottom of the media; other modes put up to 84 px of text below
    // the media.
    if (option.displayMode == 1) {
        l.mediaRect = c;
        l.textRect = QRect(c.left(), qMax(c.top(), c.bottom() - CompactTextHeight + 1), c.width(), qMin(c.height(), CompactTextHeight));
    } else {
        const int textHeight = qMin(c.height(), TextAreaHeight);
        // For the default 240x236 card the content is 238x234 at (1,1), the media takes rows 1 to
        // 150 and the text area starts at row 151.
        l.mediaRect = QRect(c.left(), c.top(), c.width(), c.height() - textHeight);
        l.textRect = QRect(c.left(), l.mediaRect.bottom() + 1, c.width(), textHeight);
    }
    const QRect t = l.textRect;
    const int titleTop = t.top() + (option.displayMode == 1 ? 6 : 10);
    int right = t.right() - 8;
    if (option.actionsEnabled) {
        // Actions are placed right to left from 8 px inside the text area and prepended, so rect i
        // belongs to actions[i], and right ends left of the last one. Two actions on the default
        // card span x 171 to 198 and 203 to 230, leaving the title 149 px wide.
        for (int i = option.actions.size() - 1; i >= 0; --i) {
            l.actionRects.prepend(QRect(right - ActionSize + 1, titleTop + (TitleHeight - ActionSize) / 2, ActionSize, ActionSize));
            right -= ActionSize + ActionSpacing;
        }
    } else {
        // Empty rects keep one entry per action, so indices still line up while nothing can be
        // hit.
        for (int i = 0; i < option.actions.size(); ++i)
            l.actionRects.append(QRect());
    }
    const int textLeft = t.left() + Padding;
    // The title stops 4 px before the actions; meta and footer lines span the full padded width
    // below it.
    l.titleRect = QRect(textLeft, titleTop, qMax(0, right - textLeft - 4), TitleHeight);
    l.metaRect = QRect(textLeft, titleTop + TitleHeight + 2, t.width() - 2 * Padding, LineHeight);
    l.footerRect = QRect(textLeft, l.metaRect.bottom() + 3, t.width() - 2 * Padding, LineHeight);
    return l;
}

void UxPreviewCardPainter::paint(QPainter* painter, const UxPreviewCardStyleOption& option, bool hovered, bool selected,
                                 int hoveredAction, int pressedAction, const QWidget* widget)
{
    if (!painter || option.rect.isEmpty())
        return;
    const UxPreviewCardLayout l = layout(option);
    // State is saved so hints, pens and clips set here do not leak into the view's painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    // Body and border.
    const QRectF body = QRectF(l.cardRect).adjusted(0.5, 0.5, -0.5, -0.5);
    // The same outline fills the body now and, when not selected, is stroked at the end so the
    // border lies over the media.
    QPainterPath outline;
    outline.addRoundedRect(body, Radius, Radius);
    // The hover colour applies only when hoverEnabled is set.
    painter->fillPath(outline, sys(hovered && option.hoverEnabled ? UxTheme::CardBackGroundHoverColor
                                                                  : UxTheme::CardBackGroundRestColor));

    // Media: the thumbnail, else the placeholder, else a quiet fill; clipped to the card's top corners.
    if (!l.mediaRect.isEmpty()) {
        painter->save();
        QPainterPath clip;
        // The clip radius is one less than the body's because the content is inset by one pixel.
        clip.addRoundedRect(QRectF(l.contentRect), Radius - 1, Radius - 1);
        painter->setClipPath(clip, Qt::IntersectClip);
        // A thumbnail is drawn only when present and thumbnailVisible; the placeholder callback
        // also receives the widget.
        if (!option.pixmap.isNull() && option.thumbnailVisible)
            drawCover(painter, l.mediaRect, option.pixmap);
        else if (option.placeholderPainter)
            option.placeholderPainter(painter, l.mediaRect, widget);
        else
            painter->fillRect(l.mediaRect, sys(UxTheme::ControlFillSecondaryColor));
        if (option.displayMode == 1) {
            // In overlay mode a dark gradient under the text keeps the white text readable over
            // the image.
            QLinearGradient shade(l.textRect.topLeft(), l.textRect.bottomLeft());
            shade.setColorAt(0, QColor(0, 0, 0, 0));
            shade.setColorAt(1, QColor(0, 0, 0, 150));
            painter->fillRect(l.textRect, shade);
        }
        painter->restore();

        // Corner tags along the media's top-left corner.
        QFont tagFont = UxTypography::getFont(UxTextStyleCaption);
        tagFont.setWeight(QFont::DemiBold);
        const QFontMetrics tagMetrics(tagFont);
        int x = l.mediaRect.left() + 8;
        for (const UxPreviewCardCornerTag& tag : option.cornerTags) {
            const int w = tagMetrics.horizontalAdvance(tag.text) + 16;
            // Tags stop at the first one that would pass 8 px before the media's right edge; later
            // tags are dropped even if narrower.
            if (x + w > l.mediaRect.right() - 8)
                break;
            const QRect r(x, l.mediaRect.top() + 8, w, TagHeight);
            painter->setPen(Qt::NoPen);
            painter->setBrush(sysId(tag.backgroundColorId));
            painter->drawRoundedRect(QRectF(r), 4, 4);
            painter->setFont(tagFont);
            painter->setPen(sysId(tag.textColorId));
            painter->drawText(r, Qt::AlignCenter, tag.text);
            x += w + 4;
        }
    }

    // Texts.
    const bool onMedia = option.displayMode == 1;
    // Over media the text is white, the secondary text partly transparent; otherwise theme colours
    // apply.
    const QColor primary = onMedia ? QColor(Qt::white) : sys(UxTheme::TextNormalRestColor);
    const QColor secondary = onMedia ? QColor(255, 255, 255, 200) : sys(UxTheme::TextNormalDisabledColor);
    drawElided(painter, l.titleRect, option.title, UxTypography::getFont(UxTextStyleBodyStrong), primary, Qt::AlignLeft);
    // metaLine wins; otherwise the first secondary text is shown.
    const QString meta = !option.metaLine.isEmpty() ? option.metaLine : option.secondaryTexts[0];
    const QFont caption = UxTypography::getFont(UxTextStyleCaption);
    drawElided(painter, l.metaRect, meta, caption, secondary, Qt::AlignLeft);
    const bool status = !option.statusText.isEmpty();
    // The footer's right side shows the status text in the warning colour, else the source label.
    const QString right = status ? option.statusText : option.sourceLabel;
    // The right text takes its measured width plus 2 but at most half the footer; the date line
    // gets the rest less an 8 px gap.
    const int rightWidth = right.isEmpty() ? 0 : qMin(l.footerRect.width() / 2, QFontMetrics(caption).horizontalAdvance(right) + 2);
    drawElided(painter, l.footerRect.adjusted(0, 0, -(rightWidth + (rightWidth ? 8 : 0)), 0), option.dateLine, caption,
               secondary, Qt::AlignLeft);
    drawElided(painter, QRect(l.footerRect.right() - rightWidth + 1, l.footerRect.top(), rightWidth, l.footerRect.height()),
               right, caption, status ? sys(UxTheme::FunctionWarningBadgeColor) : secondary, Qt::AlignRight);

    // Action buttons.
    if (option.actionsEnabled) {
        for (int i = 0; i < option.actions.size() && i < l.actionRects.size(); ++i) {
            const QRect r = l.actionRects[i];
            // Pressed takes precedence over hovered for the fill colour.
            if (i == pressedAction || i == hoveredAction) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(sys(i == pressedAction ? UxTheme::SubtleFillPressColor : UxTheme::SubtleFillHoverColor));
                painter->drawRoundedRect(QRectF(r), 4, 4);
            }
            // A 16 px icon placed around the action square's centre.
            option.actions[i].icon.paint(painter, QRect(r.center() - QPoint(7, 7), QSize(16, 16)));
        }
    }

    // Selection ring.
    if (selected) {
        // Selection replaces the 1 px border with a 2 px accent ring, inset one pixel so the wider
        // pen stays within the card.
        painter->setPen(QPen(sys(UxTheme::AccentRestColor), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(l.cardRect).adjusted(1, 1, -1, -1), Radius, Radius);
    } else {
        painter->setPen(QPen(sys(UxTheme::CardStrokeColor), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(outline);
    }
    painter->restore();
}

// ---- delegate --------------------------------------------------------------------------------------

UxPreviewCardDelegateBase::UxPreviewCardDelegateBase(QObject* parent)
    : UxDelegateBase(parent)
{
    // Registers the painter's types and the action context type for use in QVariant and queued
    // signals.
    UxPreviewCardPainter::registerMetaTypes();
    qRegisterMetaType<UxPreviewCardActionContext>("UxPreviewCardActionContext");
}

UxPreviewCardDelegateBase::~UxPreviewCardDelegateBase() = default;

UxPreviewCardStyleOption UxPreviewCardDelegateBase::createCardOption(const QStyleOptionViewItem& option,
                                                                     const QModelIndex& index) const
{
    UxPreviewCardStyleOption card = UxPreviewCardPainter::defaultStyleOption(option.widget);
    // Title, pixmap and actions come from model roles Qt::UserRole + 3100, 3105 and 3107.
    card.title = index.data(Qt::UserRole + 3100).toString();
    card.pixmap = index.data(Qt::UserRole + 3105).value<QPixmap>();
    card.actions = index.data(Qt::UserRole + 3107).value<QList<UxPreviewCardAction>>();
    // The card keeps its fixed size unless the cell less 8 px across and 4 px down is smaller, and
    // it is centred in the cell; a 200x300 cell gives a 192x236 card.
    const QSize inset = option.rect.size() - QSize(8, 4);
    card.rect = QRect(QPoint(), card.cardSize.boundedTo(inset));
    card.rect.moveCenter(option.rect.center());
    return card;
}

QRectF UxPreviewCardDelegateBase::adjustResolvedCardRect(const QStyleOptionViewItem&, const QModelIndex&,
                                                        const QRectF& rect) const
{
    // Hook for subclasses to move or resize the card; by default the rect is unchanged.
    return rect;
}

UxPreviewCardStyleOption UxPreviewCardDelegateBase::resolvedCardOption(const QStyleOptionViewItem& option,
                                                                       const QModelIndex& index) const
{
    UxPreviewCardStyleOption card = createCardOption(option, index);
    // Painting and hit testing both go through here, so an adjusted rect moves the click areas
    // with the drawing.
    card.rect = adjustResolvedCardRect(option, index, QRectF(card.rect)).toRect();
    return card;
}

void UxPreviewCardDelegateBase::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    realDraw(painter, option, index, option.rect);
}

void UxPreviewCardDelegateBase::realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                         const QRect& rect) const
{
    if (!painter || !index.isValid())
        return;
    // Copied so the card can be painted into a rect other than the cell's.
    QStyleOptionViewItem o(option);
    o.rect = rect;
    const UxPreviewCardStyleOption card = resolvedCardOption(o, index);
    // Hover and press highlights appear only on the card whose index editorEvent stored.
    const bool mine = m_hoverIndex == index;
    UxPreviewCardPainter::paint(painter, card, option.state & QStyle::State_MouseOver, option.state & QStyle::State_Selected,
                                mine ? m_hoverAction : -1, m_pressIndex == index ? m_pressAction : -1, option.widget);
}

QSize UxPreviewCardDelegateBase::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Leaves 8 px spare in both directions around the card's fixed size.
    return createCardOption(option, index).cardSize + QSize(8, 8);
}

int UxPreviewCardDelegateBase::hitTest(const QStyleOptionViewItem& option, const QModelIndex& index, const QPoint& pos) const
{
    if (!index.isValid())
        return -1;
    const UxPreviewCardStyleOption card = resolvedCardOption(option, index);
    // Disabled actions have empty rects, and this returns -1 before testing them.
    if (!card.actionsEnabled)
        return -1;
    const UxPreviewCardLayout l = UxPreviewCardPainter::layout(card);
    for (int i = 0; i < l.actionRects.size(); ++i)
        if (l.actionRects[i].contains(pos))
            return i;
    return -1;
}

bool UxPreviewCardDelegateBase::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                            const QModelIndex& index)
{
    // The view is used only to repaint its viewport; without one, state still updates but nothing
    // is redrawn.
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    auto repaint = [view] {
        if (view)
            view->viewport()->update();
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        const int action = hitTest(option, index, static_cast<QMouseEvent*>(event)->pos());
        // Repaints only when the hovered card or action changes.
        if (m_hoverIndex != index || m_hoverAction != action) {
            m_hoverIndex = index;
            m_hoverAction = action;
            repaint();
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Every left press is remembered, but only a press on an action is consumed; other presses
        // continue to the base class.
        m_pressIndex = index;
        m_pressAction = hitTest(option, index, mouse->pos());
        if (m_pressAction >= 0) {
            repaint();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const int action = hitTest(option, index, mouse->pos());
        // A release triggers an action only on the same card and action that were pressed, so
        // moving off before release cancels it.
        const bool sameAction = action >= 0 && m_pressIndex == index && m_pressAction == action;
        // Press state is cleared before any signal so slots see no leftover press.
        m_pressIndex = QPersistentModelIndex();
        m_pressAction = -1;
        if (sameAction) {
            const UxPreviewCardStyleOption card = resolvedCardOption(option, index);
            const UxPreviewCardLayout l = UxPreviewCardPainter::layout(card);
            repaint();
            emit actionTriggered({index, card.actions.value(action).id, l.actionRects.value(action)});
            return true;
        }
        // Any other left release reports the card and continues to the base handler.
        emit cardReleased(index);
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A double click outside the actions reports the card; on an action it is consumed without
        // a signal, so it does not count as a card double click.
        if (mouse->button() == Qt::LeftButton && hitTest(option, index, mouse->pos()) < 0) {
            emit cardDoubleClicked(index);
            return true;
        }
        return hitTest(option, index, mouse->pos()) >= 0;
    }
    default:
        break;
    }
    // Unhandled events and non-left clicks go to the base delegate.
    return UxDelegateBase::editorEvent(event, model, option, index);
}

QString UxPreviewCardDelegateBase::itemToolTip(const QModelIndex& index, const QPoint& pos,
                                               const QStyleOptionViewItem& option) const
{
    // An action's own text takes precedence, then the base class tooltip, then the card title.
    const int action = hitTest(option, index, pos);
    if (action >= 0)
        return createCardOption(option, index).actions.value(action).text;
    const QString own = UxDelegateBase::itemToolTip(index, pos, option);
    return own.isEmpty() ? createCardOption(option, index).title : own;
}

#include "UxWidgets/moc_UxPreviewCardDelegateBase.cpp"
