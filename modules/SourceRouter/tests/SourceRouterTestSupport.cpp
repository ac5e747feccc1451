/*
 * Builds the fixtures the data-routing tests share. It registers the scripted and plain plug-ins
 * once and hands out a scripted plug-in reset to its defaults. It writes plug-in manifests into
 * folders of their own, creates engine scenes and checks their nodes. It also assembles setting
 * values, setting descriptors and feedback records, and the value builders feed the descriptor
 * builders. Registration is folded into scriptedPlugin, so a test can fetch a plug-in without
 * registering anything first.
 */
#include "SourceRouterTestSupport.h"

#include "TestFiles.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/Object.h>
#include <SceneBridge/PluginManager.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace sourcerouter::test {

void registerInProcessPlugins()
{
    // The static local's initializer runs once per process, so repeated calls never register
    // twice; the && chain stops at the first failed registration, and that outcome is kept rather
    // than retried.
    static const bool registered = [] {
        bool ok = registerScriptedDataPlugin("alpha") && registerScriptedDataPlugin("beta")
               && registerScriptedDataPlugin("RadianceLoader") && registerScriptedSizeFilesPlugin("files")
               && registerPlainPlugin("plain");
        return ok;
    }();
    (void)registered;
}

ScriptedDataPlugin* scriptedPlugin(const QString& name)
{
    registerInProcessPlugins();
    // The cast yields null for a name that does not load or for a plug-in that is not scripted,
    // such as "plain"; a loaded one is reset so a script, journal or hold left by an earlier test
    // does not carry over.
    auto* plugin = dynamic_cast<ScriptedDataPlugin*>(
        mervik::SceneBridge::PluginManager::getInstance().loadPlugin(name.toStdString()));
    if (plugin)
        plugin->reset();
    return plugin;
}

QString writeManifestText(const QByteArray& content)
{
    // A new UUID per call gives every manifest its own folder, so two manifests written in one run
    // never overwrite each other.
    const QString folder = tarsilon::test::freshDir(QStringLiteral("manifests/") + QUuid::createUuid().toString(QUuid::Id128));
    const QString path = folder + QStringLiteral("/data_plugins.json");
    tarsilon::test::writeFile(path, content);
    return path;
}

QString writeManifest(const QStringList& names)
{
    QJsonObject root;
    // For {"alpha", "RadianceLoader"} the file holds {"plugins": ["alpha", "RadianceLoader"]}.
    root.insert(QStringLiteral("plugins"), QJsonArray::fromStringList(names));
    return writeManifestText(QJsonDocument(root).toJson());
}

std::shared_ptr<mervik::SceneBridge::Scene> makeScene()
{
    return std::make_shared<mervik::SceneBridge::Scene>(mervik::SceneBridge::IdManager::getInstance().getId(),
                                                        mervik::SceneBridge::SceneType::Scene3d);
}

bool nodeExists(const std::shared_ptr<mervik::SceneBridge::Scene>& scene, std::uint64_t nodeId)
{
    return scene && scene->getNode(nodeId) != nullptr;
}

bool nodeVisible(const std::shared_ptr<mervik::SceneBridge::Scene>& scene, std::uint64_t nodeId)
{
    // A null scene and a missing node both count as not visible.
    const auto node = scene ? scene->getNode(nodeId) : nullptr;
    return node && node->isVisible();
}

TarsilonSettingValue stringValue(const std::string& text)
{
    // Only the kind and its matching field are set; the other fields keep their defaults, as in
    // each value builder below.
    TarsilonSettingValue v;
    v.kind = TarsilonSettingValueKind::String;
    v.stringValue = text;
    return v;
}

TarsilonSettingValue intValue(std::int64_t value)
{
    TarsilonSettingValue v;
    v.kind = TarsilonSettingValueKind::Int64;
    v.intValue = value;
    return v;
}

TarsilonSettingValue uintValue(std::uint64_t value)
{
    TarsilonSettingValue v;
    v.kind = TarsilonSettingValueKind::UInt64;
    v.uintValue = value;
    return v;
}

TarsilonSettingValue doubleValue(double value)
{
    TarsilonSettingValue v;
    v.kind = TarsilonSettingValueKind::Double;
    v.doubleValue = value;
    return v;
}

TarsilonSettingValue boolValue(bool value)
{
    TarsilonSettingValue v;
    v.kind = TarsilonSettingValueKind::Bool;
    v.boolValue = value;
    return v;
}

TarsilonPluginSettingDescriptor stringDescriptor(const std::string& key, const std::vector<std::string>& options)
{
    TarsilonPluginSettingDescriptor d;
    d.key = key;
    d.valueKind = TarsilonSettingValueKind::String;
    // With no options the default is the String "free" and the option list stays empty; with {"a",
    // "b"} the default is "a" and both become options, each holding its own text and its String
    // value.
    d.defaultValue = stringValue(options.empty() ? "free" : options.front());
    for (const std::string& option : options)
        d.options.push_back({{option, {}}, stringValue(option)});
    return d;
}

namespace {

TarsilonPluginSettingDescriptor rangedDescriptor(const std::string& key, TarsilonSettingValueKind kind,
                                                 const TarsilonSettingValue& min, const TarsilonSettingValue& max,
                                                 const TarsilonSettingValue& step)
{
    TarsilonPluginSettingDescriptor d;
    d.key = key;
    d.valueKind = kind;
    // The default is the minimum: intDescriptor("k", 0, 10, 2) gives an Int64 setting from 0 to 10
    // in steps of 2 that defaults to 0.
    d.defaultValue = min;
    d.minimum = min;
    d.maximum = max;
    d.step = step;
    return d;
}

} // namespace

TarsilonPluginSettingDescriptor intDescriptor(const std::string& key, std::int64_t min, std::int64_t max, std::int64_t step)
{
    return rangedDescriptor(key, TarsilonSettingValueKind::Int64, intValue(min), intValue(max), intValue(step));
}

TarsilonPluginSettingDescriptor uintDescriptor(const std::string& key, std::uint64_t min, std::uint64_t max,
                                               std::uint64_t step)
{
    return rangedDescriptor(key, TarsilonSettingValueKind::UInt64, uintValue(min), uintValue(max), uintValue(step));
}

TarsilonPluginSettingDescriptor doubleDescriptor(const std::string& key, double min, double max, double step)
{
    return rangedDescriptor(key, TarsilonSettingValueKind::Double, doubleValue(min), doubleValue(max), doubleValue(step));
}

TarsilonDataFeedback feedback(const std::string& code, const std::string& diagnostic)
{
    TarsilonDataFeedback f;
    f.code = code;
    f.diagnostic = diagnostic;
    return f;
}

} // namespace sourcerouter::test
