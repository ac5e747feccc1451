#pragma once

#include <QFont>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>

class QPainter;
class QWidget;

// Records of the preview card: one action button, one corner tag and the style option a card is
// painted from. Plain values; the painting itself is the card delegate's.

// One action button of a card. `data` carries the action's id for the handler.
struct UxPreviewCardAction
{
    QString id;
    QIcon icon;
    QString text;
    int style = 0; // 1 a destructive action ("remove"), 0 otherwise
    QVariant data;

    bool operator==(const UxPreviewCardAction& o) const
    {
        return id == o.id && text == o.text && style == o.style && data == o.data
               && icon.cacheKey() == o.icon.cacheKey();
    }
};

// A label in a corner of the card's media area, coloured with two theme system colours (UxTheme ids).
struct UxPreviewCardCornerTag
{
    QString text;
    int backgroundColorId = 21;
    int textColorId = 9;

    bool operator==(const UxPreviewCardCornerTag& o) const
    {
        return text == o.text && backgroundColorId == o.backgroundColorId && textColorId == o.textColorId;
    }
};

struct UxPreviewCardStyleOption
{
    // Draws the default image into the media rectangle when the card has no pixmap.
    using PlaceholderPainter = std::function<void(QPainter*, const QRect&, const QWidget*)>;

    QString title;
    QString metaLine;
    QString dateLine;
    QString secondaryTexts[4];
    QString sourceLabel;
    QString statusText;
    QIcon icon;
    QIcon secondIcon;
    int thumbnailState = 0; // 0 image or placeholder, 1 thumbnail known, 2 loading
    bool thumbnailVisible = true;
    QPixmap pixmap;
    qint64 imageKey = 0; // QImage::cacheKey of the image behind `pixmap`, 0 without one
    qint64 revision = 1;
    PlaceholderPainter placeholderPainter;
    QSize cardSize;
    QRect rect;
    QList<UxPreviewCardAction> actions;
    QList<UxPreviewCardCornerTag> cornerTags;
    int displayMode = 0; // 0 card, 1 compact
    int metaFlag = 0;
    int hoveredAction = 0;
    bool hoverEnabled = true;
    bool pressEnabled = true;
    bool actionsEnabled = true; // cleared for a busy card
    QFont font;
};

// Where the parts of a card go (widget coordinates).
struct UxPreviewCardLayout
{
    QRect cardRect;
    QRect contentRect; // the card inside its border
    QRect mediaRect;   // thumbnail or placeholder
    QRect textRect;    // title, secondary lines, source and status
    QRect titleRect;
    QRect metaRect;
    QRect footerRect;  // last-opened text left, source label or status right
    QList<QRect> actionRects; // one per action of the option, right-aligned on the title row
};

class UxPreviewCardPainter
{
public:
    // The layout of the option's card (its `rect`).
    static UxPreviewCardLayout layout(const UxPreviewCardStyleOption& option);
    // Paints the card. `hovered`, `pressed` and `selected` are the card's states; `hoveredAction` and
    // `pressedAction` index the option's actions (-1 none). `widget` may be null.
    static void paint(QPainter* painter, const UxPreviewCardStyleOption& option, bool hovered, bool selected,
                      int hoveredAction, int pressedAction, const QWidget* widget);

    // The option with the library's defaults for `widget` (font, card size); `widget` may be null.
    static UxPreviewCardStyleOption defaultStyleOption(const QWidget* widget);
    // Registers "UxPreviewCardAction", "QList<UxPreviewCardAction>" and "UxPreviewCardCornerTag".
    static void registerMetaTypes();
};

Q_DECLARE_METATYPE(UxPreviewCardAction)
Q_DECLARE_METATYPE(UxPreviewCardCornerTag)
