/*
 * Tests DesktopEntry, which builds desktop-entry text and files. It covers quoting of Exec
 * arguments and which program paths canNameProgram accepts, round trips through toText and parse,
 * and writeFile's atomic replacement. The output is also checked against real consumers:
 * desktop-file-validate when installed, and gio launch. The last test puts a recording shell
 * program in folders with awkward names, launches each entry through gio, and checks that exactly
 * the programs canNameProgram accepts are started with the file.
 */
#include "os/DesktopEntry.h"

#include <DesktopDefaults.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tarsilon::os::DesktopEntry;

TEST(DesktopEntry, ExecQuotingRoundTrips)
{
    // Blanks, double quotes, "$", backticks, backslashes, "%" and an empty argument must all come
    // back unchanged.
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
    // An argument with a blank is quoted, and a literal "%" is doubled so it cannot be read as a
    // field code.
    EXPECT_EQ(DesktopEntry::quoteExec({"/opt/My App/t", "50%"}), QStringLiteral("\"/opt/My App/t\" 50%%"));
    QStringList parsed;
    // A field code such as %F is dropped when parsing, as it is no argument.
    EXPECT_TRUE(DesktopEntry::unquoteExec("/usr/bin/t %F", &parsed));
    EXPECT_EQ(parsed, QStringList{"/usr/bin/t"});
    // An unterminated quote is refused.
    EXPECT_FALSE(DesktopEntry::unquoteExec("\"/usr/bin/t", &parsed));
    // The entry is UTF-8 text: a program whose path holds a byte that is not (kept as U+DC80..U+DCFF by
    // the file-name codec) cannot be named, and would come out as another path.
    EXPECT_FALSE(DesktopEntry::canNameProgram(QStringLiteral("/opt/T") + QChar(0xDCE9) + QStringLiteral("/t")));
    EXPECT_TRUE(DesktopEntry::canNameProgram(QStringLiteral("/opt/T\u00e9/t")));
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

    // An entry of another Type is refused, and so is text without a [Desktop Entry] group.
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\nURL=x\n", &back, &error));
    EXPECT_FALSE(DesktopEntry::parse("Name=x\n", &back, &error));

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // The round trip above still counts when the validator is missing; only the validator check is
    // skipped.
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
    // The second write replaces the first. Mode 0755 makes the file executable, and a single file
    // left in the folder means no temporary file remains.
    ASSERT_TRUE(DesktopEntry::writeFile(path, "one", "t", 0755, &failure));
    ASSERT_TRUE(DesktopEntry::writeFile(path, "two", "t", 0755, &failure));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");
    EXPECT_TRUE(QFileInfo(path).isExecutable());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A missing parent folder fails at the "temporary_file" step with ENOENT.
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
    // Once for the main entry and once for the action, both with the field code after the quoted
    // program.
    EXPECT_EQ(text.count("Exec=\"/opt/My App/helper\" %F\n"), 2);
    DesktopEntry back;
    QString error;
    ASSERT_TRUE(DesktopEntry::parse(text, &back, &error));
    // The field code must not come back as part of exec.
    EXPECT_EQ(back.exec, entry.exec) << "the field code is no argument";
    EXPECT_EQ(back.name, "Open");
}

// What GIO makes of an entry this writer wrote (the menu entry, the desktop shortcut): a program in a folder
// whose name holds blanks, quotes, a backslash, "$", "`", a newline, a tab or other shell characters is
// started with the file; one whose path holds a "%" is never loaded, since GIO looks for the program before it
// undoes the "%%". canNameProgram tells the two apart.
TEST(DesktopEntry, GioStartsEveryProgramTheEntriesCanName)
{
    if (!tarsilon::test::gioAvailable())
        TARSILON_SKIP_OR_FAIL("gio (libglib2.0-bin) is not installed");
    QTemporaryDir dir;
    const QString started = dir.filePath("started");
    const QString argument = dir.filePath("model one.ply");
    ASSERT_TRUE(tarsilon::test::writeFile(argument, "ply\n"));
    const char* const names[] = {"plain", "a b", "q\"q 's'", "back\\slash", "$HOME `x`", "new\nline\ttab",
                                 "中文 ;#&|<>*?~=()", "100%", "%f"};
    int index = 0;
    for (const char* name : names) {
        // Each program gets its own numbered folder so names such as "%f" cannot clash with one
        // another.
        const QString folder = dir.filePath(QStringLiteral("opt-%1/").arg(++index) + QString::fromUtf8(name));
        const QString program = folder + "/program";
        SCOPED_TRACE(program.toStdString());
        // The script writes its $0 and arguments to a ".new" file and renames it into place, so
        // "started" only ever appears complete.
        ASSERT_TRUE(tarsilon::test::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >'" + started.toUtf8()
                                                           + ".new' && mv -f '" + started.toUtf8() + ".new' '" + started.toUtf8() + "'\n"));
        ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        DesktopEntry entry;
        entry.name = "Test";
        entry.exec = QStringList{program};
        entry.fieldCode = "%F";
        const QString file = dir.filePath(QStringLiteral("test-%1.desktop").arg(index));
        DesktopEntry::WriteFailure failure;
        ASSERT_TRUE(DesktopEntry::writeFile(file, entry.toText().toUtf8(), "test", 0644, &failure));

        QProcess gio;
        gio.setProcessEnvironment(tarsilon::test::desktopQueryEnvironment());
        gio.setProcessChannelMode(QProcess::MergedChannels);
        gio.start("gio", {"launch", file, argument});
        ASSERT_TRUE(gio.waitForFinished(60000));
        const QString output = QString::fromUtf8(gio.readAll());
        // For a program canNameProgram refuses, gio must fail to load the entry and start nothing.
        if (!DesktopEntry::canNameProgram(program)) {
            EXPECT_NE(gio.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains("Unable to load")) << output.toStdString();
            continue;
        }
        EXPECT_EQ(gio.exitCode(), 0) << output.toStdString();
        // The program runs on its own once GIO has started it.
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return QFileInfo::exists(started); })) << "not started";
        EXPECT_EQ(QString::fromUtf8(tarsilon::test::readFile(started)), program + "\n" + argument + "\n");
        // Removing the record lets the next name prove that it started on its own.
        ASSERT_TRUE(QFile::remove(started));
    }
    // Any stray record here came from an entry canNameProgram had refused.
    EXPECT_FALSE(QFileInfo::exists(started)) << "a program was started from an entry GIO cannot load";
}
