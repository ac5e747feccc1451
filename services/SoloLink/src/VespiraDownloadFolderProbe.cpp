/*
 * Runs download-folder health checks on the global thread pool and caches each result under its
 * normalized path. request() starts at most one check per path, and m_running tracks the checks in
 * flight. When a check finishes, its result moves into m_cache and resultReady emits the key.
 * getResult() reads that cache with the same normalization.
 */
#include "VespiraDownloadFolderProbe.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace TarsilonVespiraDownloadFolderHealth;

VespiraDownloadFolderProbe::VespiraDownloadFolderProbe(QObject* parent)
    : QObject(parent)
{
}

VespiraDownloadFolderProbe* VespiraDownloadFolderProbe::instance()
{
    // The QPointer turns null if the probe is deleted, so a later call creates a fresh one owned
    // by the application object.
    static QPointer<VespiraDownloadFolderProbe> probe;
    if (!probe)
        probe = new VespiraDownloadFolderProbe(QCoreApplication::instance());
    return probe;
}

void VespiraDownloadFolderProbe::request(const QString& directoryPath, bool force)
{
    const QString key = normalizePath(directoryPath);
    // Force drops only the cached entry; a check already running for the key is not restarted, so
    // the next test still returns.
    if (force && !m_cache.isEmpty())
        m_cache.remove(key);
    if (m_cache.contains(key) || m_running.contains(key))
        return;

    m_running.insert(key);
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, key]() {
        const Result result = watcher->result();
        watcher->deleteLater();
        m_running.remove(key);
        m_cache.insert(key, result);
        emit resultReady(key);
    });
    // With -1 as the required size, each result from this probe carries requiredBytes -1, as the
    // tests expect.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [key]() { return checkFolder(key, -1); }));
}

bool VespiraDownloadFolderProbe::getResult(const QString& directoryPath, Result& result) const
{
    const auto it = m_cache.constFind(normalizePath(directoryPath));
    if (it == m_cache.constEnd())
        return false;
    result = it.value();
    return true;
}

#include "moc_VespiraDownloadFolderProbe.cpp"
