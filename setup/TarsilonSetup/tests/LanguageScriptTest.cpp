// The settings language script: only [Application] Language changes, every other byte stays.
#include <TarsilonSetup/ShellScriptRunner.h>

#include <AppSettingsManager.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// The script is copied from the source tree into a fresh folder for each run, so a run never
// touches this copy.
const QString kSettingsScript = QStringLiteral(TARSILON_TEST_SOURCE_DIR "/resources/InitializeUserSettings.sh");
const QByteArray kBom("\xEF\xBB\xBF");

// Each test gets its own temporary folder: the settings file lives under its "config" folder,
// which run passes as XDG_CONFIG_HOME, and the template under "ZornaConfig".
class LanguageScriptTest : public ::testing::Test
{
protected:
    // This is where the test expects the script's settings file: the XDG_CONFIG_HOME set in run,
    // then the UserDataFolderName and SettingsFileName arguments.
    QString settingsPath() const { return dir.filePath("config/Tarsilon/TarsilonSettings.ini"); }
    QString templatePath() const { return dir.filePath("ZornaConfig/TarsilonSettings.ini"); }

    // Parent folders are created first, so the template and settings can be written into a folder
    // the test has not made yet; a failed ASSERT here leaves only this helper, not the test.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A file that cannot be opened reads as "<missing>", which equals no expected content, not
    // even the two-line result of the empty-file case.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Each "NAME=value" entry splits at its first '=', so a value may itself contain '='. The
    // script's stdout and stderr are kept, trimmed, in output and error for the assertions.
    int run(const QString& language, const QStringList& extraEnvironment = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        for (const QString& entry : extraEnvironment)
            environment.insert(entry.section('=', 0, 0), entry.section('=', 1));
        process.setProcessEnvironment(environment);
        // The script works beside itself, as it does in its private folder.
        const QString work = dir.filePath(QStringLiteral("work-%1").arg(++m_runs));
        QDir().mkpath(work);
        QFile::copy(kSettingsScript, work + "/initialize.sh");
        process.start(shellScriptProgram(),
                      buildShellScriptArguments(work + "/initialize.sh",
                                                {{"TemplatePath", templatePath()},
                                                 {"UserDataFolderName", "Tarsilon"},
                                                 {"SettingsFileName", "TarsilonSettings.ini"},
                                                 {"Language", language}}));
        EXPECT_TRUE(process.waitForFinished(120000));
        output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // A crash or kill yields -1, kept apart from the script's own exit codes 0 and 1.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir;
    QString output;
    QString error;
    int m_runs = 0;
};

// Each case first removes the settings file and rewrites the template, so cases share no state;
// the mixed-case "EN_us" must always come out as "Language=en_US".
TEST_F(LanguageScriptTest, OnlyTheLanguageLinesChange)
{
    const struct
    {
        const char* label;
        // With no value, no settings file is written before the run, so the script starts from the
        // template.
        std::optional<QByteArray> settings; // none: the template is used
        QByteArray templ;
        QByteArray expected;
    } cases[] = {
        {"key in another case, spaces around =", QByteArray("[General]\nA=1\n[Application]\n  language = zh_CN\nB=2\n"), "",
         "[General]\nA=1\n[Application]\nLanguage=en_US\nB=2\n"},
        {"two sections", QByteArray("[application]\nLanguage=zh_CN\n[Other]\nLanguage=zh_CN\n[ Application ] ; again\nX=1\n"),
         "", "[application]\nLanguage=en_US\n[Other]\nLanguage=zh_CN\n[ Application ] ; again\nLanguage=en_US\nX=1\n"},
        {"missing section, LF", QByteArray("; comment\n[General]\nA=1\n"), "",
         "; comment\n[General]\nA=1\n[Application]\nLanguage=en_US\n"},
        {"missing section, CR LF without a last line end", QByteArray("[General]\r\nA=1"), "",
         "[General]\r\nA=1\r\n[Application]\r\nLanguage=en_US\r\n"},
        {"no line end at all", QByteArray("A=1"), "", "A=1\r\n[Application]\r\nLanguage=en_US\r\n"},
        {"header as the last line", QByteArray("A=1\n[Application]"), "", "A=1\n[Application]\nLanguage=en_US\n"},
        {"empty file", QByteArray(""), "", "[Application]\r\nLanguage=en_US\r\n"},
        {"byte-order mark kept", kBom + "[Application]\r\nLanguage=zh_CN\r\nName=\xE4\xB8\xAD\r\n", "",
         kBom + "[Application]\r\nLanguage=en_US\r\nName=\xE4\xB8\xAD\r\n"},
        {"template when there is no file", std::nullopt, kBom + "[Application]\n; keep\n[View]\nA=1\n",
         kBom + "[Application]\nLanguage=en_US\n; keep\n[View]\nA=1\n"},
    };
    // Line ends follow the file: LF stays LF, while a file with no line end at all, including an
    // empty one, gets CR LF.
    for (const auto& c : cases) {
        QFile::remove(settingsPath());
        write(templatePath(), c.templ);
        if (c.settings)
            write(settingsPath(), *c.settings);
        EXPECT_EQ(run("EN_us"), 0) << c.label << ": " << error.toStdString();
        EXPECT_EQ(read(settingsPath()), c.expected) << c.label;
        EXPECT_EQ(output, "Application language saved for the initiating user; other settings preserved.") << c.label;
    }

    // Already set: reported and not rewritten.
    const QDateTime before = QFileInfo(settingsPath()).lastModified();
    const auto inode = QFileInfo(settingsPath()).fileTime(QFileDevice::FileMetadataChangeTime);
    EXPECT_EQ(run("en_US"), 0);
    EXPECT_EQ(output, "Application language already matches the confirmed selection.");
    EXPECT_EQ(QFileInfo(settingsPath()).lastModified(), before);
    EXPECT_EQ(QFileInfo(settingsPath()).fileTime(QFileDevice::FileMetadataChangeTime), inode);

    // The viewer's settings store reads it back.
    write(settingsPath(), "[Application]\nLanguage=en_US\n");
    // Going from en_US to zh_CN makes this a real rewrite, and the viewer's own store must read
    // the new value.
    ASSERT_EQ(run("zh_CN"), 0);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    AppSettingsManager store([] {});
    store.loadFromSettings(settings);
    EXPECT_EQ(store.getLanguage(), "zh_CN");
}

TEST_F(LanguageScriptTest, ChangedInvalidOrMisplacedSettingsAreNeverOverwritten)
{
    // Another writer between read and replace: that attempt fails, the next one keeps the change.
    write(settingsPath(), "[Application]\nLanguage=zh_CN\n");
    // The race variable makes another write land between the script's read and its replace; the
    // expected text keeps that writer's line and adds the language, with exit 0.
    EXPECT_EQ(run("en_US", {"TARSILON_TEST_SETTINGS_RACE=1"}), 0) << error.toStdString();
    EXPECT_EQ(read(settingsPath()), "[Application]\nLanguage=en_US\n; changed by another writer\n");

    // The Name value holds bytes that are not valid UTF-8, so the run fails with 1 and the file
    // stays byte for byte.
    write(settingsPath(), "[Application]\nLanguage=zh_CN\nName=\xC3\x28\n");
    EXPECT_EQ(run("en_US"), 1);
    EXPECT_EQ(error, "The settings text is not valid UTF-8.");
    EXPECT_EQ(read(settingsPath()), "[Application]\nLanguage=zh_CN\nName=\xC3\x28\n");

    // fr_FR is refused, and the message names the rejected value.
    EXPECT_EQ(run("fr_FR"), 1);
    EXPECT_TRUE(error.contains("fr_FR")) << error.toStdString();

    QFile::remove(settingsPath());
    QDir().mkpath(settingsPath());
    EXPECT_EQ(run("en_US"), 1);
    EXPECT_EQ(error, "Settings path is a directory: " + settingsPath());
    // After the failure at a directory path, no hidden ".initial-settings-*" file may remain
    // beside it.
    EXPECT_TRUE(QDir(QFileInfo(settingsPath()).absolutePath()).entryList({".initial-settings-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

} // namespace
