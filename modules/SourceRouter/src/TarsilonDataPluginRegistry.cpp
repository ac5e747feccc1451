/*
 * Keeps the ordered list of data plug-in names, taken from a JSON manifest or from the built-in
 * fallback. It loads each plug-in through the SceneBridge plug-in manager, checks its descriptor
 * and ABI, and selects the plug-in whose probe claims the source with the highest confidence.
 * Every call into a plug-in goes through callPlugin, so an exception becomes failure text instead
 * of escaping. Each loaded plug-in is remembered once, so shutdownLoadedPlugins can unload it even
 * if it was refused later. After shutdown, selectPlugin refuses and repeated shutdowns return the
 * first result.
 */
#include <SourceRouter/TarsilonDataPluginRegistry.h>

#include "PluginCallGuard.h"
#include "SourceRouterLog.h"

#include <SceneBridge/PluginManager.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using SourceRouterInternal::callPlugin;
using SourceRouterInternal::hostFeedback;
using Status = TarsilonDataPluginSelectionStatus;

namespace {

const QStringList& builtInPluginNames()
{
    // A function-local static built on first use; both the constructor and the manifest fallback
    // copy it.
    static const QStringList names{QStringLiteral("RadianceLoader")};
    return names;
}

const char* severityName(TarsilonFeedbackSeverity severity)
{
    switch (severity) {
    case TarsilonFeedbackSeverity::Information: return "information";
    case TarsilonFeedbackSeverity::Warning: return "warning";
    }
    // Reached only for a severity value the switch does not name.
    return "unknown";
}

} // namespace

TarsilonDataPluginRegistry::TarsilonDataPluginRegistry() : m_pluginNames(builtInPluginNames()) {}

bool TarsilonDataPluginRegistry::loadManifest(const QString& path)
{
    QStringList names;
    QString error;
    if (readManifest(path, names, &error)) {
        // A successful read replaces the whole list and drops any earlier fallback warning.
        m_pluginNames = names;
        m_manifestWarning.clear();
        return true;
    }
    // On failure the list returns to the built-ins, not to the previous manifest. The warning is
    // kept and prefixed to every later selection's feedback.
    m_pluginNames = builtInPluginNames();
    m_manifestWarning = error.isEmpty() ? QStringLiteral("fallback to built-in data plugins")
                                        : QStringLiteral("%1; fallback to built-in data plugins").arg(error);
    return false;
}

bool TarsilonDataPluginRegistry::readManifest(const QString& path, QStringList& names, QString* error)
{
    // `error` is optional; fail writes it only when given and always returns false, so each check
    // reads as `return fail(...)`.
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("data plugin manifest not found: %1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("failed to open data plugin manifest: %1").arg(path));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Both a parse error and valid JSON whose top level is not an object reject the manifest.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("invalid data plugin manifest json: %1 (%2)").arg(path, parseError.errorString()));
    const QJsonValue plugins = document.object().value(QStringLiteral("plugins"));
    if (!plugins.isArray())
        return fail(QStringLiteral("data plugin manifest 'plugins' must be an array: %1").arg(path));
    const QJsonArray array = plugins.toArray();
    QStringList read;
    // One non-string entry rejects the whole manifest and names its index. Blank names and repeats
    // after trimming are skipped silently, so ["a", " a ", ""] reads as ["a"].
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString())
            return fail(QStringLiteral("data plugin manifest plugin name must be a string: %1[%2]")
                .arg(path, QString::number(i)));
        const QString name = array.at(i).toString().trimmed();
        if (!name.isEmpty() && !read.contains(name))
            read.append(name);
    }
    // A manifest made only of blank or repeated entries counts as having no names.
    if (read.isEmpty())
        return fail(QStringLiteral("data plugin manifest has no plugin names: %1").arg(path));
    names = read;
    return true;
}

ITarsilonDataPlugin* TarsilonDataPluginRegistry::acquirePlugin(const QString& name, QString* error,
                                                               TarsilonDataPluginSelectionStatus* status,
                                                               TarsilonDataPluginDescriptor* descriptor)
{
    // Outputs are reset first, so the caller sees Selected and an empty descriptor unless a later
    // check overwrites them.
    if (status)
        *status = Status::Selected;
    if (descriptor)
        *descriptor = TarsilonDataPluginDescriptor{};
    const auto fail = [&](Status code, const QString& text) -> ITarsilonDataPlugin* {
        if (error)
            *error = text;
        if (status)
            *status = code;
        return nullptr;
    };

    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return fail(Status::InvalidPluginName, QStringLiteral("empty data plugin name"));

    // The plug-in manager opens libraries from the application's own folder only.
    mervik::SceneBridge::Plugin* plugin = nullptr;
    const std::string utf8 = trimmed.toStdString();
    const auto loaded = callPlugin("load", [&] {
        auto& manager = mervik::SceneBridge::PluginManager::getInstance();
        // findPlugin is tried first, so a plug-in that is already loaded is reused rather than
        // loaded a second time.
        plugin = manager.findPlugin(utf8);
        if (!plugin)
            plugin = manager.loadPlugin(utf8);
    });
    if (loaded.threw)
        return fail(Status::PluginUnavailable, loaded.text);
    if (!plugin)
        return fail(Status::PluginUnavailable, QStringLiteral("failed to load data plugin"));

    // Recorded before the interface, descriptor and ABI checks, so a plug-in refused below is
    // still unloaded at shutdown. Comparing pointers keeps one entry per plug-in however often it
    // is acquired.
    const bool known = std::any_of(m_loadedPlugins.begin(), m_loadedPlugins.end(),
                                   [plugin](const LoadedPlugin& entry) { return entry.plugin == plugin; });
    if (!known)
        m_loadedPlugins.push_back({plugin, trimmed});

    auto* data = dynamic_cast<ITarsilonDataPlugin*>(plugin);
    if (!data)
        return fail(Status::PluginCallFailed, QStringLiteral("plugin does not implement ITarsilonDataPlugin"));

    TarsilonDataPluginDescriptor answer;
    // A throwing descriptor() yields PluginCallFailed with the text "data plugin descriptor threw
    // ...".
    const auto described = callPlugin("descriptor", [&] { answer = data->descriptor(); });
    if (described.threw)
        return fail(Status::PluginCallFailed, described.text);
    if (answer.displayName.empty())
        return fail(Status::InvalidDescriptor, QStringLiteral("data plugin descriptor has an empty displayName"));
    if (answer.resultTypeId.empty())
        return fail(Status::InvalidDescriptor, QStringLiteral("data plugin descriptor has an empty resultTypeId"));
    // The major version must equal the host's exactly; the tests expect "host 1, plugin 2" for a
    // plug-in at major 2.
    if (answer.abiMajor != TarsilonDataContract::kHostAbiMajor)
        return fail(Status::AbiMismatch, QStringLiteral("data plugin ABI major mismatch: host %1, plugin %2")
                                             .arg(TarsilonDataContract::kHostAbiMajor)
                                             .arg(answer.abiMajor));
    // The minor version is also compared for equality, so any minor other than the host's is
    // refused.
    if (answer.abiMinor != TarsilonDataContract::kHostAbiMinor)
        return fail(Status::AbiMismatch, QStringLiteral("data plugin ABI minor is newer than host: host %1, plugin %2")
                                             .arg(TarsilonDataContract::kHostAbiMinor)
                                             .arg(answer.abiMinor));
    // The descriptor output is filled only once every check has passed.
    if (descriptor)
        *descriptor = answer;
    return data;
}

TarsilonDataPluginSelection TarsilonDataPluginRegistry::selectPlugin(const TarsilonDataSource& source)
{
    TarsilonDataPluginSelection selection;
    // Once shutdownLoadedPlugins has run, no plug-in is acquired or probed again.
    if (m_stopping) {
        selection.status = Status::PluginUnavailable;
        selection.feedback = hostFeedback("data-plugin-registry-stopping", QStringLiteral("Data plugin registry is stopping"));
        return selection;
    }

    QStringList messages;
    QStringList candidates;
    if (!m_manifestWarning.isEmpty())
        messages << m_manifestWarning;
    // Selected doubles as "no error yet", so firstError keeps the status of the first failing
    // plug-in in manifest order.
    Status firstError = Status::Selected;
    bool unsupported = false;
    TarsilonLocalizedText refusal; // the first refusing plug-in's words for the user

    // Starting at -1 lets a supported probe with confidence 0 still be selected.
    std::int64_t bestConfidence = -1;
    ITarsilonDataPlugin* best = nullptr;
    TarsilonDataPluginDescriptor bestDescriptor;
    QString bestName;
    const auto noteError = [&](const QString& name, const QString& text, Status status) {
        messages << QStringLiteral("%1: %2").arg(name, text);
        if (firstError == Status::Selected)
            firstError = status;
    };

    // Every listed plug-in is acquired and probed, even after a match, so all candidates and
    // errors appear in the diagnostics.
    for (const QString& name : m_pluginNames) {
        QString error;
        Status status = Status::Selected;
        TarsilonDataPluginDescriptor descriptor;
        ITarsilonDataPlugin* plugin = acquirePlugin(name, &error, &status, &descriptor);
        if (!plugin) {
            if (!error.isEmpty())
                messages << QStringLiteral("%1: %2").arg(name, error);
            if (firstError == Status::Selected)
                firstError = status;
            continue;
        }
        TarsilonDataProbeResult probe;
        const auto probed = callPlugin("probe", [&] { probe = plugin->probe(source); });
        if (probed.threw) {
            noteError(name, probed.text, Status::PluginCallFailed);
            continue;
        }
        // A probe result that fails the contract check counts as a call failure, the same as a
        // throw.
        if (!TarsilonDataContract::isValidProbeResult(probe)) {
            noteError(name, QStringLiteral("probe confidence is outside the range 0 to 100"), Status::PluginCallFailed);
            continue;
        }
        if (probe.supported) {
            candidates << QStringLiteral("%1(%2)").arg(name, QString::number(probe.confidence));
            // The comparison is strictly greater, so on equal confidence the earlier plug-in in
            // the manifest keeps the selection. For example, alpha(80) and beta(80) select alpha,
            // and both appear in the candidates warning.
            if (std::int64_t(probe.confidence) > bestConfidence) {
                bestConfidence = probe.confidence;
                best = plugin;
                bestDescriptor = descriptor;
                bestName = name;
            }
            continue;
        }
        unsupported = true;
        const TarsilonDataFeedback& feedback = probe.feedback;
        // Only the first refusing plug-in's user-facing message is kept; it is used only when the
        // final status is UnsupportedSource.
        if (refusal.isEmpty())
            refusal = feedback.message;
        // A refusal adds a diagnostic line only if it carries a code or a diagnostic; its severity
        // is included in that line.
        if (!feedback.code.empty() || !feedback.diagnostic.empty()) {
            QStringList parts;
            if (!feedback.code.empty())
                parts << QStringLiteral("code=%1").arg(QString::fromStdString(feedback.code));
            parts << QStringLiteral("severity=%1").arg(QLatin1String(severityName(feedback.severity)));
            if (!feedback.diagnostic.empty())
                parts << QStringLiteral("diagnostic=%1").arg(QString::fromStdString(feedback.diagnostic));
            messages << QStringLiteral("%1: %2").arg(name, parts.join(QLatin1Char(' ')));
        }
    }

    // On success the collected per-plug-in errors are dropped. Only the manifest warning and the
    // note about multiple candidates reach the feedback.
    if (best) {
        selection.plugin = best;
        selection.descriptor = bestDescriptor;
        selection.status = Status::Selected;
        QStringList warnings;
        if (!m_manifestWarning.isEmpty())
            warnings << m_manifestWarning;
        if (candidates.size() > 1)
            warnings << QStringLiteral("multiple data plugins support source; selected %1; candidates: %2")
                            .arg(bestName, candidates.join(QStringLiteral(", ")));
        if (!warnings.isEmpty())
            selection.feedback = hostFeedback("data-plugin-selection-warning", warnings.join(QStringLiteral("; ")));
        return selection;
    }

    // Any acquisition or probe error outranks refusals. UnsupportedSource is used only when at
    // least one plug-in refused and none failed; otherwise the status is PluginUnavailable.
    selection.status = firstError != Status::Selected ? firstError
                       : unsupported                  ? Status::UnsupportedSource
                                                      : Status::PluginUnavailable;
    // The default text is used only when no plug-in and no manifest warning produced a message.
    const QString diagnostic = messages.isEmpty() ? QStringLiteral("no data plugin supports source")
                                                  : messages.join(QStringLiteral("; "));
    selection.feedback = hostFeedback(selection.status == Status::UnsupportedSource ? "data-plugin-unsupported-source"
                                                                                       : "data-plugin-selection-failed",
                                         diagnostic);
    // The refusal text may be empty if the first refusing plug-in gave no message.
    if (selection.status == Status::UnsupportedSource)
        selection.feedback.message = refusal;
    return selection;
}

bool TarsilonDataPluginRegistry::shutdownLoadedPlugins()
{
    // Second and later calls return the first result without calling any unloader again.
    if (m_stopping)
        return m_shutdownResult;
    // Set before the loop so that selectPlugin refuses from this point on.
    m_stopping = true;
    bool result = true;
    // Unloads run in load order. A throw is logged as critical and makes the result false, but the
    // remaining plug-ins are still unloaded.
    for (const LoadedPlugin& entry : m_loadedPlugins) {
        // unloader belongs to the base Plugin, so refused plug-ins are reached as well.
        try {
            entry.plugin->unloader();
        } catch (const std::exception& e) {
            qCCritical(lcSourceRouter).noquote()
                << QStringLiteral("[DataPluginRegistry] Plugin shutdown failed: plugin=%1 error=%2")
                       .arg(entry.name, QString::fromUtf8(e.what()));
            result = false;
        } catch (...) {
            qCCritical(lcSourceRouter).noquote()
                << QStringLiteral("[DataPluginRegistry] Plugin shutdown failed: plugin=%1 error=unknown").arg(entry.name);
            result = false;
        }
    }
    m_shutdownResult = result;
    return result;
}
