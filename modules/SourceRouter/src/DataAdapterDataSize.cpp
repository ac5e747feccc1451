// Data-size path resolution: the committed source's files, asked of its plug-in on the adapter's pool
// and handed on as their folder and names below it.
#include <SourceRouter/DataAdapter.h>

#include "PluginCallGuard.h"

#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>
#include "SourceRouterLog.h"
#include "TarsilonThreadHandoff.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

using SourceRouterInternal::callPlugin;

namespace {

// Why a size-files answer's names are not usable, or empty when they are; counts them.
QString sizeFileNamesProblem(const TarsilonDataSizeFilesResult& answer, int& count)
{
    count = 0;
    const std::string& names = answer.names;
    for (std::size_t start = 0; start < names.size(); ++count) {
        std::size_t end = names.find('\0', start);
        if (end == std::string::npos)
            end = names.size();
        if (end == start)
            return QStringLiteral("plugin resolved an empty data size path");
        start = end + 1;
    }
    if (!TarsilonDataContract::isValidSizeFilesResult(answer))
        return QStringLiteral("plugin resolved a data size path outside its absolute folder");
    return {};
}

// Asks the plug-in for its files, through its size-files face when it has one, else as full paths,
// and checks the answer; `error` says why a result did not succeed (log only).
DataSizePathResolutionResult checkedDataSizePaths(ITarsilonDataPlugin* plugin, const TarsilonDataSource& source,
                                                  const QString& requestId, QString& error)
{
    DataSizePathResolutionResult result;
    result.requestId = requestId;
    bool success = false;
    bool listed = false;
    TarsilonDataFeedback feedback;
    SourceRouterInternal::PluginCallOutcome called;
    if (auto* face = dynamic_cast<ITarsilonDataSizeFiles*>(plugin)) {
        TarsilonDataSizeFilesResult answer;
        called = callPlugin("resolveDataSizeFiles", [&] { answer = face->resolveDataSizeFiles(source); });
        success = answer.success;
        listed = !answer.names.empty();
        feedback = answer.feedback;
        if (success && listed && feedback.isEmpty()) {
            int count = 0;
            error = sizeFileNamesProblem(answer, count);
            if (error.isEmpty())
                result.paths = DataSizePathList(QByteArray::fromStdString(answer.folder),
                                                QByteArray::fromStdString(answer.names), count);
        }
    } else {
        TarsilonDataSizePathsResult answer;
        called = callPlugin("resolveDataSizePaths", [&] { answer = plugin->resolveDataSizePaths(source); });
        success = answer.success;
        listed = !answer.paths.empty();
        feedback = std::move(answer.feedback);
        if (success && listed && feedback.isEmpty()) {
            for (const std::string& path : answer.paths)
                if (path.empty())
                    error = QStringLiteral("plugin resolved an empty data size path");
            if (error.isEmpty())
                result.paths = DataSizePathList::fromPaths(answer.paths);
        }
    }
    if (called.threw) {
        error = called.text;
    } else if (success) {
        if (!listed)
            error = QStringLiteral("plugin resolved an empty data size path set");
        else if (!feedback.isEmpty())
            error = QStringLiteral("successful plugin result contains failure feedback");
        result.succeeded = error.isEmpty() && !result.paths.isEmpty();
    } else {
        error = QString::fromStdString(feedback.diagnostic).trimmed();
        if (error.isEmpty())
            error = QString::fromStdString(feedback.code).trimmed();
        if (listed)
            error = QStringLiteral("failed plugin result contains data size paths");
    }
    if (!result.succeeded) {
        result.paths = {};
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
