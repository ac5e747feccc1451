#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class QPainter;
class QStyleOptionViewItem;

// One inline button of an item (a row's action): icon, short label and tool tip. `widthLabels` are every
// label this button position may carry; the button is as wide as the widest, so it does not jump when its
// label changes.
struct UxDelegateIconButtonData
{
    QIcon icon;
    QString text;
    QString toolTip;
    QStringList widthLabels;
    int mode = 3;
    bool visible = true;
    bool enabled = true;
    bool destructive = false;
    QColor color; // invalid: the theme's text colour (destructive buttons: the destructive colour)
    QVariant data;

    bool operator==(const UxDelegateIconButtonData& o) const
    {
        return text == o.text && toolTip == o.toolTip && widthLabels == o.widthLabels && mode == o.mode
               && visible == o.visible && enabled == o.enabled && destructive == o.destructive && color == o.color
               && data == o.data;
    }
};

// What an item view's delegate answers for a tool tip at a point. Rich text is allowed; callers escape
// outside text themselves.
struct UxToolTipContent
{
    QString text;
    QString key;          // a stable id ("action:open"): the same key keeps an open tool tip in place
    QPoint position;      // global
    int preferredTextWidth = 0;
    bool wrap = false;
};

// Lays out, hit-tests and paints a row's inline icon-and-text buttons, and tracks hover and press. Stateless:
// the delegate owns a ButtonInteractionState. A press and a release on the same button of the same item
// activate it. GUI thread only.
class UxInlineActionButtonHelper
{
public:
    struct ButtonInteractionState
    {
        QPersistentModelIndex hoveredIndex;
        int hoveredButton = -1;
        QPersistentModelIndex pressedIndex;
        int pressedButton = -1;
        bool pressActive = false;
        qint64 pressTimestamp = -1;
    };

    enum PointerEvent {
        MouseMove = 0,
        MousePress = 1,
        MouseDoubleClick = 2,
        MouseRelease = 3,
    };

    struct ButtonLayout
    {
        int buttonIndex = -1;
        QRect rect;
    };

    struct InteractionResult
    {
        bool repaint = false;
        int activatedButton = -1; // >= 0 when a press and release on one button completed
        bool consumed = false;    // the event hit a button
    };

    struct PaintState
    {
        bool enabled = true;
        bool hovered = false;
        bool pressed = false;
    };

    // The visible buttons laid out in `column` side by side (spacing of the density's metrics) and aligned
    // within it; a button that does not fit is left out.
    static QList<ButtonLayout> buttonLayouts(const QRect& column, const QList<UxDelegateIconButtonData>& buttons,
                                             const QStyleOptionViewItem& option, const QSize& squareIconSize,
                                             int density, Qt::Alignment alignment);
    // The button under `point`, -1 when none.
    static int buttonIndexAt(const QList<ButtonLayout>& layouts, const QPoint& point);
    // Width of one button: padding, icon, spacing and the widest of its labels; 0 when not visible.
    static int buttonWidth(const QStyleOptionViewItem& option, const UxDelegateIconButtonData& button,
                           const QSize& iconSize, int density);

    // Applies one pointer event on `button` (-1: none) of `index`.
    static InteractionResult updateInteraction(ButtonInteractionState& state, PointerEvent event,
                                               const QModelIndex& index, int button, const QPoint& position);
    // Forgets hover and press; true when something was set.
    static bool clearInteraction(ButtonInteractionState& state);
    static bool getHovered(const ButtonInteractionState& state, const QModelIndex& index, int buttonIndex);
    static bool getPressed(const ButtonInteractionState& state, const QModelIndex& index, int buttonIndex,
                           const QRect& layoutRect);

    static void paintButton(QPainter* painter, const QStyleOptionViewItem& option,
                            const UxDelegateIconButtonData& button, const ButtonLayout& layout,
                            const PaintState& state);
    // The tool tip of a button; when its label does not fit into `visibleArea`, the label leads the tool tip.
    static QString getButtonToolTipText(const UxDelegateIconButtonData& button, const ButtonLayout& layout,
                                        const QRect& visibleArea);
};
