// Data-size path resolution: the committed source's files, asked of its plug-in on the adapter's pool
// and handed on as their folder and names below it.
#include <SourceRouter/DataAdapter.h>

#include "PluginCallGuard.h"

#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>
#include "SourceRouterLog.h"
#include "TarsilonThreadHandoff.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <utility>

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

// One reading ahead, shared by its pool task and the adapter. What the plug-ins kept goes back once the
// reading has both ended and become unwanted, whichever comes second; either side may see both.
struct DataAdapter::ReadAhead
{
    TarsilonDataSource source;
    std::vector<ITarsilonDataPlugin*> plugins; // not owned; the plug-in manager keeps them for the process
    std::atomic<std::size_t> asked{0};         // the first `asked` plug-ins were asked to read
    std::atomic<bool> ended{false};
    std::atomic<bool> unwanted{false};
    std::atomic<bool> givenBack{false};

    bool ready() const { return ended.load() && unwanted.load() && !givenBack.load(); }
    void giveBack()
    {
        if (!ended.load() || !unwanted.load() || givenBack.exchange(true))
            return;
        for (std::size_t i = 0; i < asked.load(); ++i)
            if (auto* ahead = dynamic_cast<ITarsilonDataReadAhead*>(plugins[i]))
                callPlugin("dropSourceReadAhead", [&] { ahead->dropSourceReadAhead(source); });
    }
};

quint64 DataAdapter::startSourceReadAhead(const QString& path)
{
    if (QThread::currentThread() != thread() || m_stopping || path.trimmed().isEmpty())
        return 0;
    auto reading = std::make_shared<ReadAhead>();
    for (const QString& name : m_registry.pluginNames())
        if (ITarsilonDataPlugin* plugin = m_registry.acquirePlugin(name))
            reading->plugins.push_back(plugin);
    if (reading->plugins.empty())
        return 0;
    reading->source.path = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    const quint64 ticket = ++m_readAheadTickets;
    m_readAheads.emplace(ticket, reading);
    QPointer<DataAdapter> self(this);
    tarsilon::startOnPool(m_pool, [self, ticket, reading] {
                     // Only the reading counts: answers and failures come again from the calls that follow.
                     // A plug-in that can read ahead without listing the files is not made to list them.
                     for (ITarsilonDataPlugin* plugin : reading->plugins) {
                         if (reading->unwanted.load())
                             break;
                         reading->asked.fetch_add(1);
                         if (auto* ahead = dynamic_cast<ITarsilonDataReadAhead*>(plugin))
                             callPlugin("readSourceAhead", [&] { ahead->readSourceAhead(reading->source); });
                         else
                             callPlugin("resolveDataSizePaths", [&] { plugin->resolveDataSizePaths(reading->source); });
                     }
                     reading->ended.store(true);
                     // Dropped while it ran (a cancel, the adapter's stop): given back here, not kept.
                     reading->giveBack();
                     if (reading->unwanted.load() || !self)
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

void DataAdapter::dropSourceReadAhead(quint64 ticket)
{
    const auto found = m_readAheads.find(ticket);
    if (found == m_readAheads.end())
        return;
    const std::shared_ptr<ReadAhead> reading = found->second;
    m_readAheads.erase(found);
    m_droppedReadAheads.erase(std::remove_if(m_droppedReadAheads.begin(), m_droppedReadAheads.end(),
                                             [](const std::shared_ptr<ReadAhead>& r) { return r->givenBack.load(); }),
                              m_droppedReadAheads.end());
    reading->unwanted.store(true);
    if (!reading->ready())
        return; // still reading: its task gives back when it ends
    // A document tree takes a while to free: not on this thread.
    m_droppedReadAheads.push_back(reading);
    tarsilon::startOnPool(m_pool, [reading] { reading->giveBack(); });
}

void DataAdapter::adoptSourceReadAhead(quint64 ticket)
{
    m_readAheads.erase(ticket);
}

void DataAdapter::dropAllSourceReadAheads()
{
    for (const auto& [ticket, reading] : m_readAheads) {
        reading->unwanted.store(true);
        m_droppedReadAheads.push_back(reading);
    }
    m_readAheads.clear();
}

void DataAdapter::giveBackDroppedReadAheads()
{
    // Here, during the stop, also drops the cleared pool never ran; a reading still running past the
    // stop's wait gives back when it ends.
    for (const auto& reading : std::exchange(m_droppedReadAheads, {}))
        reading->giveBack();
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
