/*
 * Turns a card view model into the painter's style option: labels, status text, the thumbnail
 * state, corner tags, actions and a thumbnail pixmap. Actions come from a fixed table that maps an
 * id to a glyph and an untranslated text; the texts are translated only when an action is built.
 * Pixmaps come from one process-wide cache and are made only on the GUI thread; anywhere else the
 * option carries the image key but no pixmap.
 */
#include "ResourceCenterCardViewModel.h"

#include "ResourceCenterCardPixmapCache.h"

#include <UxWidgets/UxIcon.h>

#include <QCoreApplication>
#include <QThread>

namespace {

QString tr(const char* text)
{
    // The context matches the one given to QT_TRANSLATE_NOOP in the action table, so those marked
    // texts find their translations.
    return QCoreApplication::translate("ResourceCenterCardViewModel", text);
}

struct ActionDefinition
{
    const char* id;
    int glyph;
    const char* text;
};

// The card actions by id; their texts are translated when an action is made.
constexpr ActionDefinition kActions[] = {
    {"open-current-window", 0xE8E5, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Open")},
    {"more", 0xE712, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "More")},
    {"open-in-new-window", 0xE8A7, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Open in new window")},
    {"show-local-target", 0xE838, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Open containing folder")},
    {"remove-from-recent", 0xE74D, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Remove from recent")},
    {"download", 0xE896, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Download")},
    {"pause-download", 0xE769, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Pause download")},
    {"resume-download", 0xE768, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Resume download")},
    {"stop-download", 0xE71A, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Stop download")},
    {"retry-download", 0xE895, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Retry download")},
    {"delete-downloaded", 0xE74D, QT_TRANSLATE_NOOP("ResourceCenterCardViewModel", "Delete download")},
};

// Linear search over the table. The returned pointer refers into the static array, so it stays
// valid for the program's lifetime.
const ActionDefinition* findAction(const QString& id)
{
    for (const ActionDefinition& action : kActions) {
        if (id == QLatin1String(action.id))
            return &action;
    }
    return nullptr;
}

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Returns false when there is no application object yet.
    return app && app->thread() == QThread::currentThread();
}

// Created on the GUI thread at first use, emptied when the application quits.
ResourceCenterCardPixmapCache& pixmapCache()
{
    // The lambda runs once, at the first call. The cache object is never deleted; it is only
    // emptied.
    static ResourceCenterCardPixmapCache* cache = [] {
        auto* created = new ResourceCenterCardPixmapCache();
        // Clearing on aboutToQuit drops the cached pixmaps while the application still exists.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [created] { created->clear(); });
        return created;
    }();
    return *cache;
}

QString sourceLabel(const ResourceCenterCardViewModel& card)
{
    // The override wins only if it has non-whitespace text, and it is returned untrimmed.
    if (!card.sourceTextOverride.trimmed().isEmpty())
        return card.sourceTextOverride;
    // Origins 0 to 2 have labels; any other value gives an empty source label.
    switch (card.origin) {
    case 0:
        return tr("Local");
    case 1:
        // The brand name is deliberately left untranslated.
        return QStringLiteral("Vespira");
    case 2:
        return tr("Vespira Local");
    default:
        return QString();
    }
}

QString availabilityText(int availability)
{
    // Availability 0, and any value not listed, yields an empty status.
    switch (availability) {
    case 1:
        return tr("Missing");
    case 2:
        return tr("Needs Download");
    case 3:
        return tr("No Permission");
    case 4:
        return tr("Deleted");
    case 5:
        return tr("Unavailable");
    default:
        return QString();
    }
}

} // namespace

UxPreviewCardAction ResourceCenterCardViewModel::makeCardAction(const QString& actionId)
{
    UxPreviewCardAction action;
    action.id = actionId;
    // id and data both carry the id. An unknown id still yields an action, but with no icon, text
    // or style.
    action.data = actionId;
    if (const ActionDefinition* definition = findAction(actionId)) {
        action.icon = UxIcon::getFluentIcon(definition->glyph, 16, 16, 16);
        action.text = tr(definition->text);
        // Only remove-from-recent gets style 1. delete-downloaded shares its glyph but keeps style
        // 0.
        action.style = actionId == QLatin1String("remove-from-recent") ? 1 : 0;
    }
    return action;
}

QList<UxPreviewCardAction> ResourceCenterCardViewModel::makeCardActions(const QStringList& actionIds)
{
    QList<UxPreviewCardAction> actions;
    for (const QString& id : actionIds) {
        // Empty ids are skipped, but unknown ones are kept as bare actions, unlike
        // toPreviewCardStyleOption, which drops them.
        if (!id.isEmpty())
            actions.append(makeCardAction(id));
    }
    return actions;
}

bool ResourceCenterCardViewModel::hasCardAction(const QString& actionId)
{
    return findAction(actionId) != nullptr;
}

QPixmap ResourceCenterCardViewModel::pixmapForImage(const QImage& image)
{
    // QPixmap may only be used on the GUI thread, so any other thread gets a null pixmap instead
    // of touching the cache.
    if (image.isNull() || !onGuiThread())
        return QPixmap();
    return pixmapCache().pixmapFor(image);
}

UxPreviewCardStyleOption ResourceCenterCardViewModel::toPreviewCardStyleOption(const QWidget* widget) const
{
    UxPreviewCardStyleOption option = UxPreviewCardPainter::defaultStyleOption(widget);
    option.title = name;
    option.metaLine = secondaryLine;
    option.dateLine = lastOpenedText;
    option.sourceLabel = sourceLabel(*this);
    // statusMode 0 shows the availability text, 1 shows the custom text, and any other mode shows
    // none.
    option.statusText = statusMode == 0 ? availabilityText(availability)
                        : statusMode == 1 ? customStatusText
                                          : QString();
    option.icon = icon;
    option.secondIcon = secondIcon;
    // Maps the card's thumbnail state onto the painter's: 2 or 4 become 2, 3 becomes 1, and
    // everything else becomes 0. For example, state 1 maps to 0, which is what lets the delegate
    // add a placeholder.
    option.thumbnailState = (thumbnailState == 2 || thumbnailState == 4) ? 2 : thumbnailState == 3 ? 1 : 0;
    option.thumbnailVisible = true;
    option.revision = 1;
    option.hoveredAction = 0;
    option.hoverEnabled = true;
    option.pressEnabled = true;
    // Cards in progress state 3 or 4 are busy and get no clickable actions.
    option.actionsEnabled = progressState != 3 && progressState != 4;
    for (const QString& id : actionIds) {
        // Unlike makeCardActions, ids not in the table are dropped here.
        if (hasCardAction(id))
            option.actions.append(makeCardAction(id));
    }
    option.displayMode = displayMode;
    option.metaFlag = displayMode;
    if (current)
        option.cornerTags.append(UxPreviewCardCornerTag{tr("Current"), 21, 9});
    option.cornerTags.append(cornerTags);
    if (!thumbnailImage.isNull()) {
        // The image key is set even when the pixmap comes back null off the GUI thread.
        option.imageKey = thumbnailImage.cacheKey();
        option.pixmap = pixmapForImage(thumbnailImage);
    }
    return option;
}

void registerResourceCenterCardMetaTypes()
{
    // The delegate's constructor calls this, so the card types are registered before any item data
    // is read. Registering again is harmless.
    UxPreviewCardPainter::registerMetaTypes();
    qRegisterMetaType<ResourceCenterCardViewModel>("ResourceCenterCardViewModel");
    qRegisterMetaType<QList<ResourceCenterCardViewModel>>("QList<ResourceCenterCardViewModel>");
    qRegisterMetaType<ResourceCenterCardSizeState>("ResourceCenterCardSizeState");
}
