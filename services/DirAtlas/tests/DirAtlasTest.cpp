/*
 * Tests the path getters under environment overrides, the machine-root fallback, the download-root
 * rule and the version reader. EnvOverride sets or unsets one variable for a scope and restores
 * the previous state when destroyed, in reverse order of construction. treeOf takes a sorted
 * snapshot of a folder tree, so a test can show that the getters create nothing.
 */
#include "DirAtlas.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

// Keeps only the name pointer, so the name must outlive the object; string literals do.
class EnvOverride
{
public:
    EnvOverride(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // A null QString unsets the variable, while an empty but non-null one sets it to an empty
        // value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~EnvOverride()
    {
        // A variable that was set gets its old bytes back, even if they were empty; one that was
        // not set is removed again.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

QStringList treeOf(const QString& root)
{
    QStringList all;
    // Hidden entries are included so that dot-folders count too, and subfolders are walked;
    // sorting makes the comparison independent of listing order.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    all.sort();
    return all;
}

} // namespace

TEST(DirAtlas, PathTableUnderTemporaryRoots)
{
    const QString root = tarsilon::test::tempRoot() + QStringLiteral("/atlas");
    // The values carry a trailing slash, a doubled slash and a "/./". The expected U, C and M
    // below are clean, so the table also checks that the roots are cleaned.
    EnvOverride data("XDG_DATA_HOME", root + QStringLiteral("/data/"));
    EnvOverride config("XDG_CONFIG_HOME", root + QStringLiteral("//config"));
    EnvOverride machine("TARSILON_MACHINE_ROOT", root + QStringLiteral("/machine/./"));
    const QString U = root + QStringLiteral("/data/Tarsilon");
    const QString C = root + QStringLiteral("/config/Tarsilon");
    const QString M = root + QStringLiteral("/machine");
    const QString app = QCoreApplication::applicationDirPath();

    // A snapshot taken before any getter runs, compared with the one taken after the table.
    const QStringList before = treeOf(tarsilon::test::tempRoot());
    const std::pair<std::function<QString()>, QString> table[] = {
        {DirAtlas::getProductDataFolderName, QStringLiteral("Tarsilon")},
        {DirAtlas::getProductDisplayName, QStringLiteral("Tarsilon")},
        {DirAtlas::getProductVersion, QStringLiteral("1.0.0")},
        {DirAtlas::getUserDataRootPath, U},
        {DirAtlas::getUserConfigDirPath, C},
        {DirAtlas::getSettingsFilePath, C + "/TarsilonSettings.ini"},
        {DirAtlas::getDefaultConfigDirPath, app + "/ZornaConfig"},
        {DirAtlas::getUserLogRootDirPath, U + "/Logs"},
        {DirAtlas::getApplicationLogDirPath, U + "/Logs/Application"},
        {DirAtlas::getDiagnosticLogDirPath, U + "/Logs/Diagnostics"},
        {DirAtlas::getRenderLogDirPath, U + "/Logs/Render"},
        {DirAtlas::getMachineDataRootPath, M},
        {DirAtlas::getMachineLogRootDirPath, M + "/Logs"},
        {DirAtlas::getInstallLogDirPath, M + "/Logs/Install"},
        {DirAtlas::getResourceCenterRootDirPath, U + "/ResourceCenter"},
        {DirAtlas::getResourceIndexDirPath, U + "/ResourceCenter/Index"},
        {DirAtlas::getResourceIndexDatabaseFilePath, U + "/ResourceCenter/Index/resource-index.db"},
        {DirAtlas::getResourceCenterCacheDirPath, U + "/ResourceCenter/Cache"},
        {DirAtlas::getResourcePreviewThumbnailCacheDirPath, U + "/ResourceCenter/Cache/Thumbnails"},
        {DirAtlas::getResourceCenterVespiraRootDirPath, U + "/Download"},
        {DirAtlas::getResourceCenterVespiraDownloadsDirPath, U + "/Download"},
        {DirAtlas::getResourceCenterVespiraStagingDirPath, U + "/Download/.staging"},
        {DirAtlas::getResourceCenterVespiraLocksDirPath, U + "/Download/.locks"},
        {DirAtlas::getLegacyResourceCenterVespiraRootDirPath, U + "/ResourceCenter/Vespira"},
        {DirAtlas::getVespiraDownloadRootFolderName, QStringLiteral("Download")},
        {DirAtlas::getVespiraUserDownloadFolderName, QStringLiteral("TarsilonDownload")},
        {DirAtlas::getUpdateRootPath, U + "/Update"},
        {DirAtlas::getUpdaterFilesDirPath, U + "/Update/bin"},
        {DirAtlas::getUpdateDownloadCacheDirPath, U + "/Update/download_cache"},
        {DirAtlas::getUpdateStateFilePath, U + "/Update/update_state.json"},
        {DirAtlas::getDefaultVespiraDownloadRootDirPath, QDir::homePath() + "/Downloads/TarsilonDownload"},
    };
    for (const auto& [function, expected] : table)
        EXPECT_EQ(function(), expected);

    EXPECT_EQ(treeOf(tarsilon::test::tempRoot()), before) << "path functions must not create anything";
}

TEST(DirAtlas, MachineRootWithoutVariableFallsBackUnderUserData)
{
    // A writable system machine root would be chosen before the fallback, so the fallback cannot
    // be observed on such a machine.
    if (::access("/var/lib/tarsilon", W_OK) == 0)
        GTEST_SKIP() << "a system-wide machine root exists on this machine";
    // A null value unsets the variable, so the machine root falls back to the user root's
    // "machine" folder.
    EnvOverride machine("TARSILON_MACHINE_ROOT", QString());
    EXPECT_EQ(DirAtlas::getMachineLogRootDirPath(), DirAtlas::getUserDataRootPath() + "/machine/Logs");
}

TEST(DirAtlas, DownloadRootRule)
{
    const QString home = QDir::homePath();
    const QString here = home + "/download-root-rule";
    // A real folder two levels down and a symbolic link to it: "link/.." is "far" for the system
    // but "here" for textual cleaning, which the last two rows tell apart.
    ASSERT_TRUE(QDir().mkpath(here + "/far/inner"));
    ASSERT_TRUE(QFile::link(here + "/far/inner", here + "/link"));
    // Each row is a picked root and its expected result; an empty expectation means the root is
    // rejected. A backslash path such as "D:\Data\" is relative on Linux, so it is joined to home
    // like any other name.
    const std::pair<QString, QString> table[] = {
        {QStringLiteral("   "), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral("./"), QString()},
        {QStringLiteral("/data/"), QStringLiteral("/data/TarsilonDownload")},
        {QStringLiteral("/a\\b//c/"), QStringLiteral("/a\\b/c/TarsilonDownload")},
        // White space at a name's end is part of it: the root is that folder, not its trimmed neighbour.
        {QStringLiteral("/data/Models "), QStringLiteral("/data/Models /TarsilonDownload")},
        {QStringLiteral(" Models"), home + "/ Models/TarsilonDownload"},
        {QStringLiteral("/srv/my\\downloads"), QStringLiteral("/srv/my\\downloads/TarsilonDownload")},
        // A folder whose name differs from the program's own only in letter case is another folder.
        {QStringLiteral("/data/tarsilondownload"), QStringLiteral("/data/tarsilondownload/TarsilonDownload")},
        {QStringLiteral("/data/TarsilonDownload"), QStringLiteral("/data/TarsilonDownload")},
        {QStringLiteral("/data/TarsilonDownload/.."), QStringLiteral("/data/TarsilonDownload")},
        {QStringLiteral("/data/x/TarsilonDownload/.."), QStringLiteral("/data/x/TarsilonDownload")},
        {QStringLiteral("/"), QStringLiteral("/TarsilonDownload")},
        // Relative roots are taken from the home folder, never from the current folder.
        {QStringLiteral("Downloads"), home + "/Downloads/TarsilonDownload"},
        {QStringLiteral("D:\\Data\\"), home + "/D:\\Data\\/TarsilonDownload"},
        {QStringLiteral("../shared"), QDir::cleanPath(home + "/../shared") + "/TarsilonDownload"},
        // A ".." after a link is the parent of the link's target, where the system makes the folder.
        {here + "/link/../Models", here + "/far/Models/TarsilonDownload"},
        {QStringLiteral("download-root-rule/link/../Models"), here + "/far/Models/TarsilonDownload"},
    };
    for (const auto& [root, expected] : table) {
        const QString result = DirAtlas::getVespiraUserDownloadRootDirPath(root);
        EXPECT_EQ(result, expected) << root.toStdString();
        // Every accepted result must map to itself, because it is absolute, already clean and ends
        // in the exact folder name.
        if (!result.isEmpty()) {
            EXPECT_EQ(DirAtlas::getVespiraUserDownloadRootDirPath(result), result) << "idempotent: " << root.toStdString();
        }
    }
}

TEST(DirAtlas, ProductVersionFromTheProductIdentityFile)
{
    QTemporaryDir dir;
    // Each case rewrites the same file, truncating whatever the previous case left.
    auto write = [&](const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("product.xml"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    };
    struct Case { const char* label; QByteArray xml; const char* version; };
    // Roots named Product and P both work, since only the depth of Version matters. A missing
    // BuildVersion or an unclosed element gives an empty result.
    const Case cases[] = {
        {"stamped version", "<Product><Version><MajorVersion>2</MajorVersion><MinorVersion>5</MinorVersion>"
                            "<BuildVersion>11</BuildVersion></Version></Product>", "2.5.11"},
        {"not a number", "<P><Version><MajorVersion>x</MajorVersion><MinorVersion>0</MinorVersion>"
                         "<BuildVersion>0</BuildVersion></Version></P>", ""},
        {"missing build number", "<P><Version><MajorVersion>1</MajorVersion><MinorVersion>0</MinorVersion>"
                                 "</Version></P>", ""},
        {"malformed", "<P><Version><MajorVersion>1</MajorVersion>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirAtlas::getProductVersionFromFile(write(c.xml)), QLatin1String(c.version)) << c.label;
    // A file that does not exist also gives an empty result.
    EXPECT_TRUE(DirAtlas::getProductVersionFromFile(dir.filePath(QStringLiteral("missing.xml"))).isEmpty());
    // The build writes the project's version beside the host.
    EXPECT_EQ(DirAtlas::getProductVersionFromFile(QStringLiteral(TARSILON_BIN_DIR "/product/product.xml")),
              QStringLiteral("1.0.0"));
}
