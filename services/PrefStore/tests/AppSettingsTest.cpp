/*
 * Tests the application settings manager: the rule that picks a default interface language, how
 * each string setter cleans up or refuses its input, and what loading a settings text keeps, fixes
 * or leaves out when the block is written again. Each test builds its own manager. CountedSaves
 * supplies one that counts saves. load feeds it a settings text, and blockOf returns the text the
 * manager would write. QSignalSpy counts change signals, which shows that a setter signals only
 * when the stored value really changes.
 */
#include "AppSettingsManager.h"

#include "QtPrinters.h"
#include "SettingsTestSupport.h"
#include "src/SettingsForms.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using prefstore::test::blockOf;
using prefstore::test::CountedSaves;
using prefstore::test::load;

TEST(AppSettings, DefaultLanguageFromPreferredInterfaceLanguages)
{
    // One row per call to chooseDefaultLanguage: the preferred interface languages in order, the
    // fallback flag, and the language code expected back.
    struct Case {
        QStringList preferred;
        bool userDefaultChinese;
        const char* expected;
    };
    // In the shown rows only the first non-blank entry decides, and any entry whose first subtag
    // is "zh" in any case, split by "-" or "_", gives Chinese, so "zh-TW" and "ZH" both give
    // zh_CN. The three-letter "zho-CN" gives en_US, and so does {"fr-FR", "zh-CN"}, because French
    // comes first. The flag is used only for an empty list: it is ignored for "en-US".
    const Case cases[] = {
        {{"zh-TW"}, false, "zh_CN"},
        {{"zh_Hant"}, false, "zh_CN"},
        {{"ZH"}, false, "zh_CN"},
        {{"zh-Hans-CN"}, false, "zh_CN"},
        {{"zho-CN"}, false, "en_US"},
        {{"en-US"}, true, "en_US"},
        {{"fr-FR", "zh-CN"}, false, "en_US"},
        {{" ", "", "zh"}, false, "zh_CN"},
        {{}, true, "zh_CN"},
        {{}, false, "en_US"},
    };
    // The joined list is streamed into the failure message so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(prefstore::chooseDefaultLanguage(c.preferred, c.userDefaultChinese), QLatin1String(c.expected))
            << c.preferred.join(QLatin1Char('|')).toStdString();
}

TEST(AppSettings, SetterNormalFormsAndRefusals)
{
    CountedSaves<AppSettingsManager> c;
    AppSettingsManager& m = c.manager;
    // Relative download roots are expected to resolve against this home path, so the link fixture
    // is built under it too.
    const QString home = QDir::homePath();
    const QString links = home + QStringLiteral("/settings-links");
    ASSERT_TRUE(QDir().mkpath(links + QStringLiteral("/far/inner")));
    // Makes "link" a symbolic link to "far/inner", so "link/.." means "far" once the link is
    // followed and the link's own folder if ".." were removed as plain text.
    ASSERT_TRUE(QFile::link(links + QStringLiteral("/far/inner"), links + QStringLiteral("/link")));
    struct Case {
        const char* name;
        std::function<void(const QString&)> set;
        std::function<QString()> get;
        QString input;
        QString expected;
    };
    // Each setter/getter pair is wrapped as a lambda so that one table can drive every string
    // property through the same loop.
    auto language = [&](const QString& v) { m.setLanguage(v); };
    auto getLanguage = [&] { return m.getLanguage(); };
    auto fileDir = [&](const QString& v) { m.setLastOpenFileDialogDirectory(v); };
    auto getFileDir = [&] { return m.getLastOpenFileDialogDirectory(); };
    auto root = [&](const QString& v) { m.setVespiraDownloadRootDirectory(v); };
    auto getRoot = [&] { return m.getVespiraDownloadRootDirectory(); };
    auto region = [&](const QString& v) { m.setVespiraServiceRegion(v); };
    auto getRegion = [&] { return m.getVespiraServiceRegion(); };
    auto detected = [&](const QString& v) { m.setVespiraLastDetectedRegion(v); };
    auto getDetected = [&] { return m.getVespiraLastDetectedRegion(); };
    auto ignored = [&](const QString& v) { m.setIgnoredVersion(v); };
    auto getIgnored = [&] { return m.getIgnoredVersion(); };
    // The rows run in order against one manager, and a refused input leaves the previous value, so
    // several expected values come from the row above. For example, "de\nInjected=1" still reads
    // "fr_FR" from the trimming row, and the overlong version still reads "1.2.3-beta+4".
    const Case cases[] = {
        {"language trimmed", language, getLanguage, QStringLiteral("  fr_FR "), QStringLiteral("fr_FR")},
        {"language with a line break refused", language, getLanguage, QStringLiteral("de\nInjected=1"), QStringLiteral("fr_FR")},
        {"blank language is the default", language, getLanguage, QStringLiteral("   "), AppSettingsManager::getDefaultLanguage()},
        {"folder cleaned", fileDir, getFileDir, QStringLiteral("/home/me//Desktop/"), QStringLiteral("/home/me/Desktop")},
        {"backslashes kept as name characters", fileDir, getFileDir, QStringLiteral("/srv/my\\pictures"), QStringLiteral("/srv/my\\pictures")},
        {"folder with control characters refused", fileDir, getFileDir, QStringLiteral("/tmp/\x01x"), QStringLiteral("/srv/my\\pictures")},
        {"dot folder is empty", fileDir, getFileDir, QStringLiteral("."), QString()},
        {"white space at a folder's ends kept", fileDir, getFileDir, QStringLiteral("/home/me/Models "),
         QStringLiteral("/home/me/Models ")},
        {"blank folder is empty", fileDir, getFileDir, QStringLiteral("  "), QString()},
        {"a \"..\" after a link is the parent of its target", fileDir, getFileDir,
         links + QStringLiteral("/link/../x"), links + QStringLiteral("/far/x")},
        {"download root gets the product folder", root, getRoot, QStringLiteral("/data"), QStringLiteral("/data/TarsilonDownload")},
        {"download root already ending in it", root, getRoot, QStringLiteral("/data/TarsilonDownload"), QStringLiteral("/data/TarsilonDownload")},
        {"relative download root is taken from home", root, getRoot, QStringLiteral("Data"), home + QStringLiteral("/Data/TarsilonDownload")},
        {"download root ending in a space", root, getRoot, QStringLiteral("/data/Models "),
         QStringLiteral("/data/Models /TarsilonDownload")},
        {"relative download root with a \"..\" after a link", root, getRoot,
         QStringLiteral("settings-links/link/../Data"), links + QStringLiteral("/far/Data/TarsilonDownload")},
        {"region lower-cased", region, getRegion, QStringLiteral(" Europe "), QStringLiteral("europe")},
        {"unknown region is auto", region, getRegion, QStringLiteral("mars"), QStringLiteral("auto")},
        {"detected region never auto", detected, getDetected, QStringLiteral("auto"), QString()},
        {"detected region", detected, getDetected, QStringLiteral("JAPAN"), QStringLiteral("japan")},
        {"version trimmed", ignored, getIgnored, QStringLiteral(" 1.2.3-beta+4 "), QStringLiteral("1.2.3-beta+4")},
        {"version with a blank refused", ignored, getIgnored, QStringLiteral("1.2 3"), QStringLiteral("1.2.3-beta+4")},
        {"overlong version refused", ignored, getIgnored, QString(65, QLatin1Char('1')), QStringLiteral("1.2.3-beta+4")},
        {"version with a path refused", ignored, getIgnored, QStringLiteral("../../x"), QStringLiteral("1.2.3-beta+4")},
        {"version cleared", ignored, getIgnored, QString(), QString()},
    };
    // Each row sets and then reads back at once, and the row's name is attached to any failure.
    for (const Case& k : cases) {
        k.set(k.input);
        EXPECT_EQ(k.get(), k.expected) << k.name;
    }

    // Clearing the download root twice must signal only once, because the second call finds the
    // value already empty.
    QSignalSpy rootSpy(&m, &AppSettingsManager::vespiraDownloadRootDirectoryChanged);
    m.clearVespiraDownloadRootDirectory();
    m.clearVespiraDownloadRootDirectory();
    EXPECT_EQ(rootSpy.count(), 1);
    EXPECT_TRUE(m.getVespiraDownloadRootDirectory().isEmpty());
}

// The available update version is kept only in memory: setting it signals once per real change,
// never calls the save callback, and never shows up in the written block.
TEST(AppSettings, AvailableUpdateVersionIsNeverSaved)
{
    CountedSaves<AppSettingsManager> c;
    QSignalSpy spy(&c.manager, &AppSettingsManager::availableUpdateVersionChanged);
    c.manager.setAvailableUpdateVersion(QStringLiteral("2.0.0"));
    c.manager.setAvailableUpdateVersion(QStringLiteral("2.0.0"));
    // Two calls with the same "2.0.0" give one signal, because the second call changes nothing.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(c.saves, 0);
    EXPECT_FALSE(blockOf(c.manager).contains(QLatin1String("2.0.0")));
}

// The normal forms that the setters apply are also applied to values read from a file, and what
// gets written back is the normalised value.
TEST(AppSettings, LoadingAppliesTheNormalForms)
{
    // Built with nullptr as its constructor argument; this test only loads and reads the block it
    // would write.
    AppSettingsManager m(nullptr);
    // The quoted folder value holds commas and a semicolon. It is expected to read back unquoted
    // and to be written back in the same quoted form.
    load(m, "[Vespira]\nServiceRegion=JAPAN\nLastDetectedRegion=auto\nDownloadRootDirectory=/x/tarsilondownload\n"
            "[Update]\nIgnoredVersion=../1.0\n[Application]\nLastOpenFolderDialogDirectory=\"a,b;c\"\n");
    EXPECT_EQ(m.getVespiraServiceRegion(), QStringLiteral("japan"));
    // A stored detected region of "auto" loads as empty, the same as the setter does with it.
    EXPECT_TRUE(m.getVespiraLastDetectedRegion().isEmpty());
    // A root stored as a folder whose name differs from the program's own only in case gets the program's own.
    EXPECT_EQ(m.getVespiraDownloadRootDirectory(), QStringLiteral("/x/tarsilondownload/TarsilonDownload"));
    // "../1.0" is refused as a version on load, so the ignored version loads as empty.
    EXPECT_TRUE(m.getIgnoredVersion().isEmpty());
    EXPECT_EQ(m.getLastOpenFolderDialogDirectory(), QStringLiteral("a,b;c"));
    EXPECT_EQ(m.getLanguage(), AppSettingsManager::getDefaultLanguage()) << "no Language key";
    const QString block = blockOf(m);
    EXPECT_TRUE(block.contains(QLatin1String("\nServiceRegion=japan\n")));
    EXPECT_TRUE(block.contains(QLatin1String("\nLastOpenFolderDialogDirectory=\"a,b;c\"\n")));
    EXPECT_TRUE(block.contains(QStringLiteral("\nLanguage=%1\n").arg(AppSettingsManager::getDefaultLanguage())));
    // Even an empty ignored version is written as a key, and in this block it is the last line.
    EXPECT_TRUE(block.endsWith(QLatin1String("\nIgnoredVersion=\n")));
}

// The update service keys fall back to built-in values when the file lacks them, and those
// fallbacks are never written. A key the file does hold is written back exactly as it was read.
TEST(AppSettings, UpdateServiceKeysDefaultWhenAbsentAndAreNeverWrittenFromDefaults)
{
    AppSettingsManager absent([] {});
    load(absent, "[Update]\nAutoUpdateCheckEnabled=true\n");
    EXPECT_EQ(absent.getUpdateServiceUrl(), QStringLiteral("https://update.tarsilon.invalid"));
    EXPECT_EQ(absent.getUpdateTestServiceUrl(), QStringLiteral("https://update-test.tarsilon.invalid"));
    EXPECT_EQ(absent.getUpdateAppKey(), QStringLiteral("q7wz3m5pkx2d"));
    // With no key in the file, the secret has no built-in value and reads as empty.
    EXPECT_TRUE(absent.getUpdateAppSecret().isEmpty());
    const QString defaultsBlock = blockOf(absent);
    // Searching for "key=" shows that no line for any of the four keys was written.
    for (const char* key : {"ServiceUrl", "TestServiceUrl", "AppKey", "AppSecret"})
        EXPECT_FALSE(defaultsBlock.contains(QLatin1String(key) + QLatin1Char('='))) << key;

    AppSettingsManager present([] {});
    load(present, "[Update]\nServiceUrl=https://127.0.0.1:8443/gw\nAppKey=abcdefabcdef\n"
                  "AppSecret=00112233445566778899aabbccddeeff\n");
    EXPECT_EQ(present.getUpdateServiceUrl(), QStringLiteral("https://127.0.0.1:8443/gw"));
    // Only the keys present in the file override their defaults; the test service URL still uses
    // its built-in value.
    EXPECT_EQ(present.getUpdateTestServiceUrl(), QStringLiteral("https://update-test.tarsilon.invalid"));
    EXPECT_EQ(present.getUpdateAppKey(), QStringLiteral("abcdefabcdef"));
    EXPECT_EQ(present.getUpdateAppSecret(), QStringLiteral("00112233445566778899aabbccddeeff"));
    // A value the file holds stays in it as read; an absent one is not added.
    const QString block = blockOf(present);
    EXPECT_TRUE(block.contains(QStringLiteral("ServiceUrl=https://127.0.0.1:8443/gw")));
    EXPECT_TRUE(block.contains(QStringLiteral("AppSecret=00112233445566778899aabbccddeeff")));
    // The test service URL was absent from the file, so it is still not written even though the
    // other update keys are.
    EXPECT_FALSE(block.contains(QStringLiteral("TestServiceUrl=")));
}
