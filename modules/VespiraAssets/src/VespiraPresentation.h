#pragma once

#include "VespiraRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// How the cloud views choose, filter and label cloud entries. Free functions without state, for the
// GUI thread (they read the default locale and the installed translations).
namespace ResourceCenterVespira {

enum class EntryInteractionKind : int {
    None = 0,
    Download = 1,
    PauseDownload = 2,
    ResumeDownload = 3,
    RetryDownload = 4,
    OpenCurrentWindow = 5,
};

struct EntryFilter
{
    EntryFilter();

    QString searchText;
    bool showSites = true;
    bool showDataSets = true;
    bool showResults = true;
    int resultTypeMatch = 1;  // 0 no test, 1 any listed code, other values all listed codes
    QStringList resultTypes;  // normalised before use; empty matches every entry
    int downloadability = 1;  // 1 downloadable download file only, 2 not downloadable only, else no test
};

struct SignInFailurePresentation
{
    QString message;
    bool credentialsProblem = false;
    bool canceled = false;
    int kind = 1;

    bool operator==(const SignInFailurePresentation& o) const
    {
        return message == o.message && credentialsProblem == o.credentialsProblem && canceled == o.canceled
               && kind == o.kind;
    }
};

// The row to select: the trimmed preferred code when listed, else the first row flagged current, else
// the trimmed fallback code when listed, else the first row; an empty organization for no rows.
Organization chooseOrganization(const QList<Organization>& organizations, const QString& preferredCode,
                                const QString& fallbackCode);

QList<Entry> filterEntries(const QList<Entry>& entries, const EntryFilter& filter);
bool entryMatchesResultTypes(const Entry& entry, const EntryFilter& filter);
bool entryMatchesSearchText(const Entry& entry, const EntryFilter& filter);

// The 18 result-type codes the cloud page knows, ascending.
const QStringList& knownResultTypeCodes();
// Trimmed, without empty and repeated codes, sorted ascending (case-sensitive). Unknown codes stay.
QStringList normalizeResultTypeCodes(const QStringList& codes);
QString resultTypeLabel(const QString& code);
QString resultTypeSummary(const Entry& entry);
QString entryFormatText(const Entry& entry);

// The downloadable result files of a finished (or status-less) "210" package; empty for any other.
QList<DataFile> downloadableFiles(const DataPackage& package);
// The preferred downloadable file of a "210" package, else the first file with a file id.
DataFile preferredDownloadFile(const DataPackage& package);

int entryDownloadPercent(const Entry& entry);
QString entryUpdatedDateText(const Entry& entry);
QString materializationProgressText(const MaterializationProgress& progress, bool withElapsed);
SignInFailurePresentation signInFailurePresentation(const QString& code);

} // namespace ResourceCenterVespira

struct ResourceCenterVespiraEntryInteractionPresentation
{
    int state = 0;
    QString text;
    ResourceCenterVespira::EntryInteractionKind kind = ResourceCenterVespira::EntryInteractionKind::None;
    int percent = -1;
    bool percentKnown = false;
};

namespace ResourceCenterVespira {
ResourceCenterVespiraEntryInteractionPresentation entryInteractionPresentation(const Entry& entry);
} // namespace ResourceCenterVespira
