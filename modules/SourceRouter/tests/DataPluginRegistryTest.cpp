// The data-plug-in registry: manifest fallbacks, selection by confidence, refusals with their first
// status, shutdown, and what the plug-in manager may open.
#include "MessageCapture.h"
#include "SourceRouterTestSupport.h"
#include "TestFiles.h"

#include <SceneBridge/PluginManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace sourcerouter::test {
namespace {

using Status = TarsilonDataPluginSelectionStatus;

const TarsilonDataSource kSource{"/data/model.ply", false};

QString fallback(const QString& reason)
{
    return reason + QStringLiteral("; fallback to built-in data plugins");
}

TEST(DataPluginRegistry, UnusableManifestsFallBackWithTheirReason)
{
    struct Row
    {
        const char* label;
        QByteArray content; // empty: no file at all
        QString reason;     // %1 = the manifest's path
    };
    const Row rows[] = {
        {"missing file", {}, "data plugin manifest not found: %1"},
        {"empty list", R"({"plugins": []})", "data plugin manifest has no plugin names: %1"},
        {"blank names only", R"({"plugins": ["  ", ""]})", "data plugin manifest has no plugin names: %1"},
        {"plugins is a string", R"({"plugins": "alpha"})", "data plugin manifest 'plugins' must be an array: %1"},
        {"plugins missing", R"({"other": ["alpha"]})", "data plugin manifest 'plugins' must be an array: %1"},
        {"number at index 1", R"({"plugins": ["alpha", 1]})", "data plugin manifest plugin name must be a string: %1[1]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QString path = writeManifestText(row.content.isEmpty() ? QByteArray("{}") : row.content);
        if (row.content.isEmpty()) {
            QFile::remove(path);
        }
        TarsilonDataPluginRegistry registry;
        EXPECT_FALSE(registry.loadManifest(path));
        EXPECT_EQ(registry.pluginNames(), QStringList{"RadianceLoader"});
        EXPECT_EQ(registry.manifestWarning(), fallback(row.reason.arg(path)));
    }

    // Not JSON, or not an object: the parser's reason in parentheses.
    for (const QByteArray& content : {QByteArray("{not json"), QByteArray(R"(["alpha"])")}) {
        const QString path = writeManifestText(content);
        TarsilonDataPluginRegistry registry;
        EXPECT_FALSE(registry.loadManifest(path));
        EXPECT_TRUE(registry.manifestWarning().startsWith(QStringLiteral("invalid data plugin manifest json: %1 (").arg(path)))
            << registry.manifestWarning().toStdString();
    }
}

TEST(DataPluginRegistry, WithoutManifestTheBuiltInPluginIsSelectedWithTheFallbackWarning)
{
    ScriptedDataPlugin* builtIn = scriptedPlugin("RadianceLoader");
    ASSERT_TRUE(builtIn);
    const QString path = tarsilon::test::freshDir(QStringLiteral("no-manifest")) + QStringLiteral("/data_plugins.json");
    TarsilonDataPluginRegistry registry;
    registry.loadManifest(path);

    const TarsilonDataPluginSelection selection = registry.selectPlugin(kSource);
    EXPECT_EQ(selection.status, Status::Selected);
    EXPECT_EQ(selection.plugin, builtIn);
    EXPECT_EQ(selection.descriptor.displayName, "Scripted");
    EXPECT_EQ(selection.feedback.code, "data-plugin-selection-warning");
    EXPECT_EQ(selection.feedback.severity, TarsilonFeedbackSeverity::Warning);
    EXPECT_EQ(QString::fromStdString(selection.feedback.diagnostic),
              fallback(QStringLiteral("data plugin manifest not found: %1").arg(path)));
}

TEST(DataPluginRegistry, NamesAreTrimmedAndProbedOnce)
{
    ScriptedDataPlugin* alpha = scriptedPlugin("alpha");
    ASSERT_TRUE(alpha);
    TarsilonDataPluginRegistry registry;
    ASSERT_TRUE(registry.loadManifest(writeManifest({" alpha ", "alpha", "", "beta"})));
    EXPECT_EQ(registry.pluginNames(), (QStringList{"alpha", "beta"}));
    scriptedPlugin("beta");
    registry.selectPlugin(kSource);
    EXPECT_EQ(alpha->journal().count(PluginCall::Probe), 1);
}

TEST(DataPluginRegistry, SelectionsAndRefusals)
{
    // Scripts for alpha and beta, listed in that order (or the row's own names).
    struct Row
    {
        const char* label;
        std::function<void(DataPluginScript& alpha, DataPluginScript& beta)> script;
        Status status;
        const char* selected; // display name of the selected plug-in, or null
        std::string code;
        QString diagnostic;
        QStringList names = {"alpha", "beta"};
        std::string message = {}; // the words for the user carried from a refusing probe
    };
    const auto unsupported = [](DataPluginScript& s) { s.probe = {false, 0, {}}; };
    const Row rows[] = {
        {"two at 100: the first wins",
         [](DataPluginScript& a, DataPluginScript& b) {
             a.descriptor.displayName = "A";
             a.probe.confidence = b.probe.confidence = 100;
         },
         Status::Selected, "A", "data-plugin-selection-warning",
         "multiple data plugins support source; selected alpha; candidates: alpha(100), beta(100)"},
        {"the more confident later one wins",
         [](DataPluginScript& a, DataPluginScript& b) {
             b.descriptor.displayName = "B";
             b.probe.confidence = 90;
         },
         Status::Selected, "B", "data-plugin-selection-warning",
         "multiple data plugins support source; selected beta; candidates: alpha(50), beta(90)"},
        {"confidence 0 alone is selected",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.descriptor.displayName = "A";
             a.probe.confidence = 0;
             unsupported(b);
         },
         Status::Selected, "A", "", ""},
        {"confidence 150 is a probe failure, not an unsupported source",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.probe.confidence = 150;
             unsupported(b);
         },
         Status::PluginCallFailed, nullptr, "data-plugin-selection-failed",
         "alpha: probe confidence is outside the range 0 to 100"},
        {"nobody supports: the probe feedback is quoted",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.probe = {false, 0, feedback("bad-header", "no vertex element")};
             a.probe.feedback.severity = TarsilonFeedbackSeverity::Information;
             b.probe = {false, 0, feedback("", "empty file")};
             b.probe.feedback.severity = TarsilonFeedbackSeverity(7);
         },
         Status::UnsupportedSource, nullptr, "data-plugin-unsupported-source",
         "alpha: code=bad-header severity=information diagnostic=no vertex element; "
         "beta: severity=unknown diagnostic=empty file"},
        {"nobody supports: the first refusal in words for the user is carried",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.probe = {false, 0, feedback("too-large", "tileset.json: 70 MB")};
             b.probe = {false, 0, feedback("too-many", "tileset.json: 17 M values")};
             b.probe.feedback.message.text = "tileset.json has more than 16000000 values";
         },
         Status::UnsupportedSource, nullptr, "data-plugin-unsupported-source",
         "alpha: code=too-large severity=warning diagnostic=tileset.json: 70 MB; "
         "beta: code=too-many severity=warning diagnostic=tileset.json: 17 M values",
         {"alpha", "beta"}, "tileset.json has more than 16000000 values"},
        {"nobody supports, nothing said",
         [&](DataPluginScript& a, DataPluginScript& b) {
             unsupported(a);
             unsupported(b);
         },
         Status::UnsupportedSource, nullptr, "data-plugin-unsupported-source", "no data plugin supports source"},
        {"ABI 1.1 is refused",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.descriptor.abiMinor = 1;
             unsupported(b);
         },
         Status::AbiMismatch, nullptr, "data-plugin-selection-failed",
         "alpha: data plugin ABI minor is newer than host: host 0, plugin 1"},
        {"ABI 2.0 is refused",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.descriptor.abiMajor = 2;
             unsupported(b);
         },
         Status::AbiMismatch, nullptr, "data-plugin-selection-failed",
         "alpha: data plugin ABI major mismatch: host 1, plugin 2"},
        {"empty displayName, then an empty resultTypeId: the first status is kept",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.descriptor.displayName.clear();
             b.descriptor.resultTypeId.clear();
         },
         Status::InvalidDescriptor, nullptr, "data-plugin-selection-failed",
         "alpha: data plugin descriptor has an empty displayName; beta: data plugin descriptor has an empty resultTypeId"},
        {"a refused plug-in does not stop the next one",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.throws[PluginCall::Probe] = Throw::StdException;
             b.descriptor.displayName = "B";
         },
         Status::Selected, "B", "", ""},
        {"probe and descriptor throw",
         [&](DataPluginScript& a, DataPluginScript& b) {
             a.throws[PluginCall::Probe] = Throw::StdException;
             b.throws[PluginCall::Descriptor] = Throw::Unknown;
         },
         Status::PluginCallFailed, nullptr, "data-plugin-selection-failed",
         "alpha: data plugin probe threw an exception: scripted failure; "
         "beta: data plugin descriptor threw an unknown exception"},
        {"not a data plug-in, then one that cannot be loaded",
         [](DataPluginScript&, DataPluginScript&) {}, Status::PluginCallFailed, nullptr,
         "data-plugin-selection-failed",
         "plain: plugin does not implement ITarsilonDataPlugin; no-such-plugin: failed to load data plugin",
         {"plain", "no-such-plugin"}},
        {"only a plug-in that cannot be loaded", [](DataPluginScript&, DataPluginScript&) {},
         Status::PluginUnavailable, nullptr, "data-plugin-selection-failed",
         "no-such-plugin: failed to load data plugin", {"no-such-plugin"}},
        {"two names of one plug-in are probed twice",
         [](DataPluginScript& a, DataPluginScript&) { a.descriptor.displayName = "A"; }, Status::Selected, "A",
         "data-plugin-selection-warning",
         "multiple data plugins support source; selected alpha; candidates: alpha(50), ALPHA(50)", {"alpha", "ALPHA"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScriptedDataPlugin* alpha = scriptedPlugin("alpha");
        ScriptedDataPlugin* beta = scriptedPlugin("beta");
        ASSERT_TRUE(alpha && beta);
        DataPluginScript a, b;
        row.script(a, b);
        alpha->setScript(a);
        beta->setScript(b);

        TarsilonDataPluginRegistry registry;
        ASSERT_TRUE(registry.loadManifest(writeManifest(row.names)));
        const TarsilonDataPluginSelection selection = registry.selectPlugin(kSource);
        EXPECT_EQ(selection.status, row.status);
        EXPECT_EQ(selection.plugin != nullptr, row.selected != nullptr);
        if (row.selected) {
            EXPECT_EQ(selection.descriptor.displayName, row.selected);
        }
        EXPECT_EQ(selection.feedback.code, row.code);
        EXPECT_EQ(QString::fromStdString(selection.feedback.diagnostic), row.diagnostic);
        EXPECT_EQ(selection.feedback.severity, TarsilonFeedbackSeverity::Warning);
        EXPECT_EQ(selection.feedback.message.text, row.message);
    }
}

TEST(DataPluginRegistry, ARefusedPluginIsShutDownAndAStoppedRegistryAsksNobody)
{
    ScriptedDataPlugin* alpha = scriptedPlugin("alpha");
    ASSERT_TRUE(alpha);
    DataPluginScript script;
    script.descriptor.abiMinor = 1;
    alpha->setScript(script);

    TarsilonDataPluginRegistry registry;
    ASSERT_TRUE(registry.loadManifest(writeManifest({"alpha"})));
    QString error;
    Status status = Status::Selected;
    EXPECT_EQ(registry.acquirePlugin(QStringLiteral("alpha"), &error, &status), nullptr);
    EXPECT_EQ(status, Status::AbiMismatch);
    EXPECT_EQ(error, QStringLiteral("data plugin ABI minor is newer than host: host 0, plugin 1"));

    EXPECT_TRUE(registry.shutdownLoadedPlugins());
    EXPECT_EQ(alpha->journal().unloaderCalls, 1);
    EXPECT_TRUE(registry.shutdownLoadedPlugins());
    EXPECT_EQ(alpha->journal().unloaderCalls, 1);

    const int probesBefore = alpha->journal().count(PluginCall::Probe);
    const int descriptorsBefore = alpha->journal().count(PluginCall::Descriptor);
    const TarsilonDataPluginSelection selection = registry.selectPlugin(kSource);
    EXPECT_EQ(selection.status, Status::PluginUnavailable);
    EXPECT_EQ(selection.feedback.code, "data-plugin-registry-stopping");
    EXPECT_EQ(selection.feedback.diagnostic, "Data plugin registry is stopping");
    EXPECT_EQ(alpha->journal().count(PluginCall::Probe), probesBefore);
    EXPECT_EQ(alpha->journal().count(PluginCall::Descriptor), descriptorsBefore);
}

TEST(DataPluginRegistry, AThrowingUnloaderFailsTheShutdownAndTheOthersStillRun)
{
    ScriptedDataPlugin* alpha = scriptedPlugin("alpha");
    ScriptedDataPlugin* beta = scriptedPlugin("beta");
    ASSERT_TRUE(alpha && beta);
    DataPluginScript throwing;
    throwing.throws[PluginCall::Unloader] = Throw::StdException;
    alpha->setScript(throwing);
    throwing.throws[PluginCall::Unloader] = Throw::Unknown;
    beta->setScript(throwing);

    TarsilonDataPluginRegistry registry;
    ASSERT_TRUE(registry.loadManifest(writeManifest({"alpha", "beta"})));
    registry.selectPlugin(kSource);

    MessageCapture capture;
    EXPECT_FALSE(registry.shutdownLoadedPlugins());
    EXPECT_EQ(alpha->journal().unloaderCalls, 1);
    EXPECT_EQ(beta->journal().unloaderCalls, 1);
    EXPECT_EQ(capture.texts(QtCriticalMsg),
              (QStringList{"[DataPluginRegistry] Plugin shutdown failed: plugin=alpha error=scripted failure",
                           "[DataPluginRegistry] Plugin shutdown failed: plugin=beta error=unknown"}));
    EXPECT_FALSE(registry.shutdownLoadedPlugins());
    EXPECT_EQ(alpha->journal().unloaderCalls, 1);
}

TEST(DataPluginRegistry, TheTestLibraryLoadsByNameThroughThePluginManager)
{
    TarsilonDataPluginRegistry registry;
    ASSERT_TRUE(registry.loadManifest(writeManifest({"ScriptedDataPlugin"})));
    const TarsilonDataPluginSelection selection = registry.selectPlugin(kSource);
    ASSERT_EQ(selection.status, Status::Selected) << selection.feedback.diagnostic;
    EXPECT_EQ(selection.plugin, dynamic_cast<ITarsilonDataPlugin*>(
                                    mervik::SceneBridge::PluginManager::getInstance().findPlugin("ScriptedDataPlugin")));
    EXPECT_NE(dynamic_cast<ScriptedDataPlugin*>(selection.plugin), nullptr);
    EXPECT_EQ(selection.descriptor.resultTypeId, "3DGS");
}

TEST(DataPluginRegistry, NamesOutsideTheApplicationFolderLoadNothing)
{
    const QString marker = tarsilon::test::freshDir(QStringLiteral("sentinel")) + QStringLiteral("/loaded");
    qputenv("TARSILON_TEST_SENTINEL_MARKER", marker.toLocal8Bit());
    const QString library = QFileInfo(QStringLiteral(SENTINEL_LIBRARY_PATH)).canonicalFilePath();
    ASSERT_FALSE(library.isEmpty());
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QString relative = appDir.relativeFilePath(library);
    ASSERT_TRUE(relative.startsWith(QStringLiteral("../")));
    const QString relativeName = QFileInfo(relative).path() + QStringLiteral("/SourceRouterSentinel");

    for (const QString& name : {relative, relativeName, library}) {
        SCOPED_TRACE(name.toStdString());
        TarsilonDataPluginRegistry registry;
        ASSERT_TRUE(registry.loadManifest(writeManifest({name})));
        const TarsilonDataPluginSelection selection = registry.selectPlugin(kSource);
        EXPECT_EQ(selection.status, Status::PluginUnavailable);
        EXPECT_EQ(QString::fromStdString(selection.feedback.diagnostic),
                  QStringLiteral("%1: failed to load data plugin").arg(name));
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
    qunsetenv("TARSILON_TEST_SENTINEL_MARKER");
}

} // namespace
} // namespace sourcerouter::test
