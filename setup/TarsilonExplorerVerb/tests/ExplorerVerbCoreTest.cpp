/*
 * Checks the helper's pure decisions without starting any process: how a runtime text is searched
 * for keys and limited in size, which menu titles a locale gets and how they fall back, which
 * selected item becomes the path, where the host executable must lie, and how launch arguments are
 * built and quoted. The quoting checks go through parseWindowsCommandLine, a local reader of
 * Windows-style command lines, so each quoted argument must parse back to exactly its original
 * text.
 */
#include <TarsilonExplorerVerb/ExplorerVerbCore.h>

#include <TestFiles.h>

#include <gtest/gtest.h>

using namespace tarsilon::explorerverb;
using namespace tarsilon::test;

namespace {

// The shipped runtime file.
QByteArray shippedRuntimeText()
{
    // The path comes from TARSILON_SOURCE_DIR, so this reads the package's copy in the source
    // tree.
    return readFile(QStringLiteral(TARSILON_SOURCE_DIR "/setup/TarsilonVerbPackage/ContextMenuRuntime.ini"));
}

// Splits a command line the way the host's Windows-style parser does (backslash and quote rules).
QStringList parseWindowsCommandLine(const QString& line)
{
    QStringList out;
    int i = 0;
    while (i < line.size()) {
        while (i < line.size() && line.at(i) == QLatin1Char(' '))
            ++i;
        if (i >= line.size())
            break;
        // Blanks outside quotes separate arguments, but a pair of quotes with nothing between them
        // still yields one argument, so "" gives a single empty string.
        QString arg;
        bool quoted = false;
        while (i < line.size() && (quoted || line.at(i) != QLatin1Char(' '))) {
            int backslashes = 0;
            while (i < line.size() && line.at(i) == QLatin1Char('\\')) {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line.at(i) == QLatin1Char('"')) {
                arg += QString(backslashes / 2, QLatin1Char('\\'));
                if (backslashes % 2) {
                    arg += QLatin1Char('"');
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                // Backslashes that are not followed by a quote are kept as they are. A blank
                // outside quotes is not consumed here, so the outer loop sees it and ends the
                // argument.
                arg += QString(backslashes, QLatin1Char('\\'));
                if (i < line.size() && (quoted || line.at(i) != QLatin1Char(' ')))
                    arg += line.at(i++);
            }
        }
        out << arg;
    }
    return out;
}

} // namespace

TEST(ExplorerVerbRuntimeFile, KeyLinesFollowTheLookupRules)
{
    struct Case
    {
        const char* label;
        QByteArray text;
        const char* key;
        QString expected; // "-" is the fallback
    };
    const QByteArray invalidUtf8 = "MenuTitle=\xC3\x28\n";
    // The first line anywhere in the text, in any section, that starts exactly with the key and
    // '=' wins. It wins even when its value is empty after trimming, in which case the fallback is
    // returned and a later line is not tried. A different case, leading blanks or a blank before
    // '=' all prevent a match. A BOM stuck to the first line hides only that line, which does no
    // harm when that line is a section header.
    const Case cases[] = {
        {"first key line wins", "MenuTitle=one\nMenuTitle=two\n", "MenuTitle", "one"},
        {"any section", "[Other]\nMenuTitle=in other\n", "MenuTitle", "in other"},
        {"blank before equals", "MenuTitle =x\n", "MenuTitle", "-"},
        {"other case", "menutitle=x\n", "MenuTitle", "-"},
        {"indented key", " MenuTitle=x\n", "MenuTitle", "-"},
        {"longer key is not the key", "MenuTitleX=x\n", "MenuTitle", "-"},
        {"CR LF and blanks trimmed", "MenuTitle= \tvalue with  inner \t \r\n", "MenuTitle", "value with  inner"},
        {"empty after trimming", "MenuTitle= \t\r\nMenuTitle=later\n", "MenuTitle", "-"},
        {"invalid UTF-8", invalidUtf8, "MenuTitle", "-"},
        {"BOM hides the first line", "\xEF\xBB\xBFMenuTitle=first\n", "MenuTitle", "-"},
        {"BOM before a header", "\xEF\xBB\xBF[ContextMenu]\r\nMenuTitle=ok\r\n", "MenuTitle", "ok"},
        {"last line without LF", "A=1\nMenuTitle=tail", "MenuTitle", "tail"},
        {"UTF-8 value", "MenuTitle=使用Tarsilon打开\n", "MenuTitle", QString::fromUtf8("使用Tarsilon打开")},
        {"empty key", "=x\n", "", "-"},
    };
    for (const Case& c : cases) {
        // The "-" sentinel becomes the same fallback that is passed on the next line, so those
        // cases pass only when no usable value was found.
        const QString expected = c.expected == QLatin1String("-") ? QStringLiteral("fallback") : c.expected;
        EXPECT_EQ(readMenuRuntimeValue(c.text, QString::fromLatin1(c.key), QStringLiteral("fallback")), expected)
            << c.label;
    }
}

TEST(ExplorerVerbRuntimeFile, SmallFileLimits)
{
    // Each case uses its label as its file name inside this fresh folder, and the "missing" case
    // writes no file.
    const QString dir = freshDir("runtime-size");
    struct Case
    {
        const char* label;
        qint64 size; // -1: no file
        bool read;
    };
    // Readable sizes run from 1 through kMaxRuntimeFileSize bytes; an empty file is refused just
    // like a missing one.
    const Case cases[] = {{"missing", -1, false}, {"empty", 0, false}, {"one byte", 1, true},
                          {"at the limit", kMaxRuntimeFileSize, true}, {"over the limit", kMaxRuntimeFileSize + 1, false}};
    for (const Case& c : cases) {
        const QString path = dir + "/" + c.label;
        if (c.size >= 0)
            ASSERT_TRUE(writeFile(path, QByteArray(c.size, 'a')));
        QByteArray bytes;
        EXPECT_EQ(readSmallFile(path, &bytes), c.read) << c.label;
        // On refusal the output buffer must stay empty rather than hold a partial read.
        EXPECT_EQ(bytes.size(), c.read ? c.size : 0) << c.label;
    }

    // An oversized runtime file beside the helper gives every default, the executable name included.
    ASSERT_TRUE(writeFile(dir + "/helper/" + kRuntimeFileRelativePath,
                          "ExecutableName=Tarsilon\n" + QByteArray(kMaxRuntimeFileSize, '#')));
    // The file is kMaxRuntimeFileSize '#' bytes plus a first line, so it is over the limit by that
    // line's length. It is then ignored as a whole, and the ExecutableName line at its top is not
    // read either.
    EXPECT_EQ(loadMenuConfigurationBeside(dir + "/helper", "en-US"), loadMenuConfiguration({}, "en-US"));
    EXPECT_EQ(loadMenuConfiguration({}, "en-US").menuTitle, QString::fromUtf8(kDefaultMenuTitle));
    // With no runtime text the executable name is empty, which resolveApplicationPath refuses
    // below, so an oversized file leaves nothing to start.
    EXPECT_TRUE(loadMenuConfiguration({}, "en-US").executableName.isEmpty());
}

TEST(ExplorerVerbRuntimeFile, ShippedTextsByLocale)
{
    const QByteArray text = shippedRuntimeText();
    // The shipped file begins with a BOM glued to the [ContextMenu] header, which the lookup table
    // shows to be harmless.
    ASSERT_TRUE(text.startsWith("\xEF\xBB\xBF[ContextMenu]\r\n"));
    const QString chineseFile = QString::fromUtf8("使用Tarsilon打开(&C)");
    const QString chineseFolder = QString::fromUtf8("使用Tarsilon打开该文件夹(&C)");
    struct Case
    {
        const char* locale;
        QString file;
        QString folder;
        QString background;
    };
    // Every "en" locale gets the English titles, with or without a region. Any other locale, the
    // empty one included, gets the Chinese titles.
    const Case cases[] = {
        {"zh-CN", chineseFile, chineseFolder, QString::fromUtf8("使用Tarsilon打开当前文件夹(&C)")},
        {"en-US", "Open with Tarsilon (&C)", "Open this folder with Tarsilon (&C)", "Open current folder with Tarsilon (&C)"},
        {"en-GB", "Open with Tarsilon (&C)", "Open this folder with Tarsilon (&C)", "Open current folder with Tarsilon (&C)"},
        {"en", "Open with Tarsilon (&C)", "Open this folder with Tarsilon (&C)", "Open current folder with Tarsilon (&C)"},
        {"fr-FR", chineseFile, chineseFolder, QString::fromUtf8("使用Tarsilon打开当前文件夹(&C)")},
        {"", chineseFile, chineseFolder, QString::fromUtf8("使用Tarsilon打开当前文件夹(&C)")},
    };
    for (const Case& c : cases) {
        const MenuConfiguration configuration = loadMenuConfiguration(text, QString::fromLatin1(c.locale));
        EXPECT_EQ(chooseMenuTitle(configuration, SelectionKind::File), c.file) << c.locale;
        EXPECT_EQ(chooseMenuTitle(configuration, SelectionKind::Directory), c.folder) << c.locale;
        EXPECT_EQ(chooseMenuTitle(configuration, SelectionKind::DirectoryBackground), c.background) << c.locale;
        // ExecutableName does not vary with the locale: every case reads "Tarsilon".
        EXPECT_EQ(configuration.executableName, "Tarsilon") << c.locale;
    }
    EXPECT_EQ(loadMenuConfiguration(text, "en-GB").menuTooltip, "Open the selected file or folder with Tarsilon");
}

TEST(ExplorerVerbRuntimeFile, FallbacksChainThroughTheMenuTitle)
{
    // A localized value that is empty or invalid counts as absent: the next fallback is used.
    const QByteArray text = "MenuTitle=Plain\nMenuTitle.de-DE= \nFileMenuTitle.de=Datei\nDirectoryMenuTitle.de-DE=\xFF\n";
    const MenuConfiguration c = loadMenuConfiguration(text, "de-DE");
    EXPECT_EQ(c.menuTitle, "Plain");
    // FileMenuTitle.de serves the locale de-DE, so a key carrying only the locale's language is
    // found too.
    EXPECT_EQ(c.fileMenuTitle, "Datei");
    // DirectoryMenuTitle has no usable value and DirectoryBackgroundMenuTitle has no key at all,
    // so both take the resolved MenuTitle rather than the built-in default.
    EXPECT_EQ(c.directoryMenuTitle, "Plain");
    EXPECT_EQ(c.directoryBackgroundMenuTitle, "Plain");
    // The tooltip has no key in the text, so it falls straight to kDefaultMenuTooltip.
    EXPECT_EQ(c.menuTooltip, QString::fromUtf8(kDefaultMenuTooltip));
    // SelectionKind::None picks the general menu title.
    EXPECT_EQ(chooseMenuTitle(c, SelectionKind::None), "Plain");
}

TEST(ExplorerVerbSelection, KindsPathsAndTheExecutable)
{
    const QString dir = freshDir("selection");
    ASSERT_TRUE(writeFile(dir + "/model.ply"));
    EXPECT_EQ(kindOfSelectedPath(dir), SelectionKind::Directory);
    EXPECT_EQ(kindOfSelectedPath(dir + "/model.ply"), SelectionKind::File);
    // A path that does not exist is taken as a file; only an existing folder counts as a
    // Directory.
    EXPECT_EQ(kindOfSelectedPath(dir + "/missing"), SelectionKind::File);

    struct Case
    {
        const char* label;
        QStringList items;
        QString path; // empty: refused
    };
    // Only the first item counts. A file URL is decoded to its local path (%20 becomes a blank),
    // while remote URLs, relative paths, an empty item and an empty list are refused with an error
    // text and an empty path.
    const Case cases[] = {
        {"first of several", {dir + "/model.ply", dir + "/other.ply"}, dir + "/model.ply"},
        {"a folder", {dir}, dir},
        {"file URL", {"file:///tmp/a%20b.ply"}, "/tmp/a b.ply"},
        {"remote URL", {"sftp://host/a.ply"}, ""},
        {"relative", {"a.ply"}, ""},
        {"empty item", {""}, ""},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        QString path;
        QString error;
        EXPECT_EQ(pathFromSelection(c.items, &path, &error), !c.path.isEmpty()) << c.label;
        EXPECT_EQ(path, c.path) << c.label;
        EXPECT_EQ(error.isEmpty(), !c.path.isEmpty()) << c.label;
    }

    MenuConfiguration configuration;
    QString program;
    QString error;
    EXPECT_FALSE(resolveApplicationPath(dir, configuration, &program, &error)) << "no ExecutableName";
    // The executable must lie directly in the given folder, so a name containing a separator, or a
    // dot name, is refused.
    for (const char* name : {"../Tarsilon", "bin/Tarsilon", "..", "."}) {
        configuration.executableName = name;
        EXPECT_FALSE(resolveApplicationPath(dir, configuration, &program, &error)) << name;
    }
    configuration.executableName = "Tarsilon";
    ASSERT_TRUE(resolveApplicationPath(dir, configuration, &program, &error));
    EXPECT_EQ(program, dir + "/Tarsilon");
    // The whole path with its terminating zero must fit in PATH_MAX.
    const QString longDir = "/" + QString(kMaxPathBytes - 1 - 1 - 1 - 8, 'd');
    // longDir is kMaxPathBytes - 10 bytes long. "/Tarsilon" adds 9 bytes and the terminating zero
    // 1, which makes exactly kMaxPathBytes, so the next call's one extra 'd' is one byte over.
    EXPECT_TRUE(resolveApplicationPath(longDir, configuration, &program, &error));
    EXPECT_FALSE(resolveApplicationPath(longDir + "d", configuration, &program, &error));
    // A refusal also clears the program path left over from the earlier successful call.
    EXPECT_TRUE(program.isEmpty());
}

TEST(ExplorerVerbLaunch, ArgumentsAndQuoting)
{
    // The screen comes first, then the point, then the path; a negative coordinate keeps its minus
    // sign.
    EXPECT_EQ(buildLaunchArguments("/m/a.ply", QPoint(-5, 12), ":99.0"),
              (QStringList{"--tarsilon-launch-screen=:99.0", "--tarsilon-launch-point=-5,12", "/m/a.ply"}));
    EXPECT_EQ(buildLaunchArguments("/m/a.ply", QPoint(3, 4), ""), (QStringList{"--tarsilon-launch-point=3,4", "/m/a.ply"}));
    // Without a point the screen is dropped too, leaving only the path.
    EXPECT_EQ(buildLaunchArguments("/m/a.ply", std::nullopt, ":99.0"), QStringList{"/m/a.ply"});

    struct Case
    {
        QString text;
        QString quoted;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"with blank", "\"with blank\""},
        {"C:\\", "\"C:\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"a\\b\\\\", "\"a\\b\\\\\\\\\""},
        {"", "\"\""},
        {"/home/ü/模型 1.ply", "\"/home/ü/模型 1.ply\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteArgument(c.text), c.quoted) << qPrintable(c.text);
        // Parsing the quoted text back must give exactly the one original argument.
        EXPECT_EQ(parseWindowsCommandLine(quoteArgument(c.text)), QStringList{c.text}) << qPrintable(c.text);
    }
    // The second argument holds a quote, a backslash before a quote and a trailing backslash. The
    // logged line must still parse back into the program followed by the unchanged arguments.
    const QStringList arguments{"--tarsilon-launch-point=1,2", "/x/\"odd\\\" name\\"};
    EXPECT_EQ(parseWindowsCommandLine(commandLineForLog("/opt/T/Tarsilon", arguments)),
              QStringList{"/opt/T/Tarsilon"} + arguments);
}
