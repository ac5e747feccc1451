/*
 * Tests ZornaModuleLoader::parseManifest against hand-written XML. One manifest checks how every
 * field is trimmed, defaulted or warned about. A table of broken manifests checks that each one is
 * refused with exactly one critical message. Files are written with writeFile from the support
 * header, and log output is caught by MessageCapture for the lifetime of each capture object.
 */
#include <ZornaModule/ZornaModuleLoader.h>

#include "ModuleTestSupport.h"

#include <gtest/gtest.h>

TEST(Manifest, ReadsEntriesWithTheirDefaultsAndWarnings)
{
    // The commented-out module, the blank path, the other and junk elements, the property without
    // a key and the fourth module without a name should all leave no trace in the registry.
    const QString xml = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- <module><moduleName>Commented</moduleName><moduleType>core</moduleType></module> -->
<Modules>
  <module>
    <moduleName> Alpha </moduleName><moduleVersion> 1.2.3 </moduleVersion><moduleDescribe> 渲染 </moduleDescribe>
    <moduleType> CoRe </moduleType><moduleEnable> TRUE </moduleEnable><moduleLoadPriority> -5 </moduleLoadPriority>
    <dependencyPaths><path> lib/a </path><path>   </path><other>x</other><path>b.so</path></dependencyPaths>
    <Properties><property key=" k " value=" v "/><property value="nokey"/><property key="k" value="later"/><junk/></Properties>
    <dependencyDlls><dll>Qt5Core.dll</dll></dependencyDlls>
  </module>
  <module><moduleName>Beta</moduleName><moduleType>plugin</moduleType><moduleEnable>1</moduleEnable>
    <moduleLoadPriority>high</moduleLoadPriority></module>
  <module><moduleType>core</moduleType><moduleLoadPriority></moduleLoadPriority><moduleName>Gamma</moduleName></module>
  <module><moduleType>core</moduleType><moduleEnable>true</moduleEnable></module>
</Modules>
)");
    MessageCapture capture;
    QMap<QString, ZornaManifestNode> registry;
    // parseManifest fills the registry passed by reference, keyed by moduleName; a true result
    // still allows warnings.
    ASSERT_TRUE(ZornaModuleLoader::parseManifest(writeFile("manifest-good.xml", xml), registry));
    // QMap::keys returns names sorted, so this comparison does not depend on the order in the
    // file.
    EXPECT_EQ(registry.keys(), QStringList({"Alpha", "Beta", "Gamma"})) << "no name: dropped; comments: ignored";

    const ZornaManifestNode& a = registry["Alpha"];
    EXPECT_EQ(a.moduleVersion, "1.2.3");
    EXPECT_EQ(a.moduleDescribe, "渲染");
    // Types are compared after trimming and without regard to case: " CoRe " gives 0, the core
    // value, and plugin gives 1 below.
    EXPECT_EQ(a.moduleType, 0);
    EXPECT_TRUE(a.moduleEnable);
    EXPECT_EQ(a.moduleLoadPriority, -5);
    // Paths are trimmed and blank ones dropped, so " lib/a ", "   " and "b.so" give two entries,
    // and the other element is skipped.
    EXPECT_EQ(a.dependencyPaths, QStringList({"lib/a", "b.so"}));
    // Property keys are trimmed, a property without a key is skipped and a repeated key keeps its
    // last value, so " k " and "k" collapse into k=later.
    EXPECT_EQ(a.properties, (QMap<QString, QVariant>{{"k", "later"}}));

    const ZornaManifestNode& b = registry["Beta"];
    EXPECT_EQ(b.moduleType, 1);
    // TRUE enabled Alpha, so case is ignored, but the text 1 does not count.
    EXPECT_FALSE(b.moduleEnable) << "only the text true enables";
    // A priority that is not an integer falls back to 1000; Gamma's empty element also ends at
    // 1000.
    EXPECT_EQ(b.moduleLoadPriority, 1000);
    EXPECT_FALSE(registry["Gamma"].moduleEnable) << "no moduleEnable: disabled";
    EXPECT_EQ(registry["Gamma"].moduleLoadPriority, 1000);
    // A freshly parsed entry starts Unloaded.
    EXPECT_EQ(registry["Gamma"].status, ZornaModuleStatus::Unloaded);

    // Exactly two warnings, in file order: one for Beta's non-numeric priority, and one for an
    // entry whose name was still empty when its priority was rejected.
    EXPECT_EQ(capture.texts(QtWarningMsg),
              QStringList({"[ZornaLoader] Invalid moduleLoadPriority for \"Beta\" , using default: 1000",
                           "[ZornaLoader] Invalid moduleLoadPriority for \"\" , using default: 1000"}));
}

// Each broken manifest must make parseManifest return false and log exactly one critical line. The
// registry is pre-filled, so the test also shows what survives a refusal.
TEST(Manifest, RefusesBrokenFilesWithOneCriticalLine)
{
    struct Case {
        const char* what;
        QString xml; // empty: the file does not exist
        QString message;
        // Registry keys expected after the refusal.
        QStringList kept;
    };
    // A valid entry placed first, to show that a later fault also discards entries already
    // accepted.
    const QString ok = "<module><moduleName>Ok</moduleName><moduleType>core</moduleType></module>";
    // A first moduleType that is invalid fails the entry even when a valid one follows, and a name
    // with a path part is refused. Only the XML syntax error keeps the entries read before it;
    // every other refusal, the missing file included, leaves the registry empty.
    const QList<Case> cases = {
        {"missing file", QString(), "[ZornaLoader] ERROR: Cannot open Manifest at:", {}},
        {"no type", "<Modules>" + ok + "<module><moduleName>NoType</moduleName></module></Modules>",
         "[ZornaLoader] Invalid or missing moduleType for: \"NoType\"", {}},
        {"bad type then good", "<Modules><module><moduleName>Bad</moduleName><moduleType>service</moduleType>"
                               "<moduleType>core</moduleType></module></Modules>",
         "[ZornaLoader] Invalid or missing moduleType for: \"Bad\"", {}},
        {"duplicate", "<Modules>" + ok + ok + "</Modules>", "[ZornaLoader] Duplicate moduleName in manifest: \"Ok\"", {}},
        {"name that is no file name", "<Modules>" + ok + "<module><moduleName>../evil</moduleName><moduleType>core</moduleType></module></Modules>",
         "[ZornaLoader] Invalid moduleName in manifest", {}},
        {"element inside a text", "<Modules>" + ok + "<module><moduleName>X<b/></moduleName><moduleType>core</moduleType></module></Modules>",
         "[ZornaLoader] ERROR: XML syntax error -", {"Ok"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty xml points at a file that is never written; otherwise the counter n gives each
        // case its own file.
        const QString path = c.xml.isEmpty() ? QDir(tarsilon::test::tempRoot()).filePath("absent.xml")
                                             : writeFile(QStringLiteral("manifest-bad-%1.xml").arg(++n), c.xml);
        // Stale is never among the kept keys, which shows that a refusal replaces the caller's
        // contents rather than adding to them.
        QMap<QString, ZornaManifestNode> registry{{"Stale", ZornaManifestNode()}};
        MessageCapture capture;
        EXPECT_FALSE(ZornaModuleLoader::parseManifest(path, registry));
        EXPECT_EQ(registry.keys(), c.kept);
        const QStringList critical = capture.texts(QtCriticalMsg);
        ASSERT_EQ(critical.size(), 1);
        // Only the start of the line is compared, since some messages, such as the missing-file
        // one, go on with the path.
        EXPECT_TRUE(critical[0].startsWith(c.message)) << critical[0].toStdString();
    }
}
