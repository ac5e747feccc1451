/*
 * Holds fifteen on/off switches of the system monitor and moves them between memory, the
 * SystemMonitor section of the settings file and change signals, all driven by one table. Each
 * kKeys row ties a file key to its member, change signal, default and the comment written above
 * it, so loading, writing and copying from another manager are single loops over that table.
 * Setters go through setValue, which hands prefstore::changeSetting a callback to requestSave(),
 * and that calls the save requester given at construction unless assignFrom() is running. The
 * process-wide instance saves through SettingsStore::save(); a manager built with an empty
 * requester never saves.
 */
#include "SystemMonitorSettingsManager.h"

#include "IniBlockWriter.h"
#include "SettingChange.h"
#include "SettingsStore.h"

#include <QSettings>
#include <QTextStream>

// One table row: file key, pointer to the member, change signal, default, and the comment line
// written above the key.
struct SystemMonitorSettingsManager::Key
{
    const char* name;
    bool SystemMonitorSettingsManager::*member;
    Signal signal;
    bool defaultValue;
    const char* comment;
};

using M = SystemMonitorSettingsManager;

// Row order sets the order of keys in the file and of signals in assignFrom(); a new switch needs
// a member, a signal, a default and a row here, with the bound kept equal to the number of rows.
const M::Key M::kKeys[15] = {
    {"FrameRateVisible", &M::m_frameRateVisible, &M::monitorFrameRateVisibleChanged,
     DefaultMonitorFrameRateVisible, "; 是否显示帧率监控项：true / false"},
    {"CpuVisible", &M::m_cpuVisible, &M::monitorCpuVisibleChanged, DefaultMonitorCpuVisible,
     "; 是否显示 CPU 监控项：true / false"},
    {"MemoryVisible", &M::m_memoryVisible, &M::monitorMemoryVisibleChanged, DefaultMonitorMemoryVisible,
     "; 是否显示内存监控项：true / false"},
    {"GpuVisible", &M::m_gpuVisible, &M::monitorGpuVisibleChanged, DefaultMonitorGpuVisible,
     "; 是否显示 GPU 监控项：true / false"},
    {"ProcessMetricsEnabled", &M::m_processMetricsEnabled, &M::monitorProcessMetricsEnabledChanged,
     DefaultMonitorProcessMetricsEnabled, "; 是否启用进程级监控：true / false"},
    {"CpuSystemUsageVisible", &M::m_cpuSystemUsageVisible, &M::monitorCpuSystemUsageVisibleChanged,
     DefaultMonitorCpuSystemUsageVisible, "; 是否显示系统 CPU 占用率：true / false"},
    {"CpuFrequencyVisible", &M::m_cpuFrequencyVisible, &M::monitorCpuFrequencyVisibleChanged,
     DefaultMonitorCpuFrequencyVisible, "; 是否显示 CPU 当前频率：true / false"},
    {"CpuStaticDetailsVisible", &M::m_cpuStaticDetailsVisible, &M::monitorCpuStaticDetailsVisibleChanged,
     DefaultMonitorCpuStaticDetailsVisible, "; 是否显示 CPU 静态信息：true / false"},
    {"CpuProcessUsageVisible", &M::m_cpuProcessUsageVisible, &M::monitorCpuProcessUsageVisibleChanged,
     DefaultMonitorCpuProcessUsageVisible, "; 是否显示本进程 CPU 占用率：true / false"},
    {"MemorySystemUsageVisible", &M::m_memorySystemUsageVisible, &M::monitorMemorySystemUsageVisibleChanged,
     DefaultMonitorMemorySystemUsageVisible, "; 是否显示系统内存用量：true / false"},
    {"MemoryProcessUsageVisible", &M::m_memoryProcessUsageVisible, &M::monitorMemoryProcessUsageVisibleChanged,
     DefaultMonitorMemoryProcessUsageVisible, "; 是否显示本进程内存用量：true / false"},
    {"GpuSystemUsageVisible", &M::m_gpuSystemUsageVisible, &M::monitorGpuSystemUsageVisibleChanged,
     DefaultMonitorGpuSystemUsageVisible, "; 是否显示 GPU 利用率：true / false"},
    {"GpuMemoryVisible", &M::m_gpuMemoryVisible, &M::monitorGpuMemoryVisibleChanged, DefaultMonitorGpuMemoryVisible,
     "; 是否显示 GPU 总内存：true / false"},
    {"GpuDedicatedSharedMemoryVisible", &M::m_gpuDedicatedSharedMemoryVisible,
     &M::monitorGpuDedicatedSharedMemoryVisibleChanged, DefaultMonitorGpuDedicatedSharedMemoryVisible,
     "; 是否显示 GPU 专用/共享显存：true / false"},
    {"GpuProcessMemoryVisible", &M::m_gpuProcessMemoryVisible, &M::monitorGpuProcessMemoryVisibleChanged,
     DefaultMonitorGpuProcessMemoryVisible, "; 是否显示本进程 GPU 显存：true / false"},
};

// An empty saveRequester gives a manager whose requestSave() does nothing, as the store's
// temporary managers are built.
SystemMonitorSettingsManager::SystemMonitorSettingsManager(std::function<void()> saveRequester, QObject* parent)
    : QObject(parent), m_saveRequester(std::move(saveRequester))
{
}

SystemMonitorSettingsManager* SystemMonitorSettingsManager::instance()
{
    // Made on the first call and never deleted; C++ runs this initialization once even with
    // concurrent callers.
    static SystemMonitorSettingsManager* manager = new SystemMonitorSettingsManager([] { SettingsStore::save(); });
    // Skipped during the first load, which calls instance() itself and would otherwise re-enter.
    if (!SettingsStore::isInitializing())
        SettingsStore::ensureInitialized();
    return manager;
}

// Sets the members directly, with no signals and no save request; an absent key takes its row's
// default.
void SystemMonitorSettingsManager::loadFromSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("SystemMonitor"));
    for (const Key& key : kKeys)
        this->*key.member = settings.value(QLatin1String(key.name), key.defaultValue).toBool();
    settings.endGroup();
}

// Writes this block alone, with no record of the written values.
void SystemMonitorSettingsManager::appendToStream(QTextStream& stream) const
{
    prefstore::IniBlockWriter writer(&stream);
    writeBlock(writer);
}

// The section header, then a comment line and a value for each row, in table order.
void SystemMonitorSettingsManager::writeBlock(prefstore::IniBlockWriter& writer) const
{
    writer.section(QStringLiteral("SystemMonitor"));
    for (const Key& key : kKeys) {
        writer.comment(QString::fromUtf8(key.comment));
        writer.boolean(QLatin1String(key.name), this->*key.member);
    }
}

// Each row goes through setValue as a setter would, so listeners hear of changes, while m_applying
// stops requestSave() from saving.
void SystemMonitorSettingsManager::assignFrom(const SystemMonitorSettingsManager& other)
{
    m_applying = true;
    for (const Key& key : kKeys)
        setValue(this->*key.member, other.*key.member, key.signal);
    m_applying = false;
}

void SystemMonitorSettingsManager::requestSave()
{
    if (m_saveRequester && !m_applying)
        m_saveRequester();
}

// Gives prefstore::changeSetting the member, value, signal and requestSave() as its callback.
void SystemMonitorSettingsManager::setValue(bool& member, bool value, Signal signal)
{
    prefstore::changeSetting(*this, member, value, signal, [this] { requestSave(); });
}

// The process metrics switch gates each per-process item: CpuProcessUsageVisible true with
// ProcessMetricsEnabled false gives false.
bool SystemMonitorSettingsManager::getEffectiveMonitorCpuProcessUsageVisible() const
{
    return m_cpuProcessUsageVisible && m_processMetricsEnabled;
}

bool SystemMonitorSettingsManager::getEffectiveMonitorMemoryProcessUsageVisible() const
{
    return m_memoryProcessUsageVisible && m_processMetricsEnabled;
}

bool SystemMonitorSettingsManager::getEffectiveMonitorGpuProcessMemoryVisible() const
{
    return m_gpuProcessMemoryVisible && m_processMetricsEnabled;
}

// Each setter only names its member and signal; every bool is a valid value, so nothing is
// clamped.
void M::setMonitorFrameRateVisible(bool v) { setValue(m_frameRateVisible, v, &M::monitorFrameRateVisibleChanged); }
void M::setMonitorCpuVisible(bool v) { setValue(m_cpuVisible, v, &M::monitorCpuVisibleChanged); }
void M::setMonitorMemoryVisible(bool v) { setValue(m_memoryVisible, v, &M::monitorMemoryVisibleChanged); }
void M::setMonitorGpuVisible(bool v) { setValue(m_gpuVisible, v, &M::monitorGpuVisibleChanged); }
void M::setMonitorProcessMetricsEnabled(bool v) { setValue(m_processMetricsEnabled, v, &M::monitorProcessMetricsEnabledChanged); }
void M::setMonitorCpuSystemUsageVisible(bool v) { setValue(m_cpuSystemUsageVisible, v, &M::monitorCpuSystemUsageVisibleChanged); }
void M::setMonitorCpuFrequencyVisible(bool v) { setValue(m_cpuFrequencyVisible, v, &M::monitorCpuFrequencyVisibleChanged); }
void M::setMonitorCpuStaticDetailsVisible(bool v) { setValue(m_cpuStaticDetailsVisible, v, &M::monitorCpuStaticDetailsVisibleChanged); }
void M::setMonitorCpuProcessUsageVisible(bool v) { setValue(m_cpuProcessUsageVisible, v, &M::monitorCpuProcessUsageVisibleChanged); }
void M::setMonitorMemorySystemUsageVisible(bool v) { setValue(m_memorySystemUsageVisible, v, &M::monitorMemorySystemUsageVisibleChanged); }
void M::setMonitorMemoryProcessUsageVisible(bool v) { setValue(m_memoryProcessUsageVisible, v, &M::monitorMemoryProcessUsageVisibleChanged); }
void M::setMonitorGpuSystemUsageVisible(bool v) { setValue(m_gpuSystemUsageVisible, v, &M::monitorGpuSystemUsageVisibleChanged); }
void M::setMonitorGpuMemoryVisible(bool v) { setValue(m_gpuMemoryVisible, v, &M::monitorGpuMemoryVisibleChanged); }
void M::setMonitorGpuDedicatedSharedMemoryVisible(bool v) { setValue(m_gpuDedicatedSharedMemoryVisible, v, &M::monitorGpuDedicatedSharedMemoryVisibleChanged); }
void M::setMonitorGpuProcessMemoryVisible(bool v) { setValue(m_gpuProcessMemoryVisible, v, &M::monitorGpuProcessMemoryVisibleChanged); }

#include "moc_SystemMonitorSettingsManager.cpp"
