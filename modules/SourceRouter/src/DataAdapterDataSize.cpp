// Data-size path resolution: the committed source's files, asked of its plug-in on the adapter's pool.
#include <SourceRouter/DataAdapter.h>

#include "PluginCallGuard.h"

#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include "SourceRouterLog.h"
#include "TarsilonThreadHandoff.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

using SourceRouterInternal::callPlugin;

namespace {

// Checks the plug-in's answer; `error` says why a result did not succeed (log only).
DataSizePathResolutionResult checkedDataSizePaths(ITarsilonDataPlugin* plugin, const TarsilonDataSource& source,
                                                  const QString& requestId, QString& error)
{
    DataSizePathResolutionResult result;
    result.requestId = requestId;
    TarsilonDataSizePathsResult answer;
    const auto called = callPlugin("resolveDataSizePaths", [&] { answer = plugin->resolveDataSizePaths(source); });
    if (called.threw) {
        error = called.text;
    } else if (answer.success) {
        if (answer.paths.empty()) {
            error = QStringLiteral("plugin resolved an empty data size path set");
        } else if (!answer.feedback.isEmpty()) {
            error = QStringLiteral("successful plugin result contains failure feedback");
        } else {
            result.paths.reserve(int(answer.paths.size()));
            for (const std::string& path : answer.paths) {
                if (path.empty()) {
                    result.paths.clear();
                    error = QStringLiteral("plugin resolved an empty data size path");
                    break;
                }
                result.paths << QString::fromStdString(path);
            }
        }
        result.succeeded = error.isEmpty() && !result.paths.isEmpty();
    } else {
        error = QString::fromStdString(answer.feedback.diagnostic).trimmed();
        if (error.isEmpty())
            error = QString::fromStdString(answer.feedback.code).trimmed();
        if (!answer.paths.empty())
            error = QStringLiteral("failed plugin result contains data size paths");
    }
    if (!result.succeeded) {
        result.paths.clear();
        if (error.isEmpty())
            error = QStringLiteral("plugin failed to resolve data size paths without diagnostic feedback");
    }
    return result;
}

} // namespace

bool DataAdapter::startCommittedDataSizePathResolution(const QString& requestId)
{
    if (QThread::currentThread() != thread()) {
        qCWarning(lcSourceRouter) << "[DataAdapter] Data size path resolution was requested from a non-owning thread.";
        return false;
    }
    const QString id = requestId.trimmed();
    if (m_stopping || id.isEmpty() || !m_active.exists() || m_committedDataSize.path.empty())
        return false;
    if (m_dataSizeInFlight >= kMaxDataSizeRequestsInFlight) {
        qCWarning(lcSourceRouter) << "[DataAdapter] Data size path resolution queue is full for request:" << id;
        m_committedDataSize = DataSizeSource{};
        return false;
    }

    const TarsilonDataSource source = std::exchange(m_committedDataSize, DataSizeSource{});
    ITarsilonDataPlugin* plugin = m_active.plugin;
    ++m_dataSizeInFlight;
    QPointer<DataAdapter> self(this);
    tarsilon::startOnPool(m_pool, [self, id, plugin, source] {
                     QString error;
                     const DataSizePathResolutionResult result = checkedDataSizePaths(plugin, source, id, error);
                     if (!self)
                         return;
                     tarsilon::postQueued(
                         self.data(),
                         [self, result, error] {
                             if (self)
                                 self->finishDataSizePathResolution(result, error);
                         });
                 });
    return true;
}

quint64 DataAdapter::startSourceReadAhead(const QString& path)
{
    if (QThread::currentThread() != thread() || m_stopping || path.trimmed().isEmpty())
        return 0;
    std::vector<ITarsilonDataPlugin*> plugins;
    for (const QString& name : m_registry.pluginNames())
        if (ITarsilonDataPlugin* plugin = m_registry.acquirePlugin(name))
            plugins.push_back(plugin);
    if (plugins.empty())
        return 0;
    TarsilonDataSource source;
    source.path = QFileInfo(path.trimmed()).absoluteFilePath().toStdString();
    const quint64 ticket = ++m_readAheadTickets;
    QPointer<DataAdapter> self(this);
    tarsilon::startOnPool(m_pool, [self, ticket, plugins, source] {
                     // Only the reading counts: answers and failures come again from the calls that follow.
                     // A plug-in that can read ahead without listing the files is not made to list them.
                     for (ITarsilonDataPlugin* plugin : plugins) {
                         if (!self)
                             return;
                         if (auto* ahead = dynamic_cast<ITarsilonDataReadAhead*>(plugin))
                             callPlugin("readSourceAhead", [&] { ahead->readSourceAhead(source); });
                         else
                             callPlugin("resolveDataSizePaths", [&] { plugin->resolveDataSizePaths(source); });
                     }
                     if (!self)
                         return;
                     tarsilon::postQueued(
                         self.data(),
                         [self, ticket] {
                             if (self && !self->m_stopping)
                                 emit self->sourceReadAhead(ticket);
                         });
                 });
    return ticket;
}

void DataAdapter::finishDataSizePathResolution(const DataSizePathResolutionResult& result, const QString& error)
{
    if (m_dataSizeInFlight > 0)
        --m_dataSizeInFlight;
    if (m_stopping)
        return;
    if (!result.succeeded && !error.trimmed().isEmpty())
        qCWarning(lcSourceRouter).noquote()
            << QStringLiteral("[DataAdapter] Data size path resolution did not succeed for request %1: %2")
                   .arg(result.requestId, error);
    emit dataSizePathResolutionCompleted(result);
}
