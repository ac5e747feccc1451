/*
 * Checks the installer's built-in text tables and the translators built on them. The raw row
 * arrays are checked for blank translations, conflicting duplicates, and placeholder and
 * line-break agreement, then looked up by exact source text. After that,
 * installBootstrapperTranslator switches between "english" and "chinesesimp", and results are read
 * back through QCoreApplication::translate in several contexts, including counted plural forms and
 * Qt's own widget texts. The installed translator is process-wide state, so several tests end by
 * installing "english" again, and the detection test restores the four locale variables it
 * changes.
 */
#include <TarsilonSetup/SetupTranslation.h>

#include "src/SetupTranslationRows.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

using tarsilon::setup::SetupTextRow;

namespace {

// Returns the "%<digit>" markers of a text in the order they appear, with duplicates kept, so "%1
// of %2 or %1" gives [%1, %2, %1]. "%n" is not matched because n is not a digit, which is why the
// count marker is checked on its own.
QStringList placeholders(const QString& text)
{
    QStringList found;
    auto it = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    return found;
}

// Checks `count` rows of one table: every translation must be non-blank, a source that repeats
// must repeat with the same translation, and the number of distinct sources must equal
// `expectedEntries`. A translation may hold several plural forms separated by the 0x1f character,
// and each form is checked on its own.
void expectSoundRows(const SetupTextRow* rows, std::size_t count, int expectedEntries)
{
    // Maps each source already seen to its translation; its final size is the distinct-source
    // count, so identical duplicated rows count once.
    QHash<QString, QString> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const QString key = QString::fromUtf8(rows[i].source);
        const QString value = QString::fromUtf8(rows[i].translation);
        // Names the source under test in any failure reported below.
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(value.trimmed().isEmpty());
        EXPECT_TRUE(!seen.contains(key) || seen.value(key) == value) << "key twice with two values";
        seen.insert(key, value);
        // Each plural form keeps the placeholders, the count and the lines.
        for (const QString& form : value.split(QChar(0x1f))) {
            // This one source has its markers reordered in translation, so its expected order is
            // spelled out; the lookup test shows that .arg() still fills them by number.
            if (key != QStringLiteral("预计占用 %1 · %2 可用 %3"))
                EXPECT_EQ(placeholders(form), placeholders(key));
            else
                EXPECT_EQ(placeholders(form), (QStringList{"%1", "%3", "%2"}));
            EXPECT_EQ(key.contains(QStringLiteral("%n")), form.contains(QStringLiteral("%n")));
            // Counting '\n' compares the line structure, e.g. "%1\n\nTry this operation again
            // later." has 2 and every form of its translation must have 2.
            EXPECT_EQ(key.count(QLatin1Char('\n')), form.count(QLatin1Char('\n')));
        }
        // Texts say what is true on this system: no Windows facilities.
        EXPECT_FALSE(key.contains(QStringLiteral("Windows")) || value.contains(QStringLiteral("Windows")));
    }
    EXPECT_EQ(seen.size(), expectedEntries);
}

// Collects each direct child of the application object that is a T; the tests use it to count the
// translator objects parented to the application.
template <typename T>
QList<T*> translators()
{
    QList<T*> found;
    for (QObject* child : QCoreApplication::instance()->children()) {
        if (auto* translator = dynamic_cast<T*>(child))
            found << translator;
    }
    return found;
}

// Goes through every installed translator, with no disambiguation and no count.
QString tr(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

} // namespace

// The numbers are distinct sources per table, and each lookup table must hold exactly that many
// entries, so a duplicated row adds no key.
TEST(SetupTextTables, RowsAreCompleteAndKeepPlaceholders)
{
    expectSoundRows(tarsilon::setup::kChineseRows, tarsilon::setup::kChineseRowCount, 219);
    expectSoundRows(tarsilon::setup::kEnglishRows, tarsilon::setup::kEnglishRowCount, 389);
    EXPECT_EQ(chineseTranslationTable().size(), 219);
    EXPECT_EQ(englishTranslationTable().size(), 389);
}

// The Chinese table maps English sources to Chinese and the English table maps Chinese sources to
// English; keys are exact, so "..." and "…" are different keys.
TEST(SetupTextTables, LookUpByExactSourceText)
{
    const auto& zh = chineseTranslationTable();
    EXPECT_EQ(zh.value("Retry User Data Cleanup"), QStringLiteral("重试清理用户数据"));
    EXPECT_EQ(zh.value("Retry User Data Cleanup..."), QStringLiteral("重试清理用户数据…"));
    EXPECT_EQ(zh.value("Unfinished Cleanup"), QStringLiteral("清理未完成"));
    EXPECT_EQ(zh.value("%1\n\nTry this operation again later."), QStringLiteral("%1\n\n请稍后重试当前操作。"));
    // A single newline where the key has two is a different key.
    EXPECT_FALSE(zh.contains("%1\nTry this operation again later."));
    // Chinese source text is not a key of the Chinese table; the Chinese translator leaves such
    // text as written.
    EXPECT_FALSE(zh.contains("Tarsilon 应用程序"));
    const auto& en = englishTranslationTable();
    EXPECT_EQ(en.value("Tarsilon 应用程序"), QStringLiteral("Tarsilon Application"));
    EXPECT_EQ(en.value("Vespira 集成"), QStringLiteral("Vespira Integration"));
    EXPECT_EQ(en.value("立即重启计算机"), QStringLiteral("Restart Computer Now"));
    // The English text reorders the markers, but .arg fills them by number: "1 GB" goes to %1,
    // "/opt" to %2 and "9 GB" to %3.
    EXPECT_EQ(en.value("预计占用 %1 · %2 可用 %3").arg("1 GB", "/opt", "9 GB"),
              QStringLiteral("Estimated disk usage 1 GB · 9 GB available on /opt"));
    EXPECT_EQ(en.value("取消"), QStringLiteral("Cancel"));
}

// The English translator answers by source text alone, whatever the context; a text it does not
// know comes back from translate() unchanged.
TEST(SetupTranslator, TranslatesBySourceTextInEveryContext)
{
    installBootstrapperTranslator("english");
    for (const char* context : {"InstallerWizard", "QObject", "BootstrapperProductFeature", "Other"}) {
        SCOPED_TRACE(context);
        EXPECT_EQ(tr(context, "取消"), QStringLiteral("Cancel"));
        EXPECT_EQ(tr(context, "Continue"), QStringLiteral("Continue"));
        EXPECT_EQ(tr(context, "Tarsilon 应用程序"), QStringLiteral("Tarsilon Application"));
        EXPECT_EQ(tr(context, "not a setup text"), QStringLiteral("not a setup text"));
    }
    // Called directly, a null source or a null context gives a null string, which Qt treats as
    // "not translated by this translator".
    EXPECT_TRUE(BootstrapperEnglishTranslator().translate("InstallerWizard", nullptr).isNull());
    EXPECT_TRUE(BootstrapperEnglishTranslator().translate(nullptr, "not a setup text").isNull());
    // isEmpty() reports true for this translator even though translate() answers from its table.
    EXPECT_TRUE(BootstrapperEnglishTranslator().isEmpty());

    // After the switch, Chinese sources stay as written and English sources get their Chinese
    // text.
    installBootstrapperTranslator("chinesesimp");
    EXPECT_EQ(tr("InstallerWizard", "取消"), QStringLiteral("取消"));
    EXPECT_EQ(tr("InstallerWizard", "Continue"), QStringLiteral("继续"));
    EXPECT_EQ(tr("Other", "Tarsilon 应用程序"), QStringLiteral("Tarsilon 应用程序"));
}

// Texts with a count take the form the count needs: "%n" is the count, English has a singular and a plural.
TEST(SetupTranslator, CountsChooseTheirForm)
{
    // Passes n as the count, so the translator picks the plural form for n and replaces %n with
    // it, while %1 is left for .arg().
    const auto counted = [](const char* source, int n) {
        return QCoreApplication::translate("InstallerWizard", source, nullptr, n);
    };
    struct Case
    {
        const char* source;
        int n;
        const char* english;
        const char* chinese;
    };
    // English has one form for 1 and another for every other count, including 0 ("0 items");
    // Chinese has a single form, so only the number changes.
    const Case cases[] = {{"%1：%n 项", 1, "Missing: 1 item", "Missing：1 项"},
                          {"%1：%n 项", 2, "Missing: 2 items", "Missing：2 项"},
                          {"%1：%n 项", 0, "Missing: 0 items", "Missing：0 项"},
                          {"- 另有 %n 项未显示。", 1, "- 1 more item not shown.", "- 另有 1 项未显示。"},
                          {"另有 %n 项未显示。", 12, "12 more items not shown.", "另有 12 项未显示。"},
                          {"检测到 %n 个 %1 实例正在运行。", 1, "1 instance of Missing is running.",
                           "检测到 1 个 Missing 实例正在运行。"},
                          {"检测到 %n 个 %1 实例正在运行。", 3, "3 instances of Missing are running.",
                           "检测到 3 个 Missing 实例正在运行。"},
                          {"仍有 %n 个 %1 实例未退出。", 1, "1 instance of Missing has not exited.",
                           "仍有 1 个 Missing 实例未退出。"},
                          {"%1 已重新应用安装内容，但完整性复查仍发现 %n 项异常。", 1,
                           "Missing reapplied the installed content, but the integrity check still found 1 problem.",
                           "Missing 已重新应用安装内容，但完整性复查仍发现 1 项异常。"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.n));
        // Each case is checked in English and then in Chinese, so the loop ends with Chinese
        // installed.
        installBootstrapperTranslator("english");
        // Fills %1 only where the translated text still has it; QString::arg on a text with no
        // marker warns and changes nothing.
        const auto named = [&](const QString& text) {
            return text.contains(QStringLiteral("%1")) ? text.arg(QStringLiteral("Missing")) : text;
        };
        EXPECT_EQ(named(counted(c.source, c.n)), QString::fromUtf8(c.english));
        installBootstrapperTranslator("chinesesimp");
        EXPECT_EQ(named(counted(c.source, c.n)), QString::fromUtf8(c.chinese));
    }
}

// The repair page's count: "1 problem found.", never "1 problems found.".
TEST(SetupTranslator, RepairCountsInBothLanguages)
{
    // The translator fills %n from the count, while %1 and %2 of the result text are left for the
    // two .arg calls: restored, then remaining.
    const char* review = "发现 %n 项异常。修复会按上次安装选择重新应用安装内容，并在完成后再次检查。";
    const char* result = "修复前发现 %n 项异常，已恢复 %1 项，仍有 %2 项异常。";
    const auto counted = [](const char* source, int n) {
        return QCoreApplication::translate("InstallerWizard", source, nullptr, n);
    };
    installBootstrapperTranslator("english");
    EXPECT_TRUE(counted(review, 1).startsWith(QStringLiteral("1 problem found. Repair ")));
    EXPECT_TRUE(counted(review, 2).startsWith(QStringLiteral("2 problems found. Repair ")));
    // With n = 1 the singular form is used, then .arg(1) puts 1 into %1 (restored) and .arg(0)
    // puts 0 into %2 (remaining).
    EXPECT_EQ(counted(result, 1).arg(1).arg(0), QStringLiteral("1 problem was found before repair; restored: 1, remaining: 0."));
    EXPECT_EQ(counted(result, 3).arg(2).arg(1), QStringLiteral("3 problems were found before repair; restored: 2, remaining: 1."));
    installBootstrapperTranslator("chinesesimp");
    EXPECT_TRUE(counted(review, 1).startsWith(QString::fromUtf8("发现 1 项异常。")));
    EXPECT_EQ(counted(result, 3).arg(2).arg(1), QString::fromUtf8("修复前发现 3 项异常，已恢复 2 项，仍有 1 项异常。"));
    // Leaves English installed for the tests that follow.
    installBootstrapperTranslator("english");
}

// Qt's own texts (file dialog, text field menu, standard buttons) follow the setup language.
TEST(SetupTranslator, QtsOwnTextsFollowTheLanguage)
{
    struct Row {
        const char* context;
        const char* english;
        const char* chinese;
    };
    const Row rows[] = {{"QFileDialog", "Look in:", "查找范围："},
                        {"QFileDialog", "File &name:", "文件名称(&N)："},
                        {"QLineEdit", "&Undo", "撤消(&U)"},
                        {"QLineEdit", "Select All", "全选"},
                        {"QPlatformTheme", "Cancel", "取消"}};
    // Switching back and forth twice checks that each switch replaces Qt's own translations rather
    // than adding to them.
    for (const char* language : {"chinesesimp", "english", "chinesesimp", "english"}) {
        installBootstrapperTranslator(language);
        const bool chinese = QByteArray(language) == "chinesesimp";
        for (const Row& row : rows)
            EXPECT_EQ(tr(row.context, row.english), QString::fromUtf8(chinese ? row.chinese : row.english))
                << language << " " << row.english;
    }
    // The setup's own table still decides its texts.
    installBootstrapperTranslator("chinesesimp");
    EXPECT_EQ(tr("InstallerWizard", "Continue"), QStringLiteral("继续"));
    installBootstrapperTranslator("english");
}

TEST(SetupTranslator, SwitchNormalisesTheIdAndKeepsOneInstancePerClass)
{
    struct Case
    {
        const char* requested;
        const char* installed;
        const char* continueText;
    };
    // Ids match without regard to case; a locale name such as zh_CN, or an empty id, is not a
    // known id and ends on english.
    for (const Case& c : {Case{"ChineseSimp", "chinesesimp", "继续"}, Case{"zh_CN", "english", "Continue"},
                          Case{"", "english", "Continue"}, Case{"english", "english", "Continue"},
                          Case{"CHINESESIMP", "chinesesimp", "继续"}}) {
        SCOPED_TRACE(c.requested);
        installBootstrapperTranslator(c.requested);
        // The current id is the normalised id, not the text that was requested.
        EXPECT_EQ(currentInstallerLanguageId(), c.installed);
        EXPECT_EQ(tr("InstallerWizard", "Continue"), QString::fromUtf8(c.continueText));
        EXPECT_EQ(tr("InstallerWizard", "取消"), c.installed == QStringLiteral("english") ? "Cancel" : "取消");
    }

    // Repeated switches must reuse the one English translator object rather than create another,
    // so the pointer lists before and after must be equal.
    installBootstrapperTranslator("english");
    const auto english = translators<BootstrapperEnglishTranslator>();
    installBootstrapperTranslator("english");
    installBootstrapperTranslator("chinesesimp");
    installBootstrapperTranslator("english");
    EXPECT_EQ(translators<BootstrapperEnglishTranslator>(), english);
    // After all the switches, exactly one English and one Chinese translator object remain under
    // the application.
    EXPECT_EQ(english.size(), 1);
    EXPECT_EQ(translators<BootstrapperChineseTranslator>().size(), 1);
}

// Feature ids are case-sensitive: "BaseApplication" is unknown and gets an empty title.
TEST(SetupTranslator, ProductFeatureTitles)
{
    installBootstrapperTranslator("english");
    EXPECT_EQ(productFeatureTitle("baseApplication"), QStringLiteral("Tarsilon Application"));
    EXPECT_EQ(productFeatureTitle("vespiraIntegration"), QStringLiteral("Vespira Integration"));
    EXPECT_EQ(productFeatureTitle("BaseApplication"), QString());
    EXPECT_FALSE(isKnownProductFeature("BaseApplication"));
    EXPECT_TRUE(isKnownProductFeature("vespiraIntegration"));
    installBootstrapperTranslator("chinesesimp");
    EXPECT_EQ(productFeatureTitle("baseApplication"), QStringLiteral("Tarsilon 应用程序"));
    installBootstrapperTranslator("english");
}

// A tag counts as Chinese when its first subtag is zh, after trimming and ignoring case, with
// either - or _ as the separator; "zhx" and "cmn-CN" do not count.
TEST(SetupLanguage, ChineseTagsAndPreferredLanguages)
{
    for (const char* tag : {"zh", "zh-CN", "zh-Hans-CN", "zh-TW", "zh_HK", "  ZH  "})
        EXPECT_TRUE(isChineseLanguageTag(tag)) << tag;
    for (const char* tag : {"zhx", "cmn-CN", "en-GB", ""})
        EXPECT_FALSE(isChineseLanguageTag(tag)) << tag;

    struct Case
    {
        QStringList languages;
        int expected;
    };
    // The result is 1 or 0 from the first non-blank entry and -1 when there are no entries or all
    // are blank, so "en-US" before "zh-CN" gives 0.
    for (const Case& c : {Case{{"zh-Hans-CN"}, 1}, Case{{"zh_TW"}, 1}, Case{{"en-GB"}, 0}, Case{{}, -1},
                          Case{{"en-US", "zh-CN"}, 0}, Case{{" ", "zh_cn"}, 1}, Case{{"", " "}, -1}}) {
        SCOPED_TRACE(c.languages.join(',').toStdString());
        EXPECT_EQ(chineseUiLanguageOf(c.languages), c.expected);
    }
}

// Only LC_ALL is set, so detection must read it: zh_TW counts as Chinese and maps to the
// simplified id, and en_GB maps to english.
TEST(SetupLanguage, DetectionFollowsTheLocaleEnvironment)
{
    // A null saved value means the variable was unset, and it is unset again rather than set to
    // empty.
    const QByteArray saved[] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    qunsetenv("LANGUAGE");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANG");
    qputenv("LC_ALL", "zh_TW.UTF-8");
    EXPECT_EQ(detectChineseUiLanguage(), 1);
    EXPECT_EQ(detectInstallerLanguageId(), QStringLiteral("chinesesimp"));
    qputenv("LC_ALL", "en_GB.UTF-8");
    EXPECT_EQ(detectInstallerLanguageId(), QStringLiteral("english"));
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 4; ++i) {
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}
