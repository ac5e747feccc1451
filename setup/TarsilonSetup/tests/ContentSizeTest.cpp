/*
 * Table-driven checks of computeInstallContentSize: one table of inputs that must succeed with
 * given totals, and one of inputs that must be refused with an exact message. Every row runs
 * against the same three-component model from model(), where "core" is the required component and
 * the two "features\..." components are optional, owning one feature id each. A success row
 * compares required bytes, per-feature bytes, selected bytes and selected file count. A refusal
 * row compares only the false return and the error text.
 */
#include <TarsilonSetup/InstallContentSize.h>

#include <QtPrinters.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Largest qint64; rows place sums exactly at this limit or one past it.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Built fresh on each call, so the Refusals variants can each edit their own copy. The true flag
// marks the first component as required: the "no required component" row removes just that one.
// The third field holds the feature ids, which become the keys of optionalFeatureBytes.
DeliveryModel model()
{
    DeliveryModel m;
    m.schemaVersion = 1;
    m.components = {{"core", true, {"baseApplication"}, {"Core"}},
                    {"features\\cloud", false, {"cloudSync"}, {"Sync"}},
                    {"features\\maps", false, {"maps"}, {"Maps"}}};
    return m;
}

// One accepted case. Each entry is written as {path, owning component ids, size}, and selected
// lists the chosen component ids.
struct Row
{
    const char* label;
    QList<InstallContentEntry> entries;
    QStringList selected;
    // Brace order in the rows is {requiredBytes, optionalFeatureBytes, selectedBytes,
    // selectedFileCount}.
    InstallContentSize expected;
};

// One refused case. It carries its own model so that model-level rules can be broken without
// touching the entries.
struct Refusal
{
    const char* label;
    QList<InstallContentEntry> entries;
    QStringList selected;
    DeliveryModel model;
    QString message;
};

} // namespace

TEST(ContentSize, Totals)
{
    // Each optional feature id is expected as a key even at zero bytes, so rows that touch no
    // feature still expect both keys.
    const QMap<QString, qint64> none = {{"cloudSync", 0}, {"maps", 0}};
    // Worked row two: core's 100 bytes are required, and libSync's 20 go to cloudSync.
    // "desktopicon" is no model component, but because it is selected its 3 bytes count as
    // selected. That gives selected 100+3=103 over 2 files. The last row shows (kMax-1)+1 = kMax
    // is still accepted.
    const QList<Row> rows = {
        {"empty list", {}, {"core"}, {0, none, 0, 0}},
        {"required, optional and task files",
         {{"bin/Tarsilon", {"core"}, 100},
          {"Modules/libSync.so", {"features\\cloud"}, 20},
          {"share/tarsilon.desktop", {"desktopicon"}, 3}},
         {"core", "desktopicon"},
         {100, {{"cloudSync", 20}, {"maps", 0}}, 103, 2}},
        {"optional feature selected", {{"bin/Tarsilon", {"core"}, 100}, {"Modules/libSync.so", {"features\\cloud"}, 20}},
         {"core", "features\\cloud"}, {100, {{"cloudSync", 20}, {"maps", 0}}, 120, 2}},
        {"one file of two components counts once as required",
         {{"lib/libshared.so", {"core", "features\\cloud"}, 50}},
         {"core", "features\\cloud"}, {50, none, 50, 1}},
        {"one file of two optional components counts for both features",
         {{"lib/libgeo.so", {"features\\cloud", "features\\maps"}, 7}},
         {"features\\maps"}, {0, {{"cloudSync", 7}, {"maps", 7}}, 7, 1}},
        {"a listed file repeated with surrounding spaces is one file",
         {{"a.txt", {"core"}, 5}, {" a.txt ", {"features\\cloud"}, 5}}, {"core"}, {5, none, 5, 1}},
        {"names that differ in letter case or slash direction are two files",
         {{"a.txt", {"core"}, 5}, {"A.txt", {"core"}, 6}, {"dir/b", {"core"}, 1}, {"dir\\b", {"core"}, 2}},
         {"core"}, {14, none, 14, 4}},
        {"a zero-byte file still counts", {{"empty", {"core"}, 0}}, {"core"}, {0, none, 0, 1}},
        {"a file without owners counts nowhere", {{"orphan", {}, 9}, {"blank owner", {""}, 9}}, {"core", ""},
         {0, none, 0, 0}},
        {"a task file is selected but neither required nor a feature's", {{"ctx", {"contextmenu"}, 4}},
         {"contextmenu"}, {0, none, 4, 1}},
        {"largest sums that still fit", {{"a", {"core"}, kMax - 1}, {"b", {"core"}, 1}}, {"core"},
         {kMax, none, kMax, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        InstallContentSize result;
        // Seeded with junk so the isEmpty check below proves that success clears the error.
        QString error = "stale";
        // A fatal failure here returns from the whole test, so later rows go unchecked once one
        // row is refused.
        ASSERT_TRUE(computeInstallContentSize(row.entries, model(), row.selected, &result, &error)) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(result.requiredBytes, row.expected.requiredBytes);
        EXPECT_EQ(result.optionalFeatureBytes, row.expected.optionalFeatureBytes);
        EXPECT_EQ(result.selectedBytes, row.expected.selectedBytes);
        EXPECT_EQ(result.selectedFileCount, row.expected.selectedFileCount);
    }
}

// Each variant model breaks one rule of the component model. Their rows have no entries, so the
// model is checked even when there is nothing to size.
TEST(ContentSize, Refusals)
{
    DeliveryModel repeatedId = model();
    // Gives the third component the same id as the first.
    repeatedId.components[2].id = "core";
    DeliveryModel emptyId = model();
    emptyId.components[1].id.clear();
    DeliveryModel sharedFeature = model();
    sharedFeature.components[2].featureIds = QStringList{"cloudSync"};
    DeliveryModel emptyFeature = model();
    // A single null feature id counts as empty ownership, and the message ends with the empty id.
    emptyFeature.components[1].featureIds = QStringList{QString()};
    DeliveryModel noRequired = model();
    // Removes "core", which is the only required component.
    noRequired.components.removeFirst();

    // The quoted paths are the raw ones, untrimmed: "   " and " a". The same {kMax, 1} entries
    // report the selected overflow when core is selected, and the required overflow when nothing
    // is. Feature overflow names the feature id ("maps"), not the component.
    const QList<Refusal> rows = {
        {"repeated component id", {}, {}, repeatedId, "Delivery Component id is empty or duplicated: core"},
        {"empty component id", {}, {}, emptyId, "Delivery Component id is empty or duplicated: "},
        {"feature of two optional components", {}, {}, sharedFeature,
         "Optional Feature ownership is empty or duplicated: cloudSync"},
        {"empty feature", {}, {}, emptyFeature, "Optional Feature ownership is empty or duplicated: "},
        {"no required component", {}, {}, noRequired, "Delivery Component model contains no required content."},
        {"path of spaces", {{"   ", {"core"}, 1}}, {}, model(), "Install content entry has an invalid path or size:    "},
        {"negative size", {{"a", {"core"}, -1}}, {}, model(), "Install content entry has an invalid path or size: a"},
        {"same path, two sizes", {{"a", {"core"}, 1}, {" a", {"core"}, 2}}, {}, model(),
         "Duplicate install content path has inconsistent sizes:  a"},
        {"selected total overflows first", {{"a", {"core"}, kMax}, {"b", {"core"}, 1}}, {"core"}, model(),
         "Selected install content size exceeds the supported range."},
        {"required total overflows", {{"a", {"core"}, kMax}, {"b", {"core"}, 1}}, {}, model(),
         "Required install content size exceeds the supported range."},
        {"feature total overflows", {{"a", {"features\\maps"}, kMax}, {"b", {"features\\maps"}, 1}}, {}, model(),
         "Optional Feature install content size exceeds the supported range: maps"},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.label);
        InstallContentSize result;
        QString error;
        EXPECT_FALSE(computeInstallContentSize(row.entries, row.model, row.selected, &result, &error));
        EXPECT_EQ(error, row.message);
    }
}
