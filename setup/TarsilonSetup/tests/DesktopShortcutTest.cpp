/*
 * Exercises DesktopShortcut on a desktop folder inside a temporary directory under an OtherAccount
 * path. The fixture lays out a fake application with placeholder executable and icon files, and
 * builds a Plan that points a Desktop/Tarsilon.desktop launcher at them. Tests create and then
 * verify the launcher, hand-edit its text through rewrite() to check which mismatch stage verify
 * reports, check that invalid plans are refused before anything is written, and replace a launcher
 * from another account in a read-only folder to show the old file survives. Listing the Desktop
 * folder with hidden files included checks that no extra files are left behind.
 */
#include <TarsilonSetup/DesktopShortcut.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "OtherAccount.h"

#include <unistd.h>

namespace {

class DesktopShortcutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Open to the unprivileged child of FailedReplaceKeepsTheOldFile.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // The space in the folder name means the written paths must cope with spaces.
        const QString app = dir.filePath("Tarsilon App");
        QDir().mkpath(app + "/Resources/Icon");
        QDir().mkpath(dir.filePath("Desktop"));
        // Each placeholder holds one byte. Later the tests rely only on the paths, and on deleting
        // the icon.
        for (const QString& file : {app + "/tarsilon", app + "/Resources/Icon/tarsilon_app.png"}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // The plan's shortcutPath, targetPath and iconPath point at the files just made.
        spec = {dir.filePath("Desktop/Tarsilon.desktop"), app + "/tarsilon", app,
                app + "/Resources/Icon/tarsilon_app.png", "tarsilon"};
    }

    // Replaces every occurrence of `from` in the launcher text and truncates before writing back.
    // Its ASSERTs end only this helper, not the calling test.
    void rewrite(const QString& from, const QString& to) const
    {
        QFile f(spec.shortcutPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        text.replace(from, to);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // Declared before dir, because members are built in declaration order and dir's template uses
    // account.path().
    tarsilon::test::OtherAccount account;
    QTemporaryDir dir{account.path() + QStringLiteral("/shortcut-XXXXXX")};
    DesktopShortcut::Plan spec;
};

} // namespace

TEST_F(DesktopShortcutTest, CreateThenVerify)
{
    const DesktopShortcut::Result created = DesktopShortcut::createOrReplace(spec);
    ASSERT_TRUE(created.succeeded) << created.detail.toStdString();
    EXPECT_TRUE(DesktopShortcut::verify(spec).succeeded);
    EXPECT_TRUE(QFileInfo(spec.shortcutPath).isExecutable());
    // Hidden files are listed too, so a leftover temporary launcher would fail this check.
    EXPECT_EQ(QDir(dir.filePath("Desktop")).entryList(QDir::Files | QDir::Hidden), QStringList{"Tarsilon.desktop"});

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // Skipping here still keeps the results of the checks above.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QProcess process;
    process.start(validator, {spec.shortcutPath});
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}

TEST_F(DesktopShortcutTest, VerifyReportsWhatDiffers)
{
    ASSERT_TRUE(DesktopShortcut::createOrReplace(spec).succeeded);
    // The closing quote in the pattern picks the quoted executable path. The icon
    // ("tarsilon_app.png") and the folder ("Tarsilon App") do not end that way.
    rewrite("/tarsilon\"", "/other\"");
    DesktopShortcut::Result result = DesktopShortcut::verify(spec);
    EXPECT_EQ(result.stage, "shortcut_target_mismatch_or_missing");
    // verify reports the target it actually read back from the file.
    EXPECT_EQ(result.actualTarget, dir.filePath("Tarsilon App/other"));

    // Text after the closing quote becomes an argument, which verify reports as a property
    // mismatch with the argument named in its detail.
    rewrite("/other\"", "/tarsilon\" --safe-mode");
    result = DesktopShortcut::verify(spec);
    EXPECT_EQ(result.stage, "shortcut_properties_mismatch");
    EXPECT_TRUE(result.detail.contains("arguments=--safe-mode")) << result.detail.toStdString();

    ASSERT_TRUE(DesktopShortcut::createOrReplace(spec).succeeded);
    // With the icon gone, the existing launcher no longer verifies and a new one cannot be
    // written. The single remaining Desktop file shows the old launcher was not deleted and no
    // temporary file was left.
    QFile::remove(spec.iconPath);
    EXPECT_EQ(DesktopShortcut::verify(spec).stage, "shortcut_properties_mismatch");
    EXPECT_FALSE(DesktopShortcut::createOrReplace(spec).succeeded);
    EXPECT_EQ(QDir(dir.filePath("Desktop")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DesktopShortcutTest, InvalidPlansAreRefused)
{
    DesktopShortcut::Plan relativeIcon = spec;
    relativeIcon.iconPath = "Resources/Icon/tarsilon_app.png";
    DesktopShortcut::Plan wrongSuffix = spec;
    wrongSuffix.shortcutPath = dir.filePath("Desktop/Tarsilon.lnk");
    // The desktop never starts a program whose path holds a "%": no launcher is written for one.
    const QString percentFolder = dir.filePath("Tarsilon 100%");
    // Renaming the real folder lets planFor point at files that exist, so the refusal comes from
    // the "%" alone.
    ASSERT_TRUE(QDir(dir.path()).rename("Tarsilon App", "Tarsilon 100%"));
    const DesktopShortcut::Plan percent = DesktopShortcut::planFor(dir.filePath("Desktop"), "Tarsilon", percentFolder, "tarsilon");
    for (const auto& s : {relativeIcon, wrongSuffix, percent}) {
        EXPECT_EQ(DesktopShortcut::createOrReplace(s).stage, "invalid_specification") << s.targetPath.toStdString();
        EXPECT_EQ(DesktopShortcut::verify(s).stage, "invalid_specification") << s.targetPath.toStdString();
    }
    // None of the three refused plans created anything, so the folder stays empty.
    EXPECT_EQ(QDir(dir.filePath("Desktop")).entryList(QDir::Files | QDir::Hidden), QStringList());
    // samePath folds ".." and a trailing slash but keeps letter case.
    EXPECT_TRUE(DesktopShortcut::samePath("/a/b/../c/", "/a/c"));
    EXPECT_FALSE(DesktopShortcut::samePath("/a/C", "/a/c"));
}

TEST_F(DesktopShortcutTest, FailedReplaceKeepsTheOldFile)
{
    ASSERT_TRUE(DesktopShortcut::createOrReplace(spec).succeeded);
    QFile old(spec.shortcutPath);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    // A desktop folder the replacing account cannot write (root's own writes pass: as root the replace
    // runs in a child without root's rights).
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                        | QFile::ReadOther | QFile::ExeOther;
    // Owner write is removed too, so the replacing account has no write access to the folder.
    QFile::setPermissions(dir.filePath("Desktop"), readOnly);
    QByteArray answer;
    // The step's result comes back as bytes in three lines: outcome, stage, detail.
    const bool ran = tarsilon::test::OtherAccount::runStep(
        [this] {
            const DesktopShortcut::Result r = DesktopShortcut::createOrReplace(spec);
            return QByteArray(r.succeeded ? "succeeded\n" : "failed\n") + r.stage.toUtf8() + '\n' + r.detail.toUtf8();
        },
        &answer);
    // Write access is restored before the ASSERT below, so that a failing run does not leave the
    // folder locked.
    QFile::setPermissions(dir.filePath("Desktop"), readOnly | QFile::WriteOwner);
    ASSERT_TRUE(ran);
    const QList<QByteArray> lines = answer.split('\n');
    ASSERT_EQ(lines.size(), 3) << answer.toStdString();
    EXPECT_EQ(lines[0], "failed");
    EXPECT_EQ(lines[1], "shortcut_temporary_file");
    // The detail starts with the stage and the errno value, here EACCES for the denied
    // temporary-file create.
    EXPECT_TRUE(lines[2].startsWith(lines[1] + " errno=" + QByteArray::number(EACCES))) << answer.toStdString();
    QFile now(spec.shortcutPath);
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    // Byte-for-byte equality and a single Desktop entry show the failed replace neither touched
    // the old launcher nor left a temporary file.
    EXPECT_EQ(now.readAll(), before);
    EXPECT_EQ(QDir(dir.filePath("Desktop")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
