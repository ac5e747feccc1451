/*
 * Tests loadInstallerManifest and its field readers. The cases cover full loading of the fixture,
 * members that fall back to defaults, one message per broken rule, unreadable or malformed JSON,
 * the safe-file-name check and the strict integer reader. Documents are built from baseManifest,
 * edited by path and written with writeManifest, or written as raw bytes with writeBytes.
 * expectRefusals and expectSetupMessage compare the resulting error with a message template and
 * its arguments.
 */
#include "ManifestFixture.h"

#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/InstallerManifestReaders.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <climits>

#include <gtest/gtest.h>

using namespace setupfixture;

TEST(InstallerManifest, LoadsEveryFieldOfTheFixture)
{
    InstallerManifest m;
    // Seeded with text so the test proves a successful load clears the error.
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(loadInstallerManifest(writeManifest(baseManifest()), &m, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(m.schemaVersion, 1);
    EXPECT_EQ(m.productKey, "Fixture");
    EXPECT_EQ(m.maintenanceExeName, "FixtureMaintenance");
    EXPECT_EQ(m.updateRootFolderName, "Update");
    EXPECT_EQ(m.engine, "fixture-engine");
    EXPECT_EQ(m.backendInstaller, "fixture_backend");
    EXPECT_EQ(m.supportedModes, QStringList({"install", "uninstall"}));
    ASSERT_EQ(m.groups.size(), 2);
    EXPECT_EQ(m.groups[1].title, QString::fromUtf8("可选功能"));
    ASSERT_EQ(m.languages.size(), 2);
    EXPECT_EQ(m.languages[0].locale, "zh_CN");
    ASSERT_EQ(m.components.size(), 5);
    ASSERT_EQ(m.components[0].children.size(), 2);
    EXPECT_TRUE(m.components[0].required);
    EXPECT_EQ(m.components[0].children[0].moduleType, "core");
    ASSERT_EQ(m.components[0].children[0].runtimeDependencies.size(), 1);
    EXPECT_EQ(m.components[0].children[0].runtimeDependencies[0].fileName, "libshared.so");
    EXPECT_EQ(m.featureModel.edition, "standard");
    EXPECT_EQ(m.featureModel.features.size(), 3);
    EXPECT_EQ(m.featureModel.runtimeDependencies[1].path, "runtime/codecs");
    // Delivery Component ids keep their backslashes as written, which is the same form the file
    // manifest's components use.
    EXPECT_EQ(m.deliveryModel.components[1].id, "features\\cloud");
    EXPECT_TRUE(m.deliveryModel.runtimeDependencies[0].sharedAcrossComponents);
}

// Missing or wrongly typed product and backend members fall back instead of failing. Log folder
// names take defaults, and version, publisher, exeName and engine become empty. A non-array groups
// becomes no groups, and a non-object language entry keeps its slot with an empty id. Unknown
// members at the root and in product are ignored, and schemaVersion 1.0 counts as the integer 1.
TEST(InstallerManifest, LenientMembersTakeTheirDefaults)
{
    const QJsonObject root = edited(baseManifest(), {{"product.logRootFolderName", {}},
                                                     {"product.installLogFolderName", QJsonValue(7)},
                                                     {"product.renderLogFolderName", {}},
                                                     {"product.version", QJsonValue("")},
                                                     {"product.publisher", {}},
                                                     {"product.exeName", QJsonValue(true)},
                                                     {"product.uninstallRegKeyName", QJsonValue("")},
                                                     {"backend.engine", {}},
                                                     {"backend.payloadRoot", QJsonValue("")},
                                                     {"groups", QJsonValue("not an array")},
                                                     {"languages[1]", QJsonValue(3)},
                                                     {"unlistedRootMember", QJsonValue(1)},
                                                     {"product.unlisted", QJsonValue(1)},
                                                     {"schemaVersion", raw("1.0")}});
    InstallerManifest m;
    QString error;
    ASSERT_TRUE(loadInstallerManifest(writeManifest(root), &m, &error)) << error.toStdString();
    // A missing logRootFolderName becomes "Logs", yet RefusesBrokenFilesWithOneMessage refuses an
    // empty one, so absent and blank are handled differently; the wrongly typed
    // installLogFolderName 7 also falls back, to "Install".
    EXPECT_EQ(m.logRootFolderName, "Logs");
    EXPECT_EQ(m.installLogFolderName, "Install");
    EXPECT_EQ(m.renderLogFolderName, "Render");
    EXPECT_TRUE(m.version.isEmpty() && m.publisher.isEmpty() && m.exeName.isEmpty() && m.engine.isEmpty());
    EXPECT_TRUE(m.groups.isEmpty());
    ASSERT_EQ(m.languages.size(), 2);
    EXPECT_TRUE(m.languages[1].id.isEmpty());
}

// Each row yields exactly one message even when edits break several rules, so the rows pin the
// check order. An unsafe name is reported before missing languages. userConfigFolderName is
// reported before settingsFileName, and unknown featureModel members in key order ("alpha" before
// "zeta"). Unlike root and product, featureModel refuses unknown members. A repeated list element
// is reported at the index of the repeat, [2]. 3e10 is a type error rather than an unsupported
// version.
TEST(InstallerManifest, RefusesBrokenFilesWithOneMessage)
{
    expectRefusals({
        {"schemaVersion as a string", {{"schemaVersion", QJsonValue("1")}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"schemaVersion", "integer"}},
        {"schemaVersion 1.5", {{"schemaVersion", raw("1.5")}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"schemaVersion", "integer"}},
        {"schemaVersion 3e10", {{"schemaVersion", raw("3e10")}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"schemaVersion", "integer"}},
        {"schemaVersion missing", {{"schemaVersion", {}}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"schemaVersion", "integer"}},
        {"schemaVersion 2", {{"schemaVersion", QJsonValue(2)}}, "不支持的安装器 manifest 版本：%1", {"2"}},
        {"no product", {{"product", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"empty productKey", {{"product.productKey", QJsonValue("")}}, "安装器 manifest 缺少必要字段。", {}},
        {"displayName not a string", {{"product.displayName", QJsonValue(1)}}, "安装器 manifest 缺少必要字段。", {}},
        {"no maintenanceExeName", {{"product.maintenanceExeName", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"no userDataFolderName", {{"product.userDataFolderName", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"no defaultConfigFolderName", {{"product.defaultConfigFolderName", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"no userConfigFolderName", {{"product.userConfigFolderName", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"no settingsFileName", {{"product.settingsFileName", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"empty logRootFolderName", {{"product.logRootFolderName", QJsonValue("")}}, "安装器 manifest 缺少必要字段。", {}},
        {"no updateRootFolderName", {{"product.updateRootFolderName", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"no backendInstaller", {{"backend", {}}}, "安装器 manifest 缺少必要字段。", {}},
        {"no languages", {{"languages", QJsonArray()}}, "安装器 manifest 缺少语言配置。", {}},
        {"unsafe name before the missing languages",
         {{"languages", QJsonArray()}, {"product.renderLogFolderName", QJsonValue("Render.")}},
         "Installer manifest path field must be a safe file or directory name: %1 (%2).",
         {"product.renderLogFolderName", "Render."}},
        {"first of two unsafe names",
         {{"product.settingsFileName", QJsonValue("CON")}, {"product.userConfigFolderName", QJsonValue("a:b")}},
         "Installer manifest path field must be a safe file or directory name: %1 (%2).",
         {"product.userConfigFolderName", "a:b"}},
        {"unlisted member of featureModel, first in key order",
         {{"featureModel.zeta", QJsonValue(1)}, {"featureModel.alpha", QJsonValue(1)}},
         "安装器 manifest 包含不支持的字段：%1.%2。", {"featureModel", "alpha"}},
        {"string list repeats its first element",
         {{"featureModel.features[0].modules", QJsonArray{"Core", "View", "Core"}}},
         "安装器 manifest 包含重复值：%1（%2）。", {"featureModel.features[0].modules[2]", "Core"}},
        {"empty string list", {{"featureModel.features[0].modules", QJsonArray()}},
         "安装器 manifest 数组不能为空：%1。", {"featureModel.features[0].modules"}},
        {"padded list element", {{"featureModel.features[0].modules", QJsonArray{"Core", " View"}}},
         "安装器 manifest 字段不能为空且不能包含首尾空白：%1。", {"featureModel.features[0].modules[1]"}},
        {"list element not a string", {{"featureModel.features[0].modules", QJsonArray{"Core", 5}}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel.features[0].modules[1]", "string"}},
        {"blank strict string", {{"featureModel.edition", QJsonValue("")}},
         "安装器 manifest 字段不能为空且不能包含首尾空白：%1。", {"featureModel.edition"}},
        {"boolean as a number", {{"featureModel.features[0].visible", QJsonValue(0)}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel.features[0].visible", "boolean"}},
        {"featureModel not an object", {{"featureModel", QJsonArray()}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel", "object"}},
    });
}

TEST(InstallerManifest, RefusesUnreadableAndMalformedFiles)
{
    // Appending to the name of a file just written gives a path in a real folder that does not
    // exist; the message carries that path.
    const QString missing = writeBytes("{}", "present.json") + QStringLiteral(".absent");
    InstallerManifest m;
    QString error;
    expectSetupMessage(
        [&] {
            EXPECT_FALSE(loadInstallerManifest(missing, &m, &error));
            return error;
        },
        "无法读取安装器 manifest：%1", {missing});

    struct Malformed
    {
        const char* label;
        QByteArray bytes;
        QString description;
    };
    const QList<Malformed> cases = {
        {"root is an array", "[1, 2]", "the root is not a JSON object"},
        {"nesting deeper than the limit", "{\"a\":" + QByteArray(70, '[') + QByteArray(70, ']') + "}",
         "JSON nesting is deeper than 64 levels"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = writeBytes(c.bytes, "malformed.json");
        expectSetupMessage(
            [&] {
                EXPECT_FALSE(loadInstallerManifest(path, &m, &error));
                return error;
            },
            "安装器 manifest 格式错误：%1", {c.description});
    }
    // Brackets inside strings do not count towards the nesting.
    QJsonObject deepText = baseManifest();
    // "note" is an unknown root member, which is ignored, and its 200 brackets sit inside a string
    // value.
    deepText.insert("note", QString(200, QLatin1Char('[')));
    EXPECT_TRUE(loadInstallerManifest(writeManifest(deepText), &m, &error)) << error.toStdString();

    // For truncated JSON only the message prefix is compared, leaving the description text
    // unchecked.
    ASSERT_FALSE(loadInstallerManifest(writeBytes("{\"schemaVersion\": 1,", "cut.json"), &m, &error));
    EXPECT_TRUE(error.startsWith(QString::fromUtf8("安装器 manifest 格式错误："))) << error.toStdString();
}

TEST(InstallerManifest, SafeFileNames)
{
    // Refused are names that are empty or blank-edged, or end in a dot. So are names with
    // separators, a colon, wildcard or redirect characters, quotes, a tab or NUL, and "." and
    // "..". Reserved device names are refused in any letter case and with any extension, such as
    // "Nul.txt" or "aux.tar.gz".
    const QStringList unsafe = {"",      "Data.",   " Data", "Data ", "a/b",   "a\\b",   "a:b",  "a*b",  "a?b",
                                "a\"b",  "a<b",     "a>b",   "a|b",   "a\tb",  QString(QChar(0)), ".", "..",
                                "CON",   "con",     "Nul.txt", "com1", "LPT9.log", "aux.tar.gz", "prn"};
    // Names that only resemble device names, such as COM0, lpt10 and console, pass, as do
    // non-ASCII names.
    const QStringList safe = {"Data", "COM0", "console", "lpt10", "Tarsilon Settings.ini", "数据", "a.b"};
    for (const QString& name : unsafe) {
        QString error;
        EXPECT_FALSE(validateSafeFileName(name, "product.userDataFolderName", &error)) << name.toStdString();
        // Every refusal uses the same message, carrying the field label passed in and the rejected
        // name.
        EXPECT_EQ(error, QStringLiteral("Installer manifest path field must be a safe file or directory name: "
                                        "product.userDataFolderName (%1).")
                             .arg(name));
    }
    for (const QString& name : safe)
        EXPECT_TRUE(validateSafeFileName(name, "label", nullptr)) << name.toStdString();
}

TEST(InstallerManifest, StrictIntegerReader)
{
    struct Row
    {
        const char* json;
        bool accepted;
        int value;
    };
    // Integral values in the int range pass, including 1.0. Fractions, values outside int, strings
    // and null are refused. The value column shows what is left behind on a refusal: 1.5 writes 1,
    // while 3e10 and 2147483648 write 0.
    const Row rows[] = {{"1", true, 1},          {"1.0", true, 1},     {"-2147483648", true, INT_MIN},
                        {"2147483647", true, INT_MAX}, {"1.5", false, 1}, {"3e10", false, 0},
                        {"2147483648", false, 0},  {"\"1\"", false, 0},  {"null", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray("{\"n\":") + row.json + "}").object();
        ASSERT_TRUE(object.contains("n"));
        int value = -99;
        QString error;
        EXPECT_EQ(readManifestInteger(object, "n", "x.n", &value, &error), row.accepted) << error.toStdString();
        // String and null rows are skipped because their value column is not checked; for every
        // numeric row the written value is compared, even when the read is refused.
        if (row.json[0] != '"' && row.json[0] != 'n') {
            EXPECT_EQ(value, row.value);
        }
    }
}
