#include "os/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tarsilon::os::DesktopEntry;

TEST(DesktopEntry, ExecQuotingRoundTrips)
{
    const QList<QStringList> cases = {
        {"/opt/Tarsilon/tarsilon"},
        {"/opt/My App/tarsilon", "--open", "a \"b\" $HOME `x` \\ 100%"},
        {"/usr/bin/x", ""},
    };
    for (const QStringList& arguments : cases) {
        QStringList back;
        ASSERT_TRUE(DesktopEntry::unquoteExec(DesktopEntry::quoteExec(arguments), &back));
        EXPECT_EQ(back, arguments);
    }
    EXPECT_EQ(DesktopEntry::quoteExec({"/opt/My App/t", "50%"}), QStringLiteral("\"/opt/My App/t\" 50%%"));
    QStringList parsed;
    EXPECT_TRUE(DesktopEntry::unquoteExec("/usr/bin/t %F", &parsed));
    EXPECT_EQ(parsed, QStringList{"/usr/bin/t"});
    EXPECT_FALSE(DesktopEntry::unquoteExec("\"/usr/bin/t", &parsed));
}

TEST(DesktopEntry, TextRoundTripsAndPassesTheValidator)
{
    DesktopEntry entry;
    entry.name = "Tarsilon";
    entry.exec = QStringList{"/opt/Tarsilon Viewer/tarsilon", "--open"};
    entry.path = "/opt/Tarsilon Viewer";
    entry.icon = "/opt/Tarsilon Viewer/Resources/Icon/tarsilon_app.png";
    entry.applicationId = "tarsilon";
    entry.mimeTypes = QStringList{"model/x-ply", "application/x-ksx"};
    entry.actions = {{"open-folder", "Open Folder", {"/opt/Tarsilon Viewer/tarsilon", "--folder"}}};

    DesktopEntry back;
    QString error;
    ASSERT_TRUE(DesktopEntry::parse(entry.toText(), &back, &error)) << error.toStdString();
    EXPECT_EQ(back.name, entry.name);
    EXPECT_EQ(back.exec, entry.exec);
    EXPECT_EQ(back.path, entry.path);
    EXPECT_EQ(back.icon, entry.icon);
    EXPECT_EQ(back.applicationId, entry.applicationId);
    EXPECT_EQ(back.mimeTypes, entry.mimeTypes);
    ASSERT_EQ(back.actions.size(), 1);
    EXPECT_EQ(back.actions[0].exec, entry.actions[0].exec);

    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\nURL=x\n", &back, &error));
    EXPECT_FALSE(DesktopEntry::parse("Name=x\n", &back, &error));

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("tarsilon.desktop");
    DesktopEntry::WriteFailure failure;
    ASSERT_TRUE(DesktopEntry::writeFile(path, entry.toText().toUtf8(), "tarsilon", 0644, &failure));
    QProcess process;
    process.start(validator, {path});
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}

TEST(DesktopEntry, WriteFileReplacesAtomicallyAndCleansUp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.desktop");
    DesktopEntry::WriteFailure failure;
    ASSERT_TRUE(DesktopEntry::writeFile(path, "one", "t", 0755, &failure));
    ASSERT_TRUE(DesktopEntry::writeFile(path, "two", "t", 0755, &failure));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");
    EXPECT_TRUE(QFileInfo(path).isExecutable());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_FALSE(DesktopEntry::writeFile(dir.filePath("missing/a.desktop"), "x", "t", 0644, &failure));
    EXPECT_EQ(failure.step, QStringLiteral("temporary_file"));
    EXPECT_EQ(failure.error, ENOENT);
}

TEST(DesktopEntry, WritesLocalizedNamesCommentsNoDisplayAndFieldCodes)
{
    DesktopEntry entry;
    entry.name = "Open";
    entry.localizedNames = {{"zh_CN", "打开"}, {"en", "Open"}};
    entry.comment = "Opens 100%";
    entry.localizedComments = {{"en", "Opens"}};
    entry.exec = QStringList{"/opt/My App/helper"};
    entry.fieldCode = "%F";
    entry.noDisplay = true;
    entry.actions = {{"files", "Files", {"/opt/My App/helper"}, {{"en", "Files"}}, "%F"}};
    const QString text = entry.toText();
    for (const char* line : {"Name[zh_CN]=打开\n", "Name[en]=Open\n", "Comment=Opens 100%\n", "Comment[en]=Opens\n",
                             "NoDisplay=true\n", "Exec=\"/opt/My App/helper\" %F\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    EXPECT_EQ(text.count("Exec=\"/opt/My App/helper\" %F\n"), 2);
    DesktopEntry back;
    QString error;
    ASSERT_TRUE(DesktopEntry::parse(text, &back, &error));
    EXPECT_EQ(back.exec, entry.exec) << "the field code is no argument";
    EXPECT_EQ(back.name, "Open");
}
