#pragma once

#include "CloudDownloadTypes.h"
#include "VespiraPresentation.h"
#include "VespiraRecords.h"

#include <ResourceCenterCardViewModel.h>
#include <UxWidgets/UxInlineActionButtonHelper.h>

#include <QList>
#include <QString>
#include <QVariant>

// How a download progress shows on the cloud page's listed entries and cards: the status → entry-state
// table, the merge of a progress into an entry, the card of an entry and the buttons of its table row.
// Pure functions for the GUI thread (they translate, in the context "ResourceCenterVespiraView").
namespace ResourceCenterVespira {

// What a download status makes of a listed entry.
struct EntryDownloadStateChange
{
    bool known = false;         // false for a status outside 0..9: only the counters change
    int downloadState = 0;      // 1 not downloaded, 2 in progress, 3 paused, 4 failed, 5 downloaded
    int localPath = 0;          // 0 unchanged, 1 cleared, 2 the progress's local path
    bool canPause = false;
    bool canStop = false;

    bool operator==(const EntryDownloadStateChange& o) const
    {
        return known == o.known && downloadState == o.downloadState && localPath == o.localPath
               && canPause == o.canPause && canStop == o.canStop;
    }
};
EntryDownloadStateChange entryDownloadStateForStatus(int status);

// Merges `progress` into `entry` when both belong to the same service region and account scope; the
// counters are copied, the state follows the table. False (entry unchanged) for another scope.
bool mergeDownloadProgress(const CloudDownloadProgress& progress, Entry& entry);

// The card of a listed cloud entry (see the page's card list): kind label, subtitle, size, thumbnail state,
// interaction mode, progress and primary action.
ResourceCenterCardViewModel cardViewModelForEntry(const Entry& entry);

// "download", "pause-download", "resume-download", "retry-download", "open-current-window" for the
// interaction kinds 1 to 5; empty otherwise.
QString actionIdForInteractionKind(EntryInteractionKind kind);
// The short label of a row action ("Open", "Download", "Pause", "Resume", "Retry"); empty for another id.
QString rowActionLabel(const QString& actionId);
// Every label the actions column can show (for the button's width), "Repair and Retry..." last.
QStringList rowActionLabels();

// The inline buttons of a table row (at most the primary action), density 3. A retry whose task can be
// repaired reads "Repair and Retry...".
QList<UxDelegateIconButtonData> tableRowActionButtons(const Entry& entry, bool canRepair);

// A copy when `value` holds an Entry, a conversion when possible, else an empty entry.
Entry entryFromVariant(const QVariant& value);

} // namespace ResourceCenterVespira
