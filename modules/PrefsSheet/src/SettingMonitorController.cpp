/*
 * Connects the system monitor page to SystemMonitorSettingsManager through whole snapshots of its
 * flags. loadFromSettings records the stored flags as a baseline and shows them. applyToSettings
 * writes the page's snapshot and reloads. Each change signal of the manager triggers a
 * field-by-field merge: fields the user has not touched since the baseline take the new stored
 * value, and edited fields are kept.
 */
#include "SettingMonitorController.h"

#include "SettingMonitorPage.h"

#include <SystemMonitorSettingsManager.h>

using M = SystemMonitorSettingsManager;

SettingMonitorController::SettingMonitorController(SettingMonitorPage* page)
    : m_page(page)
{
    if (m_page)
        connect(m_page, &SettingMonitorPage::changed, this, &SettingPageControllerBase::notifySettingChanged);
    M* manager = M::instance();
    // Each listed signal carries a bool that is ignored: the slot rereads all flags, so one slot
    // serves them all.
    for (void (M::*signal)(bool) :
         {&M::monitorProcessMetricsEnabledChanged, &M::monitorFrameRateVisibleChanged, &M::monitorCpuVisibleChanged,
          &M::monitorCpuSystemUsageVisibleChanged, &M::monitorCpuFrequencyVisibleChanged,
          &M::monitorCpuStaticDetailsVisibleChanged, &M::monitorCpuProcessUsageVisibleChanged,
          &M::monitorMemoryVisibleChanged, &M::monitorMemorySystemUsageVisibleChanged,
          &M::monitorMemoryProcessUsageVisibleChanged, &M::monitorGpuVisibleChanged,
          &M::monitorGpuSystemUsageVisibleChanged, &M::monitorGpuMemoryVisibleChanged,
          &M::monitorGpuDedicatedSharedMemoryVisibleChanged, &M::monitorGpuProcessMemoryVisibleChanged})
        connect(manager, signal, this, &SettingMonitorController::onSystemMonitorSettingChanged);
}

SettingMonitorController::~SettingMonitorController() = default;

// Reads every flag straight from the manager. hasPendingChanges and the merge compare against
// this, not against a cached copy.
MonitorSettingsSnapshot SettingMonitorController::readMonitorSettings()
{
    const M* m = M::instance();
    MonitorSettingsSnapshot s;
    s.processMetricsEnabled = m->getMonitorProcessMetricsEnabled();
    s.frameRateVisible = m->getMonitorFrameRateVisible();
    s.cpuVisible = m->getMonitorCpuVisible();
    s.cpuSystemUsageVisible = m->getMonitorCpuSystemUsageVisible();
    s.cpuFrequencyVisible = m->getMonitorCpuFrequencyVisible();
    s.cpuStaticDetailsVisible = m->getMonitorCpuStaticDetailsVisible();
    s.cpuProcessUsageVisible = m->getMonitorCpuProcessUsageVisible();
    s.memoryVisible = m->getMonitorMemoryVisible();
    s.memorySystemUsageVisible = m->getMonitorMemorySystemUsageVisible();
    s.memoryProcessUsageVisible = m->getMonitorMemoryProcessUsageVisible();
    s.gpuVisible = m->getMonitorGpuVisible();
    s.gpuSystemUsageVisible = m->getMonitorGpuSystemUsageVisible();
    s.gpuMemoryVisible = m->getMonitorGpuMemoryVisible();
    s.gpuDedicatedSharedMemoryVisible = m->getMonitorGpuDedicatedSharedMemoryVisible();
    s.gpuProcessMemoryVisible = m->getMonitorGpuProcessMemoryVisible();
    return s;
}

void SettingMonitorController::loadFromSettings()
{
    if (!m_page)
        return;
    m_baseline = readMonitorSettings();
    // Until the first load there is no baseline, and change signals are not merged.
    m_baselineLoaded = true;
    m_page->setSettings(m_baseline);
}

void SettingMonitorController::applyToSettings()
{
    if (!m_page)
        return;
    // Set while writing, so the change signals each setter may emit are not merged one by one
    // against the old baseline. The reload afterwards makes the stored values the new baseline and
    // puts them on the page.
    m_applying = true;
    const MonitorSettingsSnapshot d = m_page->settings();
    M* m = M::instance();
    m->setMonitorFrameRateVisible(d.frameRateVisible);
    m->setMonitorCpuVisible(d.cpuVisible);
    m->setMonitorCpuSystemUsageVisible(d.cpuSystemUsageVisible);
    m->setMonitorCpuFrequencyVisible(d.cpuFrequencyVisible);
    m->setMonitorCpuStaticDetailsVisible(d.cpuStaticDetailsVisible);
    m->setMonitorMemoryVisible(d.memoryVisible);
    m->setMonitorMemorySystemUsageVisible(d.memorySystemUsageVisible);
    m->setMonitorGpuVisible(d.gpuVisible);
    m->setMonitorGpuSystemUsageVisible(d.gpuSystemUsageVisible);
    m->setMonitorGpuMemoryVisible(d.gpuMemoryVisible);
    m->setMonitorGpuDedicatedSharedMemoryVisible(d.gpuDedicatedSharedMemoryVisible);
    m->setMonitorProcessMetricsEnabled(d.processMetricsEnabled);
    m->setMonitorCpuProcessUsageVisible(d.cpuProcessUsageVisible);
    m->setMonitorMemoryProcessUsageVisible(d.memoryProcessUsageVisible);
    m->setMonitorGpuProcessMemoryVisible(d.gpuProcessMemoryVisible);
    m_applying = false;
    loadFromSettings();
}

void SettingMonitorController::restoreDefaults()
{
    if (!m_page)
        return;
    // Defaults reach storage only on apply; the notify reports the page as changed.
    m_page->setSettings(MonitorSettingsSnapshot::defaults());
    notifySettingChanged();
}

void SettingMonitorController::setSettingSignalsBlocked(bool blocked)
{
    if (m_page)
        m_page->setControlSignalsBlocked(blocked);
}

bool SettingMonitorController::hasPendingChanges() const
{
    // Pending means the page differs from what is stored now, not from the baseline.
    return m_page && m_page->settings() != readMonitorSettings();
}

void SettingMonitorController::onSystemMonitorSettingChanged()
{
    // Ignored when there is no page, before the first load, and during applyToSettings.
    if (!m_page || !m_baselineLoaded || m_applying)
        return;
    const MonitorSettingsSnapshot fresh = readMonitorSettings();
    const MonitorSettingsSnapshot current = m_page->settings();
    MonitorSettingsSnapshot merged;
    // Per field, a value unchanged from the baseline takes the fresh value; otherwise the user's
    // value stays. Example: baseline cpuVisible is true and the user unchecked it, then gpuVisible
    // false arrives from elsewhere. merged keeps cpuVisible false and takes gpuVisible false.
    for (MonitorSettingsSnapshot::Field f : MonitorSettingsSnapshot::fields())
        merged.*f = current.*f == m_baseline.*f ? fresh.*f : current.*f;
    // The fresh values become the baseline, so the next merge judges edits against them.
    m_baseline = fresh;
    // The page is rewritten only when some field actually moved.
    if (merged != current)
        m_page->setSettings(merged);
    // Reported even when the page is unchanged, because the stored side, and with it the pending
    // state, moved.
    notifySettingChanged();
}

#include "moc_SettingMonitorController.cpp"
