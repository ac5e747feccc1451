/*
 * Unit tests of the Download Center's row pieces, run without network or view. They cover the text
 * helpers for sizes, speeds, remaining times and search strings, and DownloadItemTable, which
 * keeps items as rows of a QStandardItemModel keyed by their key string. They also cover
 * DownloadFilterProxyModel, which presents that one source model as either the active or the
 * completed list. FixedLocale pins the default locale so number formatting is predictable, and
 * makeItem builds items whose completed flag and status agree. DownloadFilterTest wires one table
 * and two proxies over a single model, so each test only adds items and reads keys back from a
 * proxy.
 */
#include "DownloadCenterItems.h"
#include "DownloadFilterProxyModel.h"
#include "VespiraRegions.h"

#include <QLocale>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace ResourceCenterDownloadCenter;
using namespace ResourceCenterVespira;
using Item = ResourceCenterDownloadItem;

namespace {

// Scoped guard: sets the default QLocale to US English and restores the saved default in its
// destructor, so an assertion that returns early cannot leak the locale into later tests.
class FixedLocale
{
public:
    FixedLocale() : m_saved(QLocale()) { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~FixedLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// The file name equals the key, so the display text of a row identifies it; completed items get
// Downloaded and all others get Downloading.
Item makeItem(const QString& key, bool completed = false)
{
    Item item;
    item.key = key;
    item.fileName = key;
    item.completed = completed;
    item.status = completed ? Downloaded : Downloading;
    return item;
}

TEST(DownloadCenterTexts, SizeSpeedRemainingAndTransfer)
{
    FixedLocale locale;
    struct Case
    {
        const char* label;
        qint64 received;
        qint64 total;
        const char* expected;
    };
    // A negative total prints a dash, and negative received bytes are clamped to zero. 1536 B is
    // 1.5 × 1024 and prints as 1.50 KB; 3 × 1024 × 1024 prints as 3.00 MB, so sizes use two
    // decimals.
    const Case sizes[] = {
        {"unknown total", 0, -1, "0 B / \u2014"},
        {"zero total", 0, 0, "0 B / 0 B"},
        {"negative received", -5, 2048, "0 B / 2.00 KB"},
        {"partial", 1536, 3 * 1024 * 1024, "1.50 KB / 3.00 MB"},
    };
    for (const Case& c : sizes) {
        Item item;
        item.receivedBytes = c.received;
        item.totalBytes = c.total;
        EXPECT_EQ(sizeProgressText(item), QString::fromUtf8(c.expected)) << c.label;
    }

    // A negative speed means no speed and gives an empty string; speeds use one decimal (1536 →
    // 1.5 KB/s), where sizes use two.
    EXPECT_EQ(speedText(-1), QString());
    EXPECT_EQ(speedText(0), QStringLiteral("0 B/s"));
    EXPECT_EQ(speedText(1536), QStringLiteral("1.5 KB/s"));

    // 307 s is 5 min 7 s → 05:07. 3907 s is 1 h 5 min 7 s → 1:05:07, an unpadded hour in front.
    // 36000 s → 10:00:00. A negative value gives nothing.
    const QPair<qint64, const char*> times[] = {
        {-1, ""}, {0, "Remaining 00:00"}, {307, "Remaining 05:07"}, {3907, "Remaining 1:05:07"},
        {36000, "Remaining 10:00:00"}};
    for (const auto& t : times)
        EXPECT_EQ(remainingTimeText(t.first), QString::fromUtf8(t.second)) << t.first;

    Item downloading = makeItem(QStringLiteral("task:a"));
    downloading.displayedSpeedBytesPerSecond = 2048;
    downloading.displayedRemainingSeconds = 65;
    // 65 s renders as 01:05; speed and time are joined by a middle dot, and each part is dropped
    // when its value is -1.
    EXPECT_EQ(transferText(downloading), QStringLiteral("2.0 KB/s \u00B7 Remaining 01:05"));
    downloading.displayedSpeedBytesPerSecond = -1;
    EXPECT_EQ(transferText(downloading), QStringLiteral("Remaining 01:05"));
    downloading.displayedRemainingSeconds = -1;
    // With neither speed nor remaining time, transferText falls back to the item's state text.
    EXPECT_EQ(transferText(downloading), stateText(downloading)) << "no rate: the state text";
    // A paused item shows its state text even though a speed is set.
    Item paused = downloading;
    paused.status = Paused;
    paused.displayedSpeedBytesPerSecond = 100;
    EXPECT_EQ(transferText(paused), stateText(paused));
}

TEST(DownloadCenterTexts, SearchTextJoinsTheNonEmptyFields)
{
    Item item = makeItem(QStringLiteral("history:1"), true);
    item.fileName = QStringLiteral("Harbour.ply");
    item.dataFormatName = QStringLiteral("PLY");
    item.orgName = QStringLiteral("Survey Co");
    item.dataSetName = QStringLiteral("Pier");
    item.localPath = QStringLiteral("/data/Harbour/Harbour.ply");
    // Fields are joined by newlines in this order: file name, format, organisation, data set,
    // local path.
    EXPECT_EQ(searchText(item), QStringLiteral("Harbour.ply\nPLY\nSurvey Co\nPier\n/data/Harbour/Harbour.ply"));
    // Once the item is no longer completed, its state text is appended as the last line.
    item.completed = false;
    item.status = Paused;
    EXPECT_TRUE(searchText(item).endsWith(QLatin1Char('\n') + stateText(item))) << "active rows carry their state";
}

TEST(DownloadCenterRows, RowIndexStaysDenseUnderUpsertAndRemove)
{
    QStandardItemModel model(0, 1);
    DownloadItemTable table(&model);
    // Each emission carries the new unread completed count as its first argument.
    QSignalSpy unread(&table, &DownloadItemTable::unreadCompletedCountChanged);

    // A key of only spaces counts as blank and adds no row.
    table.upsertItem(makeItem(QStringLiteral("  ")));
    EXPECT_EQ(model.rowCount(), 0) << "blank key ignored";

    Item a = makeItem(QStringLiteral("history:a"), true);
    a.unread = true;
    table.upsertItem(a);
    table.upsertItem(makeItem(QStringLiteral("history:b"), true));
    table.upsertItem(makeItem(QStringLiteral("task:c")));
    Item b2 = makeItem(QStringLiteral("history:b"), true);
    b2.fileName = QStringLiteral("renamed");
    // The second upsert of history:b replaces its data in place, so it stays at row 1 and shows
    // the new display text.
    table.upsertItem(b2);
    ASSERT_EQ(model.rowCount(), 3) << "second insert updates in place";
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("renamed"));
    // Only a was marked unread.
    EXPECT_EQ(table.unreadCount(), 1);

    // Removing a middle row moves later rows up: task:c goes from row 2 to row 1, and rowOf
    // follows. At this point the spy holds a single emission, carrying 1.
    table.removeItem(QStringLiteral("history:b"));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(table.rowOf(QStringLiteral("history:a")), 0);
    EXPECT_EQ(table.rowOf(QStringLiteral("task:c")), 1);
    EXPECT_EQ(model.index(1, 0).data(KeyRole).toString(), QStringLiteral("task:c"));
    EXPECT_EQ(unread.size(), 1);
    EXPECT_EQ(unread.at(0).at(0).toInt(), 1);

    table.removeItem(QStringLiteral("history:a"));
    EXPECT_EQ(table.rowOf(QStringLiteral("task:c")), 0);
    // Removing a, the last unread item, emits 0 as the second emission.
    EXPECT_EQ(unread.last().at(0).toInt(), 0);
    // An unknown key changes no row and emits nothing.
    table.removeItem(QStringLiteral("nothing"));
    EXPECT_EQ(unread.size(), 2) << "no row, no signal";
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data(2058).toInt(), 2);
}

TEST(DownloadCenterRows, RolesFollowTheItem)
{
    QStandardItemModel model(0, 1);
    DownloadItemTable table(&model);

    // A completed item in preparation; each case below rewrites its extraction fields and upserts
    // the same key again.
    Item extract = makeItem(QStringLiteral("history:x"), true);
    extract.preparing = true;
    extract.materialization.phase = 3;
    extract.materialization.totalBytesToExtract = 200;
    struct Case
    {
        const char* label;
        int phase;
        qint64 extracted;
        bool final;
        int percent;
        bool busy;
    };
    // In phase 3, percent is extracted over total: 50/200 → 25. All 200 bytes without
    // extractionComplete stays at 99, and only the final flag gives 100. Phase 2 has no percent
    // (-1) and reports busy instead.
    const Case cases[] = {{"quarter", 3, 50, false, 25, false},
                          {"all but not final", 3, 200, false, 99, false},
                          {"final", 3, 200, true, 100, false},
                          {"other phase", 2, 50, false, -1, true}};
    for (const Case& c : cases) {
        extract.materialization.phase = c.phase;
        extract.materialization.extractedBytes = c.extracted;
        extract.materialization.extractionComplete = c.final;
        table.upsertItem(extract);
        const QModelIndex index = model.index(table.rowOf(extract.key), 0);
        EXPECT_EQ(index.data(PercentRole).toInt(), c.percent) << c.label;
        EXPECT_EQ(index.data(BusyRole).toBool(), c.busy) << c.label;
        EXPECT_TRUE(index.data(MaterializingRole).toBool());
        EXPECT_FALSE(index.data(CanOpenRole).toBool()) << "no open while preparing";
    }

    // A running preparation keeps the progress it reported over a rewrite of the same copy.
    Item rewritten = extract;
    rewritten.materialization = ResourceCenterVespira::MaterializationProgress();
    table.upsertItem(rewritten, true);
    EXPECT_EQ(table.item(extract.key).materialization, extract.materialization);

    Item failed = makeItem(QStringLiteral("task:f"));
    failed.status = Failed;
    failed.entryId = QStringLiteral("e1");
    // A failure at the extract stage turns the retry label into Retry Extraction.
    failed.error.stage = QStringLiteral("extract");
    table.upsertItem(failed);
    QModelIndex index = model.index(table.rowOf(failed.key), 0);
    EXPECT_TRUE(index.data(FailedRole).toBool());
    EXPECT_TRUE(index.data(CanRetryRole).toBool());
    EXPECT_EQ(index.data(RetryTextRole).toString(), QStringLiteral("Retry Extraction"));
    EXPECT_FALSE(index.data(Qt::ToolTipRole).toString().isEmpty());
    // A failed task can still be stopped, and its transfer rate is hidden.
    EXPECT_TRUE(index.data(CanStopRole).toBool());
    EXPECT_FALSE(index.data(TransferRateVisibleRole).toBool());

    // Missing local data: delete is relabelled Remove and stays enabled although in use, and retry
    // becomes Download Again.
    Item missing = makeItem(QStringLiteral("history:m"), true);
    missing.availability = QStringLiteral("Missing");
    missing.directoryPath = QStringLiteral("/d/m");
    missing.inUse = true;
    table.upsertItem(missing);
    index = model.index(table.rowOf(missing.key), 0);
    EXPECT_EQ(index.data(DeleteTextRole).toString(), QStringLiteral("Remove"));
    EXPECT_TRUE(index.data(DeleteEnabledRole).toBool()) << "a missing copy can be removed even in use";
    EXPECT_FALSE(index.data(LocalDataPresentRole).toBool());
    EXPECT_EQ(index.data(RetryTextRole).toString(), QStringLiteral("Download Again"));

    // While a deletion snapshot exists the row shows the snapshot, permissions come from the item.
    Item deleting = makeItem(QStringLiteral("history:d"), true);
    deleting.fileName = QStringLiteral("now");
    deleting.deleting = true;
    deleting.deletionEntry.journalId = QStringLiteral("j1");
    deleting.localPath = QStringLiteral("/d/file.ply");
    Item before = deleting;
    before.fileName = QStringLiteral("before");
    before.deleting = false;
    before.sizeBytes = 4096;
    // The snapshot is looked up by the deletion entry's journal id. Title and size come from it
    // ("before", 4096), while open and delete stay off because the live item is deleting.
    table.deletionPresentations.insert(QStringLiteral("j1"), before);
    table.upsertItem(deleting);
    index = model.index(table.rowOf(deleting.key), 0);
    EXPECT_EQ(index.data(TitleRole).toString(), QStringLiteral("before"));
    EXPECT_EQ(index.data(SizeBytesRole).toLongLong(), 4096);
    EXPECT_FALSE(index.data(CanOpenRole).toBool());
    EXPECT_FALSE(index.data(DeleteVisibleRole).toBool());
}

// The two lists over one source model: account filter, trimmed case-insensitive search, sorting.
class DownloadFilterTest : public ::testing::Test
{
protected:
    // Both proxies read the model the table writes, so every add reaches both lists, subject to
    // each proxy's filter.
    void SetUp() override
    {
        active.setSourceModel(&model);
        completed.setSourceModel(&model);
    }
    void add(Item item) { table.upsertItem(item); }
    QStringList keys(const QSortFilterProxyModel& proxy) const
    {
        QStringList out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out << proxy.index(r, 0).data(KeyRole).toString();
        return out;
    }

    QStandardItemModel model{0, 1};
    DownloadItemTable table{&model};
    // Constructed with false this is the active list and with true the completed list, as the
    // tests below use them.
    DownloadFilterProxyModel active{false};
    DownloadFilterProxyModel completed{true};
};

TEST_F(DownloadFilterTest, ActiveRowsOnlyForTheSignedInAccount)
{
    Item task = makeItem(QStringLiteral("task:1"));
    task.serviceRegion = Europe;
    // The stored scope has surrounding blanks; matching trims both sides but keeps case.
    task.accountScopeId = QStringLiteral(" scope-a ");
    add(task);
    add(makeItem(QStringLiteral("history:1"), true));

    struct Case
    {
        const char* label;
        bool signedIn;
        int region;
        const char* scope;
        bool visible;
    };
    // A signed-out context, another region, Auto, a blank scope or a scope differing in case all
    // hide the task row. history:1 never shows in the active list because it is completed.
    const Case cases[] = {{"signed out", false, Europe, "scope-a", false},
                          {"same account", true, Europe, "scope-a", true},
                          {"scope with blanks", true, Europe, "  scope-a", true},
                          {"other region", true, Japan, "scope-a", false},
                          {"auto region is not concrete", true, Auto, "scope-a", false},
                          {"empty scope", true, Europe, "  ", false},
                          {"scope differs in case", true, Europe, "SCOPE-A", false}};
    for (const Case& c : cases) {
        active.setAccountContext(c.signedIn, c.region, QString::fromUtf8(c.scope));
        EXPECT_EQ(active.rowCount(), c.visible ? 1 : 0) << c.label;
        EXPECT_EQ(completed.rowCount(), 1) << c.label << ": completed rows never filtered by account";
    }
}

TEST_F(DownloadFilterTest, SearchIsTrimmedAndIgnoresCase)
{
    Item a = makeItem(QStringLiteral("history:a"), true);
    a.fileName = QStringLiteral("Harbour.ply");
    Item b = makeItem(QStringLiteral("history:b"), true);
    b.fileName = QStringLiteral("Bridge.ply");
    b.orgName = QStringLiteral("Harbourmaster");
    add(a);
    add(b);
    // "harbour" matches a by file name and b by organisation; empty or blank text shows every row.
    const QPair<const char*, int> cases[] = {{"", 2}, {"  harbour  ", 2}, {"BRIDGE", 1}, {"pier", 0}, {" ", 2}};
    for (const auto& c : cases) {
        completed.setSearchText(QString::fromUtf8(c.first));
        EXPECT_EQ(completed.rowCount(), c.second) << c.first;
    }
    completed.setSearchText(QStringLiteral(" bridge "));
    // The proxy stores the trimmed text, not the text it was given.
    EXPECT_EQ(completed.searchText(), QStringLiteral("bridge"));
}

TEST_F(DownloadFilterTest, SortTieBreaksReadTheSameInBothDirections)
{
    const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    auto completedItem = [&](const char* key, const char* name, int minutes, qint64 size) {
        Item item = makeItem(QString::fromUtf8(key), true);
        item.fileName = QString::fromUtf8(name);
        item.completedAtUtc = t0.addSecs(60 * minutes);
        item.sizeBytes = size;
        return item;
    };
    add(completedItem("history:c", "Same.ply", 5, 10));
    add(completedItem("history:a", "Same.ply", 9, 30));
    add(completedItem("history:b", "Same.ply", 9, 20));
    add(completedItem("history:d", "alpha.ply", 1, 40));

    completed.setSortRole(SortNameRole);
    // 'alpha' sorts before 'Same' although 'S' precedes 'a' in ASCII, so names compare without
    // case. The three Same.ply rows order newest first (a and b at 9 minutes, then c at 5), and
    // the a/b tie goes by key.
    completed.sort(0, Qt::AscendingOrder);
    // Same names: newest completion first; equal times: key ascending.
    EXPECT_EQ(keys(completed), (QStringList{"history:d", "history:a", "history:b", "history:c"}));
    // Descending reverses only the name order; the tie-breaks keep newest first and keys
    // ascending, giving a, b, c, then d.
    completed.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(keys(completed), (QStringList{"history:a", "history:b", "history:c", "history:d"}));

    completed.setSortRole(SizeBytesRole);
    completed.sort(0, Qt::DescendingOrder);
    // Sizes 40, 30, 20, 10 in descending order.
    EXPECT_EQ(keys(completed), (QStringList{"history:d", "history:a", "history:b", "history:c"}));

    completed.setSortRole(CompletedAtRole);
    completed.sort(0, Qt::DescendingOrder);
    // Times 9, 9, 5, 1 minutes; the a/b tie is ordered by ascending key.
    EXPECT_EQ(keys(completed), (QStringList{"history:a", "history:b", "history:c", "history:d"}));
    completed.sort(0, Qt::AscendingOrder);
    // Ascending times give d (1), c (5), then a and b still in key order, not reversed.
    EXPECT_EQ(keys(completed), (QStringList{"history:d", "history:c", "history:a", "history:b"}));

    // Active rows: equal start times fall back to the key, ascending either way.
    for (const char* key : {"task:y", "task:x"}) {
        Item task = makeItem(QString::fromUtf8(key));
        task.startedAtUtc = t0;
        task.serviceRegion = Europe;
        task.accountScopeId = QStringLiteral("s");
        add(task);
    }
    // The task rows are visible only once the context matches their region and scope.
    active.setAccountContext(true, Europe, QStringLiteral("s"));
    active.setSortRole(StartedAtRole);
    // Equal start times fall back to ascending key in both sort orders.
    for (auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        active.sort(0, order);
        EXPECT_EQ(keys(active), (QStringList{"task:x", "task:y"})) << order;
    }
}

} // namespace
