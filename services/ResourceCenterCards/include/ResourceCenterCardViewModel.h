#pragma once

#include <UxWidgets/UxPreviewCard.h>

#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QWidget;

// Size shown on a card.
enum ResourceCenterCardSizeState : int {
    SizeNone = 0,
    SizeCalculating = 1,
    SizeKnown = 2,
    SizeUnavailable = 3,
};

// One resource card of the resource-centre pages (recent models, cloud browser): a plain value stored
// on the page's model item and turned into the preview card's style option when painted.
struct ResourceCenterCardViewModel
{
    QString resourceId; // the row key
    QString recentId;
    int resourceKind = 0;
    int origin = 0; // 0 local file, 1 cloud resource, 2 local copy of a cloud resource
    QString contentFingerprint;
    QString dataTypeId;
    QString name; // the card title
    QString typeText;
    QString formatText;
    qint64 sizeBytes = -1; // -1: no size
    int sizeState = SizeNone; // ResourceCenterCardSizeState
    QString secondaryLine;
    int displayMode = 0;
    QString sourceTextOverride;
    QIcon icon;
    QIcon secondIcon;
    QString customStatusText;
    int statusMode = 0; // 0 availability text, 1 custom status text, other values none
    QList<UxPreviewCardCornerTag> cornerTags;
    int thumbnailKind = 0;  // default image kind, 0 none, 1 to 3
    int thumbnailState = 1; // 0 image present, 1 default, 3 key known, 4 loading (2 shown as 4)
    QString thumbnailFilePath;
    bool thumbnailImageMissing = true;
    bool thumbnailPlaceholder = true;
    int availability = 0; // 0 available, 1 missing, 2 needs download, 3 no permission, 4 deleted, 5 unavailable
    QDateTime lastOpenedTime;
    QString lastOpenedText;
    int progressState = 0; // 3 and 4 mark a busy card
    int progressPercent = -1;
    QStringList actionIds;
    bool current = false; // the model open in the viewer
    QString localPath;
    bool localPathMayBeLost = false; // the index's locatorMayBeLost: the path may stand for another name
    QString normalizedLocatorKey;
    QString vespiraAccountScopeId;
    QString vespiraResourceId;
    QString vespiraVersion;
    QString thumbnailKey;
    QImage thumbnailImage;

    // The action button of a known id (icon, translated text, data = id); an unknown id keeps no icon
    // and no text.
    static UxPreviewCardAction makeCardAction(const QString& actionId);
    // One action per non-empty id, in order.
    static QList<UxPreviewCardAction> makeCardActions(const QStringList& actionIds);
    // Whether `actionId` is one of the known card actions.
    static bool hasCardAction(const QString& actionId);
    // The cached pixmap of an image. Null for a null image and off the application's GUI thread.
    static QPixmap pixmapForImage(const QImage& image);

    // The preview card's style option for painting in `widget`. Only actions with a known id become
    // buttons. GUI thread for the pixmap (see pixmapForImage).
    UxPreviewCardStyleOption toPreviewCardStyleOption(const QWidget* widget) const;
};

// Registers "ResourceCenterCardViewModel", "QList<ResourceCenterCardViewModel>" and
// "ResourceCenterCardSizeState".
void registerResourceCenterCardMetaTypes();

Q_DECLARE_METATYPE(ResourceCenterCardViewModel)
Q_DECLARE_METATYPE(ResourceCenterCardSizeState)
