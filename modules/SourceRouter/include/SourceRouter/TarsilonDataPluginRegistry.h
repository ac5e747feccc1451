#pragma once

#include <TarsilonDataPlugin/ITarsilonDataPlugin.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// How a selection ended. The data adapter reads 1..5 as a plug-in failure and 6 as an unsupported source.
enum class TarsilonDataPluginSelectionStatus : std::int32_t {
    Selected = 0,
    InvalidPluginName = 1,
    PluginUnavailable = 2, // not loadable or not found, the loader threw, the registry is stopping, nobody asked
    PluginCallFailed = 3,  // not a data plug-in, descriptor or probe threw, confidence out of range
    InvalidDescriptor = 4,
    AbiMismatch = 5,
    UnsupportedSource = 6,
};

// The answer of selectPlugin. On success `feedback` may carry warnings ("data-plugin-selection-warning");
// on failure it carries the reason.
struct TarsilonDataPluginSelection
{
    ITarsilonDataPlugin* plugin = nullptr; // not owned: the plug-in manager keeps it for the process
    TarsilonDataPluginDescriptor descriptor;
    TarsilonDataPluginSelectionStatus status = TarsilonDataPluginSelectionStatus::Selected;
    TarsilonDataFeedback feedback;
};

// Knows the data plug-ins named by "data_plugins.json" (or the built-in list, "RadianceLoader"), loads
// them lazily through the scene bridge's plug-in manager, checks interface, descriptor and ABI, and
// picks the most confident one for a source. Plug-ins are borrowed, never released; a refused plug-in
// stays recorded so that shutdown reaches it too. GUI thread only, no lock; no plug-in exception
// leaves it.
class TarsilonDataPluginRegistry
{
public:
    TarsilonDataPluginRegistry();
    TarsilonDataPluginRegistry(const TarsilonDataPluginRegistry&) = delete;
    TarsilonDataPluginRegistry& operator=(const TarsilonDataPluginRegistry&) = delete;

    // Takes the names of the manifest at `path`; false when it is unusable, and the built-in list then
    // applies with a warning that every selection reports.
    bool loadManifest(const QString& path);
    // Reads and checks a manifest: trimmed names, blanks and repeats dropped. False with `error` on the
    // first problem.
    static bool readManifest(const QString& path, QStringList& names, QString* error = nullptr);

    // Finds or loads the plug-in `name` and checks it; null with an error and a status when it cannot
    // be used.
    ITarsilonDataPlugin* acquirePlugin(const QString& name, QString* error = nullptr,
                                       TarsilonDataPluginSelectionStatus* status = nullptr,
                                       TarsilonDataPluginDescriptor* descriptor = nullptr);
    // Probes every listed plug-in in order and selects the most confident (the first among equals).
    TarsilonDataPluginSelection selectPlugin(const TarsilonDataSource& source);
    // Calls unloader once on every plug-in ever acquired; false when one threw. Only the first call
    // works: later ones return its result, and every selection afterwards fails.
    bool shutdownLoadedPlugins();

    QStringList pluginNames() const { return m_pluginNames; }
    QString manifestWarning() const { return m_manifestWarning; }
    bool isStopping() const { return m_stopping; }

private:
    struct LoadedPlugin
    {
        mervik::SceneBridge::Plugin* plugin = nullptr; // not owned
        QString name;                                  // trimmed name of the first acquisition
    };

    std::vector<LoadedPlugin> m_loadedPlugins;
    bool m_stopping = false;
    bool m_shutdownResult = false;
    QStringList m_pluginNames;
    QString m_manifestWarning;
};
