#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One running viewer process as recorded in instances.json.
struct TarsilonInstanceInfo
{
    QString productKey;
    QString installDir;
    QString executablePath;
    QString serverName;
    QString instanceId;
    qint64 processId = 0;
    QDateTime lastSeenUtc;
    // Clock-independent identity of the process: its start in clock ticks since boot
    // (/proc/<pid>/stat) and the boot it belongs to. Entries of the older form have neither.
    quint64 processStartTicks = 0;
    QString bootId;
};

// The per-user registry of running instances. Writers serialise through a lock file and
// replace the file atomically; entries of processes that are gone are pruned on every rewrite
// and never returned by the readers.
class TarsilonInstanceRegistry
{
public:
    explicit TarsilonInstanceRegistry(const QString& productFolderName);

    // Longest time one other writer may hold the registry lock before a write gives up with
    // "无法锁定实例注册表。"; while the lock changes hands (several writers at once) the wait goes on.
    static constexpr int LockTimeoutMs = 3000;

    TarsilonInstanceInfo createCurrentInstanceInfo(const QString& installDir, const QString& executablePath) const;
    bool upsertInstance(const TarsilonInstanceInfo& info, QString& errorText) const;
    bool removeInstance(const QString& instanceId, QString& errorText) const;
    QList<TarsilonInstanceInfo> readInstances(QString& errorText) const;
    QList<TarsilonInstanceInfo> readInstancesForInstallDir(const QString& installDir, QString& errorText) const;

    // True when the process of the entry still runs: same pid, same executable, and the same
    // start ticks in the same boot; an entry without them counts when its process started no
    // later (by the wall clock) than the entry was made.
    static bool isInstanceProcessRunning(const TarsilonInstanceInfo& info);
    // This boot's id (/proc/sys/kernel/random/boot_id); empty when unreadable.
    static QString currentBootId();

private:
    QString getRegistryDirPath() const;
    QString getRegistryPath() const;

    QString m_productFolderName;
};
