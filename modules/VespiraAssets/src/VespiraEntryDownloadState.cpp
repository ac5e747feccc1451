/*
 * Maps Vespira entries and their download progress onto what the resource views show.
 * entryDownloadStateForStatus turns a download status into a state change, and
 * mergeDownloadProgress applies that change and the byte counters to a matching entry. The action
 * helpers turn the entry's interaction presentation into action ids, short labels and table-row
 * buttons. cardViewModelForEntry builds a card, and entryFromVariant unwraps an Entry stored in a
 * QVariant.
 */
#include "VespiraEntryDownloadState.h"

#include "ResourceCenterDisplayFormatter.h"
#include "VespiraIdentity.h"
#include "VespiraPresentation.h"

#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QLocale>

namespace ResourceCenterVespira {

namespace {

QString kindLabelOf(const Entry& entry)
{
    // An organization is recognised by its id prefix before its kind is looked at; kinds other
    // than 0, 1 and 2 get no label.
    if (entry.entryId.startsWith(QLatin1String("vespira-organization:")))
        return QCoreApplication::translate("ResourceCenterVespiraView", "Organization");
    switch (entry.kind) {
    case 0:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Project");
    case 1:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Data Set");
    case 2:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Result");
    default:
        return QString();
    }
}

QString cardSizeText(int sizeState, qint64 size)
{
    // Known sizes of 1 byte or more go to the display formatter; zero or a negative size reads as
    // unavailable, as does any unlisted state, while SizeNone shows nothing.
    switch (sizeState) {
    case SizeNone:
        return QString();
    case SizeCalculating:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Calculating");
    case SizeKnown:
        return size >= 1 ? ResourceCenterDisplayFormatter::formatByteSize(size, 2) : QCoreApplication::translate("ResourceCenterVespiraView", "Size unavailable");
    default:
        return QCoreApplication::translate("ResourceCenterVespiraView", "Size unavailable");
    }
}

int interactionModeForState(int presentationState)
{
    // Turns an interaction presentation state into the card's progressState value; unlisted
    // states, including 0 and 1, give 2, the value the card already holds before the result
    // branch.
    switch (presentationState) {
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    case 5:
        return 5;
    default:
        return 2;
    }
}

} // namespace

EntryDownloadStateChange entryDownloadStateForStatus(int status)
{
    // Unlisted statuses return a value-initialised change.
    switch (status) {
    case Idle:
    case Canceled:
        return {true, 1, 1, false, false};
    case Resolving:
    case Downloading:
        return {true, 2, 0, true, true};
    case Paused:
        return {true, 3, 0, false, true};
    case Downloaded:
        return {true, 5, 2, false, false};
    case Failed:
        return {true, 4, 1, false, false};
    case Verifying:
    case Committing:
    case Discarding:
        return {true, 2, 0, false, false};
    default:
        return {};
    }
}

bool mergeDownloadProgress(const CloudDownloadProgress& progress, Entry& entry)
{
    // Progress from another service region or account scope leaves the entry untouched and returns
    // false.
    if (progress.serviceRegion != entry.serviceRegion || progress.accountScopeId != entry.accountScopeId)
        return false;
    const EntryDownloadStateChange change = entryDownloadStateForStatus(progress.status);
    // For a status that is not known, the state, path and flags stay as they are, yet the counters
    // below are still copied.
    if (change.known) {
        entry.downloadState = change.downloadState;
        // Path rule: 1 clears the local path, 2 takes the progress's path, and any other value
        // keeps the current one.
        if (change.localPath == 1)
            entry.localPath.clear();
        else if (change.localPath == 2)
            entry.localPath = progress.localPath;
        entry.canPause = change.canPause;
        entry.canStop = change.canStop;
    }
    entry.bytesReceived = progress.bytesReceived;
    entry.bytesTotal = progress.bytesTotal;
    entry.progressPercent = progress.progressPercent;
    entry.bytesPerSecond = progress.bytesPerSecond;
    entry.materialization = progress.materialization;
    return true;
}

QString actionIdForInteractionKind(EntryInteractionKind kind)
{
    switch (kind) {
    case EntryInteractionKind::Download:
        return QStringLiteral("download");
    case EntryInteractionKind::PauseDownload:
        return QStringLiteral("pause-download");
    case EntryInteractionKind::ResumeDownload:
        return QStringLiteral("resume-download");
    case EntryInteractionKind::RetryDownload:
        return QStringLiteral("retry-download");
    case EntryInteractionKind::OpenCurrentWindow:
        return QStringLiteral("open-current-window");
    default:
        return QString();
    }
}

QString rowActionLabel(const QString& actionId)
{
    if (actionId == QLatin1String("open-current-window"))
        return QCoreApplication::translate("ResourceCenterVespiraView", "Open");
    if (actionId == QLatin1String("download"))
        return QCoreApplication::translate("ResourceCenterVespiraView", "Download");
    if (actionId == QLatin1String("pause-download"))
        return QCoreApplication::translate("ResourceCenterVespiraView", "Pause");
    if (actionId == QLatin1String("resume-download"))
        return QCoreApplication::translate("ResourceCenterVespiraView", "Resume");
    if (actionId == QLatin1String("retry-download"))
        return QCoreApplication::translate("ResourceCenterVespiraView", "Retry");
    return QString();
}

QStringList rowActionLabels()
{
    return {rowActionLabel(QStringLiteral("open-current-window")), rowActionLabel(QStringLiteral("download")),
            rowActionLabel(QStringLiteral("pause-download")), rowActionLabel(QStringLiteral("resume-download")),
            rowActionLabel(QStringLiteral("retry-download")), QCoreApplication::translate("ResourceCenterVespiraView", "Repair and Retry...")};
}

QList<UxDelegateIconButtonData> tableRowActionButtons(const Entry& entry, bool canRepair)
{
    QList<UxDelegateIconButtonData> buttons;
    // The interaction presentation picks at most one primary action; kinds without an action id
    // yield no buttons.
    const QString primary = actionIdForInteractionKind(entryInteractionPresentation(entry).kind);
    if (primary.isEmpty())
        return buttons;
    const QStringList labels = rowActionLabels();
    // makeCardActions supplies the icon, the id and the long text, which becomes the tooltip; the
    // button text is the short row label when one exists.
    for (const UxPreviewCardAction& action : ResourceCenterCardViewModel::makeCardActions({primary})) {
        UxDelegateIconButtonData button;
        button.icon = action.icon;
        const QString shortLabel = rowActionLabel(action.id);
        button.text = shortLabel.isEmpty() ? action.text : shortLabel;
        button.toolTip = action.text;
        // On an entry that can be repaired, a retry becomes the repair label and tooltip, while
        // data keeps the retry-download id.
        if (action.id == QLatin1String("retry-download") && canRepair) {
            button.text = QCoreApplication::translate("ResourceCenterVespiraView", "Repair and Retry...");
            button.toolTip = QCoreApplication::translate("ResourceCenterVespiraView", "Review the backup plan and repair the downloaded results");
        }
        button.widthLabels = labels;
        button.mode = UxButtonDensityTiny;
        button.visible = true;
        button.enabled = true;
        button.data = action.id;
        buttons.append(button);
    }
    return buttons;
}

ResourceCenterCardViewModel cardViewModelForEntry(const Entry& entry)
{
    ResourceCenterCardViewModel card;
    // Kinds 0 and 1 are project and data-set cards; every other kind is treated as a result.
    const bool result = entry.kind != 0 && entry.kind != 1;
    card.resourceId = entry.entryId;
    card.origin = 1;
    card.name = entry.name;
    const QString kindLabel = kindLabelOf(entry);
    card.typeText = kindLabel;
    card.sourceTextOverride = kindLabel;
    const QString typeLabel = entryFormatText(entry);
    // The status text is always entryFormatText; the format text equals it for results and is the
    // result type summary otherwise. A blank status text selects statusMode 2.
    card.formatText = result ? typeLabel : resultTypeSummary(entry);
    const QString secondary = result ? card.formatText : typeLabel;
    card.customStatusText = secondary;
    card.statusMode = secondary.trimmed().isEmpty() ? 2 : 1;
    card.icon = UxIcon::getFluentIcon(result ? 0xE91B : 0xE8B7, 12, 12, 12);
    card.thumbnailKind = result ? 2 : 1;
    // Only results with a positive data-file size get a known size; otherwise sizeState keeps the
    // card's default.
    if (result && entry.dataFile.size > 0) {
        card.sizeBytes = entry.dataFile.size;
        card.sizeState = SizeKnown;
    }
    // The entry has no loading flag of its own: a thumbnail address that has not failed yet is loading.
    if (!entry.thumbnail.isNull()) {
        // A present image wins over the address, even if the thumbnail was marked unavailable.
        card.thumbnailState = 0;
        card.thumbnailImage = entry.thumbnail;
        card.thumbnailImageMissing = false;
        card.thumbnailPlaceholder = false;
    } else if (!entry.iconUrl.trimmed().isEmpty()) {
        card.thumbnailState = entry.thumbnailUnavailable ? 3 : 4;
    } else {
        card.thumbnailState = 1;
    }
    card.thumbnailKey = entry.iconUrl;
    // The cloud object id and the entry id (the card's second identity text).
    card.vespiraResourceId = entry.kind == 0 ? entry.siteId : entry.kind == 1 ? entry.dataSetId : entry.dataFile.fid;
    card.normalizedLocatorKey = entry.entryId;
    card.progressState = 2; // interaction mode

    if (result) {
        // Joins the result type summary and the size text as "<summary> · <size>", skipping
        // whichever is empty.
        QStringList meta;
        const QString summary = resultTypeSummary(entry);
        const QString size = cardSizeText(card.sizeState, card.sizeBytes);
        for (const QString& part : {summary, size}) {
            if (!part.isEmpty())
                meta.append(part);
        }
        card.secondaryLine = meta.join(QStringLiteral(" · "));
        card.lastOpenedText.clear();
        const bool downloadable = isDownloadableResultFile(entry.downloadFile);
        // A non-downloadable result keeps state 1 and gets no tag, percentage or action; a
        // downloadable one takes its state from the presentation through interactionModeForState.
        card.progressState = downloadable ? 2 : 1;
        if (downloadable) {
            const auto presentation = entryInteractionPresentation(entry);
            card.progressState = interactionModeForState(presentation.state);
            if (!presentation.text.isEmpty()) {
                UxPreviewCardCornerTag tag;
                tag.text = presentation.text;
                // Only presentation state 4 colors its tag with the destructive colors.
                if (presentation.state == 4) {
                    tag.backgroundColorId = UxTheme::DestructiveActionBackgroundColor;
                    tag.textColorId = UxTheme::TextBackGroundAccentRestColor;
                }
                card.cornerTags.append(tag);
            }
            card.progressPercent = presentation.percentKnown ? presentation.percent : -1;
            const QString primary = actionIdForInteractionKind(presentation.kind);
            if (!primary.isEmpty())
                card.actionIds = QStringList{primary};
        }
    } else {
        // A non-result card shows its update date in local time as yyyy/MM/dd, or nothing when no
        // valid date is set, and uses progressState 0.
        card.lastOpenedText = entry.updatedAt.isValid()
                                  ? QCoreApplication::translate("ResourceCenterVespiraView", "Updated %1")
                                        .arg(QLocale::system().toString(entry.updatedAt.toLocalTime(),
                                                                        QStringLiteral("yyyy/MM/dd")))
                                  : QString();
        card.progressState = 0;
    }
    return card;
}

Entry entryFromVariant(const QVariant& value)
{
    // An exact Entry is copied straight from the stored data. Other types are tried through
    // QVariant conversion, and anything that cannot convert gives a default Entry.
    if (value.userType() == qMetaTypeId<Entry>())
        return *static_cast<const Entry*>(value.constData());
    if (value.canConvert<Entry>())
        return value.value<Entry>();
    return Entry();
}

} // namespace ResourceCenterVespira
