/*
 * Implements the cloud view's presentation rules. These cover which organization to select, which
 * entries a filter keeps, and how result types, formats and dates are labelled. They also decide
 * which files of a package can be downloaded and what text, action and percent an entry row shows.
 * filterEntries combines the kind switches with entryMatchesResultTypes, a downloadability test
 * and entryMatchesSearchText, and the search matches the same labels the row displays. Download
 * and extraction progress flow from entryDownloadPercent and materializationProgressText into
 * entryInteractionPresentation.
 */
#include "VespiraPresentation.h"

#include "ResourceCenterDisplayFormatter.h"
#include "VespiraIdentity.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace ResourceCenterVespira {

namespace {

// The context must equal the one used in the QT_TRANSLATE_NOOP tables below, or those marked texts
// are never found in the translations.
QString viewText(const char* text)
{
    return QCoreApplication::translate("ResourceCenterVespiraView", text);
}

QString progressText(const char* text)
{
    return QCoreApplication::translate("VespiraMaterializationProgress", text);
}

// The pointer refers into the caller's list and is copied out at once. An empty code never
// matches, even a row whose code is empty.
const Organization* findCode(const QList<Organization>& organizations, const QString& code)
{
    if (code.isEmpty())
        return nullptr;
    for (const Organization& o : organizations) {
        if (o.orgCode == code)
            return &o;
    }
    return nullptr;
}

// The organization id prefix wins over kind. An unknown kind gives an empty label, which can never
// contain a non-empty search needle.
QString kindLabel(const Entry& entry)
{
    if (entry.entryId.startsWith(QLatin1String("vespira-organization:")))
        return viewText("Organization");
    switch (entry.kind) {
    case 0:
        return viewText("Project");
    case 1:
        return viewText("Data Set");
    case 2:
        return viewText("Result");
    default:
        return QString();
    }
}

// Percent of an extraction: 100 only when finished with everything extracted, else at most 99.
int extractionPercent(const MaterializationProgress& p)
{
    // -1 means unknown: no positive total, a negative count, or more extracted than the total.
    if (p.totalBytesToExtract <= 0 || p.extractedBytes < 0 || p.extractedBytes > p.totalBytesToExtract)
        return -1;
    if (p.extractionComplete && p.extractedBytes == p.totalBytesToExtract)
        return 100;
    // The cap reserves 100 for the finished case: 1000 of 1000 bytes before extractionComplete is
    // set shows 99, and 950 of 1000 shows 95.
    return std::min(99, int(double(p.extractedBytes) * 100.0 / double(p.totalBytesToExtract)));
}

QString phaseLabel(int phase)
{
    // Positions follow MaterializationProgress::phase 1 to 7, from verify to cleanup. Phase 1
    // reads index 0, and phase 0 or any value above 7 gives an empty label.
    static const char* const labels[] = {QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Verifying"),
                                         QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Preparing local data"),
                                         QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Extracting"),
                                         QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Checking extracted data"),
                                         QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Saving results"),
                                         QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Recovering results"),
                                         QT_TRANSLATE_NOOP("VespiraMaterializationProgress", "Cleaning up temporary files")};
    return phase >= 1 && phase <= 7 ? progressText(labels[phase - 1]) : QString();
}

} // namespace

// By default only result type "210" is listed, matched by the "any" rule.
EntryFilter::EntryFilter()
    : resultTypes{QStringLiteral("210")}
{
}

Organization chooseOrganization(const QList<Organization>& organizations, const QString& preferredCode,
                                const QString& fallbackCode)
{
    // The preferred code is trimmed, but row codes are compared exactly, so a row stored with
    // spaces never matches.
    if (const Organization* o = findCode(organizations, preferredCode.trimmed()))
        return *o;
    for (const Organization& o : organizations) {
        if (o.currentFlag)
            return o;
    }
    if (const Organization* o = findCode(organizations, fallbackCode.trimmed()))
        return *o;
    return organizations.isEmpty() ? Organization() : organizations.first();
}

bool entryMatchesResultTypes(const Entry& entry, const EntryFilter& filter)
{
    // Filter codes are normalised, but the entry's own codes are tested exactly. Example: filter
    // {" 210", "201"} becomes {"201", "210"}. An entry typed ["210"] passes with match 1 and fails
    // with any other non-zero value.
    if (filter.resultTypeMatch == 0)
        return true;
    const QStringList codes = normalizeResultTypeCodes(filter.resultTypes);
    if (codes.isEmpty())
        return true;
    if (filter.resultTypeMatch == 1)
        return std::any_of(codes.begin(), codes.end(), [&](const QString& c) { return entry.resultTypes.contains(c); });
    return std::all_of(codes.begin(), codes.end(), [&](const QString& c) { return entry.resultTypes.contains(c); });
}

bool entryMatchesSearchText(const Entry& entry, const EntryFilter& filter)
{
    // A blank search keeps every entry.
    const QString needle = filter.searchText.trimmed();
    if (needle.isEmpty())
        return true;
    // The search covers the same texts a row shows. The size appears only for results with a
    // positive size. Only non-results have a date, which is also offered as "Updated <date>" so
    // the translated word matches too.
    const QString date = entryUpdatedDateText(entry);
    const QString texts[] = {
        entry.name,
        kindLabel(entry),
        resultTypeSummary(entry),
        entryFormatText(entry),
        entry.kind == 2 && entry.dataFile.size > 0 ? ResourceCenterDisplayFormatter::formatByteSize(entry.dataFile.size, 2)
                                                   : QString(),
        date,
        date.isEmpty() ? QString() : viewText("Updated %1").arg(date),
        entryInteractionPresentation(entry).text,
    };
    return std::any_of(std::begin(texts), std::end(texts),
                       [&](const QString& t) { return t.contains(needle, Qt::CaseInsensitive); });
}

// A site is kept when any of the three switches is on and skips the type and download tests. A
// data set needs data sets or results shown, and a result needs showResults. Any other kind is
// never kept.
QList<Entry> filterEntries(const QList<Entry>& entries, const EntryFilter& filter)
{
    QList<Entry> kept;
    for (const Entry& e : entries) {
        bool admitted = false;
        if (e.kind == 0) {
            admitted = filter.showSites || filter.showDataSets || filter.showResults;
        } else if (e.kind == 1 || e.kind == 2) {
            admitted = (e.kind == 1 ? (filter.showDataSets || filter.showResults) : filter.showResults)
                       && entryMatchesResultTypes(e, filter);
            // The downloadability test also applies to data sets and reads their downloadFile.
            // With the default value 1, a data set without a downloadable file is dropped.
            if (admitted && filter.downloadability == 1)
                admitted = isDownloadableResultFile(e.downloadFile);
            else if (admitted && filter.downloadability == 2)
                admitted = !isDownloadableResultFile(e.downloadFile);
        }
        if (admitted && entryMatchesSearchText(e, filter))
            kept.append(e);
    }
    return kept;
}

// The order is ascending and must stay aligned with the label table in resultTypeLabel, since a
// code's index selects its label.
const QStringList& knownResultTypeCodes()
{
    static const QStringList codes = {
        QStringLiteral("001"), QStringLiteral("002"), QStringLiteral("101"), QStringLiteral("201"),
        QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("204"), QStringLiteral("205"),
        QStringLiteral("206"), QStringLiteral("207"), QStringLiteral("208"), QStringLiteral("209"),
        QStringLiteral("210"), QStringLiteral("211"), QStringLiteral("212"), QStringLiteral("213"),
        QStringLiteral("301"), QStringLiteral("302"),
    };
    return codes;
}

QStringList normalizeResultTypeCodes(const QStringList& codes)
{
    QStringList out;
    for (const QString& code : codes) {
        const QString c = code.trimmed();
        if (!c.isEmpty() && !out.contains(c))
            out.append(c);
    }
    // Sorting after removing repeats makes the result independent of input order, so equal code
    // sets compare equal.
    std::sort(out.begin(), out.end());
    return out;
}

QString resultTypeLabel(const QString& code)
{
    // Positional: entry i labels knownResultTypeCodes()[i], so a new code needs its label at the
    // same index.
    static const char* const labels[] = {
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "BELMO Raw Data"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "KORVA Raw Data"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Image Modeling"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Point Cloud LAS"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Orthophoto TIF"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "OSGB Model"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "DSM"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "OBJ Model"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "KORVA Realtime Point Cloud"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "KORVA Refined Point Cloud"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "KORVA Modeling Result"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Panorama Result"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "VARNEL"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "DEM"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "TOBLIN"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Vector Layer"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Volume Calculation"),
        QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Volume Comparison"),
    };
    const QString c = code.trimmed();
    const int index = knownResultTypeCodes().indexOf(c);
    // Unknown codes come back trimmed but otherwise unchanged; a blank code gives an empty text.
    return index >= 0 ? viewText(labels[index]) : c;
}

QString resultTypeSummary(const Entry& entry)
{
    QStringList labels;
    for (const QString& code : entry.resultTypes) {
        const QString label = resultTypeLabel(code);
        // Repeats are removed by label, not by code, and the entry's order is kept. Blank codes
        // add nothing.
        if (!label.isEmpty() && !labels.contains(label))
            labels.append(label);
    }
    return labels.join(QStringLiteral(" / "));
}

QString entryFormatText(const Entry& entry)
{
    // The format comes first from the data file's type. Otherwise it is the label of the single
    // result type, taken from the package type when the entry lists none. Example: no types and
    // package "201" give "Point Cloud LAS". "210", no codes or several codes give an empty text.
    if (entry.kind != 2)
        return QString();
    const QString format = dataFormatNameForFileType(entry.dataFile.type);
    if (!format.isEmpty())
        return format;
    const QStringList codes = normalizeResultTypeCodes(
        entry.resultTypes.isEmpty() ? QStringList{entry.dataPackage.type} : entry.resultTypes);
    if (codes.contains(QLatin1String("210")) || codes.size() != 1)
        return QString();
    return resultTypeLabel(codes.first());
}

QList<DataFile> downloadableFiles(const DataPackage& package)
{
    QList<DataFile> files;
    const QString status = package.status.trimmed();
    // A blank status counts as finished. Any package type other than "210" yields no files.
    if (package.type != QLatin1String("210") || !(status.isEmpty() || isProcessedFileStatus(status)))
        return files;
    for (const DataFile& f : package.files) {
        if (isDownloadableResultFile(f))
            files.append(f);
    }
    return files;
}

DataFile preferredDownloadFile(const DataPackage& package)
{
    // A "210" package picks among its downloadable files only, which may be none. Other types take
    // the first file with a non-blank fid, else a default DataFile.
    if (package.type == QLatin1String("210"))
        return selectPreferredDataFile(downloadableFiles(package));
    for (const DataFile& f : package.files) {
        if (!f.fid.trimmed().isEmpty())
            return f;
    }
    return DataFile();
}

int entryDownloadPercent(const Entry& entry)
{
    const MaterializationProgress& m = entry.materialization;
    // Phase 0 is a plain download. An explicit progressPercent wins, capped at 100. Otherwise
    // bytes are used: 512 of 2048 gives 25, and 3000 of 2000 clamps to 100. While materialising,
    // only extraction (phase 3) has a percent.
    if (m.phase == 0) {
        if (entry.progressPercent >= 0)
            return std::min(entry.progressPercent, 100);
        if (entry.bytesReceived >= 0 && entry.bytesTotal > 0)
            return int(std::clamp<qint64>(entry.bytesReceived * 100 / entry.bytesTotal, 0, 100));
        return -1;
    }
    return m.phase == 3 ? extractionPercent(m) : -1;
}

QString entryUpdatedDateText(const Entry& entry)
{
    // Results never show a date. Other entries use their local date in the fixed yyyy/MM/dd
    // pattern.
    if (entry.kind == 2 || !entry.updatedAt.isValid())
        return QString();
    return QLocale().toString(entry.updatedAt.toLocalTime().date(), QStringLiteral("yyyy/MM/dd"));
}

QString materializationProgressText(const MaterializationProgress& progress, bool withElapsed)
{
    if (progress.phase == 0)
        return QString();
    const QString label = phaseLabel(progress.phase);
    // The verify phase and calls without elapsed time show the bare phase label.
    if (!withElapsed || progress.phase == 1)
        return label;
    // Elapsed time is shown as m:ss with negative values read as 0. Example: 125000 ms gives 125
    // s, shown as "2:05".
    const qint64 seconds = std::max<qint64>(0, progress.elapsedMsec) / 1000;
    const QString elapsed =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    const int percent = progress.phase == 3 ? extractionPercent(progress) : -1;
    if (percent >= 0) {
        // Values below one byte are shown as "0 B" instead of going through the byte formatter.
        const QString extracted = progress.extractedBytes < 1
                                      ? QStringLiteral("0 B")
                                      : ResourceCenterDisplayFormatter::formatByteSize(progress.extractedBytes, 2);
        return progressText("Extracting · %1% · %2 / %3 extracted · %4 elapsed")
            .arg(QString::number(percent), extracted,
                 ResourceCenterDisplayFormatter::formatByteSize(progress.totalBytesToExtract, 2), elapsed);
    }
    // Phases without a known extraction percent show only the label and the elapsed time.
    return progressText("%1 · %2 elapsed").arg(label, elapsed);
}

SignInFailurePresentation signInFailurePresentation(const QString& code)
{
    struct Row
    {
        const char* code;
        const char* message;
        bool credentials;
        bool canceled;
        int kind;
    };
    // Codes are matched after trimming and case-sensitively. The credentials and canceled flags
    // and the kind are copied as listed.
    static const Row rows[] = {
        {"LOGIN_INPUT_REQUIRED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Enter your username and password."),
         true, false, 1},
        {"LOGIN_CREDENTIAL_INVALID",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "The username or password is incorrect."), true, false, 1},
        {"LOGIN_LOCAL_SIGN_IN_UNSUPPORTED",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "This sign-in method is not supported."), false, false, 0},
        {"LOGIN_USER_INFO_UNAVAILABLE",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Account information could not be loaded. Try again later."),
         false, false, 1},
        {"LOGIN_ACCOUNT_FORBIDDEN", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "This account does not have access."),
         true, false, 2},
        {"NO_PERMISSION", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "This account does not have access."), true,
         false, 2},
        {"RATE_LIMITED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Too many sign-in attempts. Try again later."),
         false, false, 0},
        {"REQUEST_CANCELED", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Sign-in was canceled. Try again."), false,
         true, 0},
        {"REQUEST_TIMEOUT",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Sign-in timed out. Check your network and try again."), false,
         false, 1},
        {"LOGIN_REQUEST_NOT_STARTED",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Sign-in could not be started. Try again later."), false, false,
         1},
        {"NETWORK_ERROR",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "Network connection failed. Check your network and try again."),
         false, false, 1},
        {"LOGIN_RESPONSE_INVALID", QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "The server response is incomplete."),
         false, false, 1},
        {"RESPONSE_INVALID",
         QT_TRANSLATE_NOOP("ResourceCenterVespiraView", "The server returned an invalid response. Try again later."),
         false, false, 1},
    };
    const QString c = code.trimmed();
    SignInFailurePresentation out;
    for (const Row& row : rows) {
        if (c == QLatin1String(row.code)) {
            out.message = viewText(row.message);
            out.credentialsProblem = row.credentials;
            out.canceled = row.canceled;
            out.kind = row.kind;
            return out;
        }
    }
    // An unknown or blank code gets the generic message with the struct defaults: no credentials
    // problem, not canceled, kind 1.
    out.message = viewText("Sign-in failed. Try again later.");
    return out;
}

ResourceCenterVespiraEntryInteractionPresentation entryInteractionPresentation(const Entry& entry)
{
    ResourceCenterVespiraEntryInteractionPresentation p;
    // Only result entries whose download file is downloadable get a state, text or action. Every
    // other entry keeps state 0, kind None and percent -1.
    if (entry.kind != 2 || !isDownloadableResultFile(entry.downloadFile))
        return p;
    p.state = entry.downloadState;
    switch (entry.downloadState) {
    case 2:
        // While materialising, the phase label replaces "Downloading", without elapsed time.
        // Pausing is offered only when the entry allows it.
        p.text = entry.materialization.phase != 0 ? materializationProgressText(entry.materialization, false)
                                                  : viewText("Downloading");
        p.kind = entry.canPause ? EntryInteractionKind::PauseDownload : EntryInteractionKind::None;
        p.percent = entryDownloadPercent(entry);
        break;
    case 3:
        p.text = viewText("Paused");
        p.kind = EntryInteractionKind::ResumeDownload;
        p.percent = entryDownloadPercent(entry);
        break;
    case 4:
        p.text = viewText("Download failed");
        p.kind = EntryInteractionKind::RetryDownload;
        break;
    case 5:
        p.text = viewText("Downloaded");
        p.kind = EntryInteractionKind::OpenCurrentWindow;
        break;
    default:
        // States 0 and 1, and any negative state, offer Download. Any other unlisted state offers
        // nothing.
        p.kind = entry.downloadState <= 1 ? EntryInteractionKind::Download : EntryInteractionKind::None;
        break;
    }
    // Only the downloading and paused states set a percent, so failed and downloaded rows report
    // it as unknown.
    p.percentKnown = p.percent >= 0;
    return p;
}

} // namespace ResourceCenterVespira
