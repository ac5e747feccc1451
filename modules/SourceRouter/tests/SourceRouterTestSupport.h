// Shared by the data-routing tests: the scripted plug-ins entered in the plug-in manager, manifests in
// a fresh folder, a real scene-bridge scene and short ways to build what plug-ins answer.
#pragma once

#include "QtPrinters.h"
#include "ScriptedDataPlugin.h"

#include <SourceRouter/DataAdapter.h>

#include <SceneBridge/Scene.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace sourcerouter::test {

// Enters the in-process plug-ins "alpha", "beta", "RadianceLoader" (scripted), "files" (scripted, with
// the size-files face) and "plain" (not a data plug-in) once per process.
void registerInProcessPlugins();

// The scripted plug-in loaded under `name`, reset to its default script; null when it cannot be had.
ScriptedDataPlugin* scriptedPlugin(const QString& name);

// Writes {"plugins": names} into a fresh file below the run's folder; its path.
QString writeManifest(const QStringList& names);
// Writes `content` as a manifest file; its path.
QString writeManifestText(const QByteArray& content);

// A fresh 3D scene over the engine.
std::shared_ptr<mervik::SceneBridge::Scene> makeScene();

// The scene's node is there and visible / there at all.
bool nodeVisible(const std::shared_ptr<mervik::SceneBridge::Scene>& scene, std::uint64_t nodeId);
bool nodeExists(const std::shared_ptr<mervik::SceneBridge::Scene>& scene, std::uint64_t nodeId);

TarsilonSettingValue stringValue(const std::string& text);
TarsilonSettingValue intValue(std::int64_t value);
TarsilonSettingValue uintValue(std::uint64_t value);
TarsilonSettingValue doubleValue(double value);
TarsilonSettingValue boolValue(bool value);

// A runtime String descriptor with the given options, the first being the default.
TarsilonPluginSettingDescriptor stringDescriptor(const std::string& key, const std::vector<std::string>& options = {});
// Numeric descriptors of range [min, max] with the default at min.
TarsilonPluginSettingDescriptor intDescriptor(const std::string& key, std::int64_t min, std::int64_t max, std::int64_t step);
TarsilonPluginSettingDescriptor uintDescriptor(const std::string& key, std::uint64_t min, std::uint64_t max, std::uint64_t step);
TarsilonPluginSettingDescriptor doubleDescriptor(const std::string& key, double min, double max, double step);

TarsilonDataFeedback feedback(const std::string& code, const std::string& diagnostic = {});

} // namespace sourcerouter::test
