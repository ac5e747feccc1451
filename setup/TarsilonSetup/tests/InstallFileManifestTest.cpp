/*
 * Tests loadInstallFileManifest, which reads install_file_manifest.json from the folder of an
 * installer package and turns its file list into InstallFileManifestEntry records. The file also
 * tests integrityCategory and isSafeRelativePath. Each manifest test starts from baseFileList,
 * applies path-addressed edits through the fixture's edited helper, writes the result and loads it
 * through readError. readError also checks that success and an empty error agree, and that a
 * refusal leaves no partial list. The expected values show the reader trimming paths, categories
 * and components, lower-casing the hash, folding repeated components and checking components
 * against the fixture manifest's Delivery Components.
 */
#include "ManifestFixture.h"

#include <TarsilonSetup/InstallFileManifest.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TestFiles.h>

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

using namespace setupfixture;

namespace {

// Sixty-four hex digits in mixed letter case, so the expected entries, built from kHash.toLower(),
// show that the reader normalises the case; the 63-digit refusal uses its first 63 characters.
const QString kHash = QStringLiteral("0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF");

// Builds one well-formed entry with contentHash verification and a staging source; the size
// defaults to 10, and callers pass distinct sizes so entries can be told apart.
QJsonObject fileEntry(const QString& path, const QJsonArray& components, qint64 size = 10)
{
    return QJsonObject{{"path", path},       {"category", "program"}, {"verification", "contentHash"},
                       {"components", components}, {"size", size},    {"sha256", kHash},
                       {"sources", QJsonArray{QJsonObject{{"type", "staging"}, {"path", "x"}}}}};
}

// Each of the four entries carries a case the reader must accept: a padded path and category, an
// upper-case verification name with no sources, a component list with padding, an empty item and a
// duplicate, and a zero size.
QJsonObject baseFileList()
{
    return QJsonObject{
        {"schemaVersion", 1},
        {"kind", "TarsilonInstallFileManifest"},
        {"hashAlgorithm", "SHA256"},
        {"deliveryModelSchemaVersion", 1},
        {"product", QJsonObject{{"productKey", "Fixture"}, {"version", "2.1.0"}, {"displayName", "Fixture Viewer"}}},
        {"excludedGeneratedFiles", QJsonArray{"install_file_manifest.json"}},
        {"files", QJsonArray{fileEntry("FixtureViewer", {"core"}, 1000),
                             QJsonObject{{"path", " ZornaConfig/Modules.xml "}, {"category", " Config "},
                                         {"verification", "XMLWELLFORMED"}, {"components", QJsonArray{"core"}},
                                         {"size", 12}, {"sha256", kHash}},
                             fileEntry("Modules/Plugins/libSync.so", {" features\\cloud", "", "features\\cloud"}, 55),
                             fileEntry("share/applications/tarsilon.desktop", {"contextmenu", "desktopicon"}, 0)}},
    };
}

// Writes the edited file list beside a manifest and reads it.
QString readError(const QList<Edit>& edits, QList<InstallFileManifestEntry>* entries = nullptr)
{
    const InstallerManifest manifest = fixtureManifest(); // before the file list: each write takes a fresh folder
    const QString path = writeManifest(edited(baseFileList(), edits), "install_file_manifest.json");
    QList<InstallFileManifestEntry> read;
    QString error;
    // The folder of the written file is passed, not the file, so the reader finds
    // install_file_manifest.json by its fixed name inside that folder.
    const bool ok = loadInstallFileManifest(QFileInfo(path).absolutePath(), manifest, &read, &error);
    // Every case routed through readError also checks that the returned flag is true exactly when
    // the error text is empty.
    EXPECT_EQ(ok, error.isEmpty());
    EXPECT_TRUE(ok || read.isEmpty()) << "no partial list";
    if (entries)
        *entries = read;
    return error;
}

} // namespace

// Entries come back in array order with trimmed fields; for example " features\\cloud", "" and
// "features\\cloud" collapse to the single "features\\cloud", and only XMLWELLFORMED sets
// xmlWellFormed.
TEST(InstallFileManifest, ReadsEntriesInFileOrder)
{
    QList<InstallFileManifestEntry> entries;
    ASSERT_EQ(readError({}, &entries), QString());
    const QString lower = kHash.toLower();
    const QList<InstallFileManifestEntry> expected = {
        {"FixtureViewer", IntegrityCategoryFile, false, {"core"}, 1000, lower},
        {"ZornaConfig/Modules.xml", IntegrityCategoryFile, true, {"core"}, 12, lower},
        {"Modules/Plugins/libSync.so", IntegrityCategoryFile, false, {"features\\cloud"}, 55, lower},
        {"share/applications/tarsilon.desktop", IntegrityCategoryFile, false, {"contextmenu", "desktopicon"}, 0, lower},
    };
    EXPECT_EQ(entries, expected);

    // Accepted variants: verification absent, the algorithm in lower case, a fractional size, a path
    // with a backslash (an ordinary character here), a repeated component in another letter case.
    ASSERT_EQ(readError({{"hashAlgorithm", QJsonValue("sha256")},
                         {"files[0].verification", {}},
                         {"files[0].size", raw("1000.75")},
                         {"files[0].path", QJsonValue("Fixture\\Viewer")},
                         {"files[0].components", QJsonArray{"core", "CORE"}}},
                        &entries),
              QString());
    EXPECT_EQ(entries[0].path, "Fixture\\Viewer");
    // With verification absent the entry is not marked for the XML check.
    EXPECT_FALSE(entries[0].xmlWellFormed);
    // The fractional size 1000.75 is read as 1000: the fraction is dropped, not refused.
    EXPECT_EQ(entries[0].size, 1000);
    // {"core", "CORE"} keeps only the first spelling, so repeated components compare
    // case-insensitively within an entry.
    EXPECT_EQ(entries[0].components, QStringList({"core"}));
}

// Each row gives a label, the edits, the expected message template and its arguments, and
// expectRefusals compares them with readError's text. Path rows edit files[1], so only the edited
// rule fails. An absent schema version is reported as 0, and a path of spaces is reported as ""
// because it is trimmed first. "Core" is refused, so matching against known components is
// case-sensitive even though duplicates within an entry are not. A size of 1e30 is refused while a
// fractional size passes.
TEST(InstallFileManifest, RefusesEachBrokenRule)
{
    // Template for a bad entry field; as the rows show, its only argument is the entry's path.
    const char* const malformed = "完整安装文件清单条目格式错误：%1";
    const char* const invalidPath = "完整安装文件清单包含无效路径：%1";
    expectRefusals({
        {"schema version 2", {{"schemaVersion", QJsonValue(2)}}, "不支持的完整安装文件清单版本：%1", {"2"}},
        {"schema version absent", {{"schemaVersion", {}}}, "不支持的完整安装文件清单版本：%1", {"0"}},
        {"kind in another letter case", {{"kind", QJsonValue("tarsiloninstallfilemanifest")}}, "完整安装文件清单类型不匹配。", {}},
        {"hash algorithm MD5", {{"hashAlgorithm", QJsonValue("MD5")}}, "完整安装文件清单使用了不支持的哈希算法。", {}},
        {"delivery model version 2", {{"deliveryModelSchemaVersion", QJsonValue(2)}},
         "完整安装文件清单的 Delivery Component 版本与当前安装器不匹配。", {}},
        {"other product", {{"product.productKey", QJsonValue("Other")}}, "完整安装文件清单与当前安装包不匹配。", {}},
        {"other version", {{"product.version", QJsonValue("2.1.1")}}, "完整安装文件清单与当前安装包不匹配。", {}},
        {"no files", {{"files", QJsonArray()}}, "完整安装文件清单不包含安装文件。", {}},
        {"files absent", {{"files", {}}}, "完整安装文件清单不包含安装文件。", {}},
        {"parent part", {{"files[1].path", QJsonValue("ZornaConfig/../x")}}, invalidPath, {"ZornaConfig/../x"}},
        {"lone dot part", {{"files[1].path", QJsonValue("./x")}}, invalidPath, {"./x"}},
        {"colon", {{"files[1].path", QJsonValue("C:/x")}}, invalidPath, {"C:/x"}},
        {"leading slash", {{"files[1].path", QJsonValue("/etc/passwd")}}, invalidPath, {"/etc/passwd"}},
        {"two slashes in a row", {{"files[1].path", QJsonValue("a//b")}}, invalidPath, {"a//b"}},
        {"trailing slash", {{"files[1].path", QJsonValue("a/")}}, invalidPath, {"a/"}},
        {"empty path", {{"files[1].path", QJsonValue("  ")}}, invalidPath, {""}},
        {"duplicate path", {{"files[2].path", QJsonValue("FixtureViewer")}}, "完整安装文件清单包含重复路径：%1",
         {"FixtureViewer"}},
        {"unknown component", {{"files[2].components", QJsonArray{"features\\cloud", "extras"}}},
         "完整安装文件清单引用了未知 Delivery Component：%1（%2）。", {"extras", "Modules/Plugins/libSync.so"}},
        {"component in another letter case", {{"files[0].components", QJsonArray{"Core"}}},
         "完整安装文件清单引用了未知 Delivery Component：%1（%2）。", {"Core", "FixtureViewer"}},
        {"63-digit hash", {{"files[0].sha256", QJsonValue(kHash.left(63))}}, malformed, {"FixtureViewer"}},
        {"no hash on an XML entry", {{"files[1].sha256", {}}}, malformed, {"ZornaConfig/Modules.xml"}},
        {"negative size", {{"files[0].size", QJsonValue(-1)}}, malformed, {"FixtureViewer"}},
        {"absent size", {{"files[0].size", {}}}, malformed, {"FixtureViewer"}},
        {"size beyond 64 bits", {{"files[0].size", raw("1e30")}}, malformed, {"FixtureViewer"}},
        {"empty category", {{"files[0].category", QJsonValue(" ")}}, malformed, {"FixtureViewer"}},
        {"no component left", {{"files[0].components", QJsonArray{" ", ""}}}, malformed, {"FixtureViewer"}},
        {"unknown verification", {{"files[0].verification", QJsonValue("signature")}}, malformed, {"FixtureViewer"}},
    }, [](const QList<Edit>& edits) { return readError(edits); });
}

// A freshly created empty folder gives the missing-file message. A file whose root is an array
// gives the format message with the description "the root is not a JSON object".
TEST(InstallFileManifest, MissingAndMalformedFiles)
{
    const InstallerManifest manifest = fixtureManifest();
    QList<InstallFileManifestEntry> entries;
    QString error;
    const QString empty = tarsilon::test::freshDir("setup-no-file-list");
    expectSetupMessage(
        [&] {
            EXPECT_FALSE(loadInstallFileManifest(empty, manifest, &entries, &error));
            return error;
        },
        "安装包缺少 install_file_manifest.json，无法按完整清单检查安装目录。请重新生成 Bootstrapper 安装包。");

    // writeBytes writes raw bytes, so the document can be invalid JSON for a manifest; only its
    // folder is handed to the loader.
    const QString dir = QFileInfo(writeBytes("[]", "install_file_manifest.json")).absolutePath();
    expectSetupMessage(
        [&] {
            EXPECT_FALSE(loadInstallFileManifest(dir, manifest, &entries, &error));
            return error;
        },
        "完整安装文件清单格式错误：%1", {"the root is not a JSON object"});
}

// integrityCategory trims and ignores letter case, so " Module " gives 2 and "SYSTEMINTEGRATION"
// gives 4; the empty string falls into the same category, 1, as "program".
TEST(InstallFileManifest, CategoryTable)
{
    const QList<std::pair<const char*, int>> rows = {
        {"program", 1}, {"config", 1}, {"content", 1}, {"", 1},
        {"module", 2}, {" Module ", 2}, {"runtime", 3}, {"systemIntegration", 4}, {"SYSTEMINTEGRATION", 4},
        {"resource", 5}, {"releaseLog", 5}, {"thirdPartyNotice", 5}, {"shortcut", 6}, {"Shortcut", 6},
    };
    for (const auto& [text, category] : rows)
        EXPECT_EQ(integrityCategory(QString::fromUtf8(text)), category) << text;
}

// isSafeRelativePath treats a backslash as an ordinary character, so "a\\..\\b" passes, and it
// tolerates "a//b" and "a/". It refuses blank paths, a leading slash, "." or ".." parts between
// slashes, and any colon. RefusesEachBrokenRule shows that the manifest reader still refuses
// "a//b" and "a/", so the reader applies checks of its own on top of this one.
TEST(SetupPathSafety, RelativePathsStayInside)
{
    const QStringList safe = {"a", "a/b", " a/b.txt ", "a\\b", "a\\..\\b", "a//b", "a/b/", "..a/b..", ".hidden"};
    const QStringList unsafe = {"", "  ", "/a", "a/../b", "..", ".", "./a", "a/.", "C:/a", "a:b", "//server/share"};
    for (const QString& path : safe)
        EXPECT_TRUE(isSafeRelativePath(path)) << path.toStdString();
    for (const QString& path : unsafe)
        EXPECT_FALSE(isSafeRelativePath(path)) << path.toStdString();
}
