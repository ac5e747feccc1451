/*
 * Exercises ZornaModuleLoader against fixture libraries in coreDir() and pluginDir(). Each test
 * builds a manifest node with entry(), loads it, and checks the returned ZornaModuleLoadResult
 * together with the loader's handle table. A successful load yields an instance and a handle kept
 * under the manifest name until unloadModuleLibrary. A failed load yields a null instance and an
 * error string, and leaves no handle unless the rejected library could not be unloaded; a retained
 * handle then blocks both reloading and unloading. The fixture journal records construction and
 * destruction, which shows who releases the module object.
 */
#include <ZornaModule/IZornaModule.h>
#include <ZornaModule/ZornaModuleLoader.h>

#include "ModuleTestSupport.h"

#include <QPluginLoader>
#include <gtest/gtest.h>

namespace {

// The default type 0 is the value ZornaModuleType::text names Core; any other value reads as
// Plugin in the error strings below.
ZornaManifestNode entry(const QString& name, int type = 0, const QStringList& deps = {})
{
    ZornaManifestNode node;
    node.moduleName = name;
    node.moduleType = type;
    node.dependencyPaths = deps;
    return node;
}

// Builds the path the loader's error strings report, e.g. lib("/f", "CoreA") gives
// "/f/libCoreA.so".
QString lib(const QString& dir, const QString& name)
{
    return QStringLiteral("%1/lib%2.so").arg(dir, name);
}

} // namespace

TEST(ModuleLoader, LoadsChecksAndReleasesAModule)
{
    ZornaModuleLoader loader;
    // Drains entries left by earlier tests, so the comparison at the end sees only this load and
    // unload.
    takeFixtureJournal();
    const ZornaModuleLoadResult r = loader.loadModuleLibrary(entry("CoreA"), coreDir());
    ASSERT_NE(r.instance, nullptr) << r.errorString.toStdString();
    EXPECT_TRUE(r.errorString.isEmpty());
    EXPECT_TRUE(r.metadataRead);
    EXPECT_EQ(r.actualName, "CoreA");
    EXPECT_EQ(r.actualType, 0);
    EXPECT_TRUE(loader.hasHandle("CoreA"));
    // While the name still has a handle, a second load is refused instead of loading the library
    // again.
    EXPECT_EQ(loader.loadModuleLibrary(entry("CoreA"), coreDir()).errorString, "module handle already exists");

    QString error;
    EXPECT_TRUE(loader.unloadModuleLibrary("CoreA", &error));
    // The first unload dropped the handle, so the second finds nothing and reports why through the
    // out-parameter.
    EXPECT_FALSE(loader.unloadModuleLibrary("CoreA", &error));
    EXPECT_EQ(error, "module handle not found");
    EXPECT_EQ(takeFixtureJournal(), QStringList({"CoreA.construct", "CoreA.destroy"}))
        << "the plug-in loader owns the module object";
}

TEST(ModuleLoader, RejectsLibrariesThatAreNotTheModuleTheManifestNames)
{
    struct Case {
        QString name;
        int type;
        QString error; // %1: the library path
    };
    // Each case trips a different check: the name the library reports, its type, a metadata call
    // throwing a std::exception or something else, a library without the IZornaModule interface,
    // and a manifest saying Plugin (1) for a Core library.
    const QList<Case> cases = {
        {"WrongCase", 0, "path=%1 expectedName=WrongCase actualName=wrongcase expectedType=Core actualType=Core"},
        {"WrongType", 0, "path=%1 expectedName=WrongType actualName=WrongType expectedType=Core actualType=Plugin"},
        {"MetaThrows", 0, "path=%1 metadata threw std::exception: boom"},
        {"MetaThrowsOther", 0, "path=%1 metadata threw an unknown C++ exception"},
        {"NotAModule", 0, "path=%1 error=IZornaModule interface cast failed"},
        {"CoreA", 1, "path=%1 expectedName=CoreA actualName=CoreA expectedType=Plugin actualType=Core"},
    };
    ZornaModuleLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (int attempt = 0; attempt < 2; ++attempt) { // a library that unloads leaves no handle behind
            const ZornaModuleLoadResult r = loader.loadModuleLibrary(entry(c.name, c.type), coreDir());
            EXPECT_EQ(r.instance, nullptr);
            EXPECT_EQ(r.errorString, c.error.arg(lib(coreDir(), c.name)));
            EXPECT_FALSE(r.retainedUntilExit);
            EXPECT_FALSE(loader.hasHandle(c.name));
        }
    }
    // A name containing path parts is refused with an error that names it and has no path= prefix.
    EXPECT_EQ(loader.loadModuleLibrary(entry("bad/../name"), coreDir()).errorString, "invalid module name: bad/../name");
}

TEST(ModuleLoader, ARejectedLibraryThatCannotUnloadIsRetainedUntilExit)
{
    // Another loader holding the same library keeps it from unloading.
    QPluginLoader holder(lib(coreDir(), "WrongCase"));
    ASSERT_TRUE(holder.load());
    ZornaModuleLoader loader;
    // While holder keeps the library loaded, the loader's own unload of the rejected library
    // cannot take effect, so the result is flagged retained and the reason is appended after the
    // rejection detail.
    const ZornaModuleLoadResult r = loader.loadModuleLibrary(entry("WrongCase"), coreDir());
    EXPECT_TRUE(r.retainedUntilExit);
    EXPECT_TRUE(r.errorString.contains(" | rejected DLL retained until process exit: ")) << r.errorString.toStdString();
    EXPECT_TRUE(loader.isRetained("WrongCase"));
    // The retained handle stays in the table, so a retry is refused, and an unload is refused with
    // its own reason.
    EXPECT_EQ(loader.loadModuleLibrary(entry("WrongCase"), coreDir()).errorString, "module handle already exists");
    QString error;
    EXPECT_FALSE(loader.unloadModuleLibrary("WrongCase", &error));
    EXPECT_EQ(error, "module is retained until process exit");
}

TEST(ModuleLoader, AMissingLibraryIsReportedWithTheProbesLine)
{
    ZornaModuleLoader loader;
    const QString path = lib(pluginDir(), "NoSuchModule");
    // For a missing file, the loader's path= error= text is followed by a probe line after " | ".
    const ZornaModuleLoadResult missing = loader.loadModuleLibrary(entry("NoSuchModule", 1), pluginDir());
    EXPECT_TRUE(missing.errorString.startsWith("path=" + path + " error="));
    EXPECT_TRUE(missing.errorString.endsWith(" | [ZornaLoader] Module file not found: " + path)) << missing.errorString.toStdString();

    // MissingDep exists but needs a library that in turn needs an absent one; the probe line walks
    // that chain and marks its missing end.
    const ZornaModuleLoadResult chain = loader.loadModuleLibrary(entry("MissingDep", 1), pluginDir());
    EXPECT_EQ(chain.instance, nullptr);
    EXPECT_TRUE(chain.errorString.startsWith("path=" + lib(pluginDir(), "MissingDep") + " error="));
    EXPECT_TRUE(chain.errorString.endsWith(
        " | [ZornaLoader] Missing required dependency: libMissingDep.so -> libZornaMiddleDep.so -> libZornaGoneDep.so [NOT FOUND]"))
        << chain.errorString.toStdString();
}

TEST(ModuleLoader, DependencyPathsInsideTheApplicationFolderAreLoadedFirst)
{
    // The test executable's folder is the application folder; the fixtures lie below it.
    const QString absentDir = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(fixtureRoot() + "/absent");
    ZornaModuleLoader loader;
    {
        MessageCapture capture;
        // /tmp lies outside the application folder and ../ climbs out of it, so both are refused
        // with one warning each and the dependency stays unresolved.
        const ZornaModuleLoadResult outside = loader.loadModuleLibrary(entry("NeedsAbsent", 1, {"/tmp", "../"}), pluginDir());
        EXPECT_EQ(outside.instance, nullptr);
        EXPECT_TRUE(outside.errorString.endsWith(
            "[ZornaLoader] Missing required dependency: libNeedsAbsent.so -> libZornaAbsentDep.so [NOT FOUND]"))
            << outside.errorString.toStdString();
        EXPECT_EQ(capture.count(QtWarningMsg, "[ZornaLoader] Dependency path refused"), 2);
    }
    // A folder path lets libZornaAbsentDep.so be found there before the module itself loads.
    const ZornaModuleLoadResult byFolder = loader.loadModuleLibrary(entry("NeedsAbsent", 1, {absentDir}), pluginDir());
    EXPECT_NE(byFolder.instance, nullptr) << byFolder.errorString.toStdString();
    // A dependency path may also name the library file itself.
    const ZornaModuleLoadResult byFile =
        loader.loadModuleLibrary(entry("NeedsOther", 1, {absentDir + "/libZornaOtherDep.so"}), pluginDir());
    EXPECT_NE(byFile.instance, nullptr) << byFile.errorString.toStdString();
    EXPECT_TRUE(loader.unloadModuleLibrary("NeedsAbsent"));
    EXPECT_TRUE(loader.unloadModuleLibrary("NeedsOther"));
}
