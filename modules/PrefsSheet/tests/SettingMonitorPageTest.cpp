// The Performance page against the real system monitor settings on the test run's own data root.
#include "SettingMonitorController.h"
#include "SettingMonitorPage.h"

#include <SettingsStore.h>
#include <SystemMonitorSettingsManager.h>
#include <UxWidgets/UxCheckBox.h>

#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Field indices passed to page->box(). The tests index kKeys and MonitorSettingsSnapshot::fields()
// with the same numbers, so all three must keep this order.
enum { Process = 0, FrameRate, Cpu, CpuSystem, CpuFrequency, CpuStatic, CpuProcess, Memory, MemorySystem, MemoryProcess,
       Gpu, GpuSystem, GpuMemory, GpuShared, GpuProcess };

// The INI key names under the SystemMonitor group, one per field, in the order of the enum above.
const char* const kKeys[MonitorSettingsSnapshot::FieldCount] = {
    "ProcessMetricsEnabled", "FrameRateVisible", "CpuVisible", "CpuSystemUsageVisible", "CpuFrequencyVisible",
    "CpuStaticDetailsVisible", "CpuProcessUsageVisible", "MemoryVisible", "MemorySystemUsageVisible",
    "MemoryProcessUsageVisible", "GpuVisible", "GpuSystemUsageVisible", "GpuMemoryVisible",
    "GpuDedicatedSharedMemoryVisible", "GpuProcessMemoryVisible"};

// Stores a snapshot through the manager, as another part of the program would.
void store(const MonitorSettingsSnapshot& s)
{
    // Each field is written through its own setter, so the controller receives the same change
    // signals it gets from any outside write.
    auto* m = SystemMonitorSettingsManager::instance();
    m->setMonitorProcessMetricsEnabled(s.processMetricsEnabled);
    m->setMonitorFrameRateVisible(s.frameRateVisible);
    m->setMonitorCpuVisible(s.cpuVisible);
    m->setMonitorCpuSystemUsageVisible(s.cpuSystemUsageVisible);
    m->setMonitorCpuFrequencyVisible(s.cpuFrequencyVisible);
    m->setMonitorCpuStaticDetailsVisible(s.cpuStaticDetailsVisible);
    m->setMonitorCpuProcessUsageVisible(s.cpuProcessUsageVisible);
    m->setMonitorMemoryVisible(s.memoryVisible);
    m->setMonitorMemorySystemUsageVisible(s.memorySystemUsageVisible);
    m->setMonitorMemoryProcessUsageVisible(s.memoryProcessUsageVisible);
    m->setMonitorGpuVisible(s.gpuVisible);
    m->setMonitorGpuSystemUsageVisible(s.gpuSystemUsageVisible);
    m->setMonitorGpuMemoryVisible(s.gpuMemoryVisible);
    m->setMonitorGpuDedicatedSharedMemoryVisible(s.gpuDedicatedSharedMemoryVisible);
    m->setMonitorGpuProcessMemoryVisible(s.gpuProcessMemoryVisible);
}

class SettingMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is initialised before the manager is used; defaults are then stored so values
        // applied by an earlier test do not leak in.
        SettingsStore::ensureInitialized();
        store(MonitorSettingsSnapshot::defaults());
        page = std::make_unique<SettingMonitorPage>();
        controller = std::make_unique<SettingMonitorController>(page.get());
        notified = 0;
        // The owner object scopes the notifier connection, and notified counts each change the
        // controller reports.
        owner = std::make_unique<QObject>();
        controller->bindChangeNotifier(owner.get(), [this] { ++notified; });
        controller->loadFromSettings();
    }
    // enabled and checked read the same box for one field, so tests can tell a
    // disabled-but-checked item from an unchecked one.
    bool enabled(int field) const { return page->box(field)->isEnabled(); }
    bool checked(int field) const { return page->box(field)->isChecked(); }

    std::unique_ptr<SettingMonitorPage> page;
    std::unique_ptr<SettingMonitorController> controller;
    std::unique_ptr<QObject> owner;
    int notified = 0;
};

} // namespace

TEST_F(SettingMonitor, DependentBoxesFollowTheirMasters)
{
    EXPECT_EQ(page->settings(), MonitorSettingsSnapshot::defaults());
    for (int field : {CpuProcess, MemoryProcess, GpuProcess})
        EXPECT_FALSE(enabled(field)) << field << ": process items wait for process-level monitoring";
    EXPECT_TRUE(enabled(CpuSystem));
    EXPECT_EQ(page->box(CpuSystem)->text(), QStringLiteral("Show System CPU Usage"));
    EXPECT_EQ(page->box(Process)->text(), QStringLiteral("Enable Process-Level Monitoring"));

    QSignalSpy changed(page.get(), &SettingMonitorPage::changed);
    // Checking process-level monitoring emits changed once and enables the three process items,
    // which started disabled.
    page->box(Process)->click();
    EXPECT_EQ(changed.count(), 1);
    for (int field : {CpuProcess, MemoryProcess, GpuProcess})
        EXPECT_TRUE(enabled(field)) << field;

    // Unchecking a master disables its items and keeps their states, which apply then stores.
    page->box(Cpu)->click();
    for (int field : {CpuSystem, CpuFrequency, CpuStatic, CpuProcess})
        EXPECT_FALSE(enabled(field)) << field;
    EXPECT_TRUE(checked(CpuSystem));
    EXPECT_TRUE(controller->hasPendingChanges());
    controller->applyToSettings();
    auto* m = SystemMonitorSettingsManager::instance();
    EXPECT_FALSE(m->getMonitorCpuVisible());
    EXPECT_TRUE(m->getMonitorCpuSystemUsageVisible());
    // Process monitoring stays on from the click above, so apply stored it too.
    EXPECT_TRUE(m->getMonitorProcessMetricsEnabled());
    EXPECT_FALSE(controller->hasPendingChanges());
}

TEST_F(SettingMonitor, OutsideChangesMergeFieldByField)
{
    page->box(Memory)->click();  // the user's edit: memory off
    notified = 0;
    auto* m = SystemMonitorSettingsManager::instance();
    m->setMonitorGpuVisible(false);  // another field changes elsewhere
    EXPECT_FALSE(checked(Gpu)) << "an unedited box follows the stored value";
    EXPECT_FALSE(checked(Memory)) << "the edited box keeps the user's value";
    // One outside change on an unedited field is reported to the panel exactly once.
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(controller->hasPendingChanges());

    // The same field changed elsewhere: the user's value stays; the comparison uses the new stored value.
    m->setMonitorMemoryVisible(false);
    EXPECT_FALSE(checked(Memory));
    // The new stored value now equals the user's value, so nothing is pending.
    EXPECT_FALSE(controller->hasPendingChanges());
    m->setMonitorMemoryVisible(true);
    // Because the two values agreed, the box counts as unedited again, and it follows the next
    // stored change to true.
    EXPECT_TRUE(checked(Memory)) << "once both agreed, the box is unedited again";
}

TEST_F(SettingMonitor, ApplyWritesTheFifteenSwitchesAndIgnoresItsOwnSignals)
{
    MonitorSettingsSnapshot flipped;
    const auto& fields = MonitorSettingsSnapshot::fields();
    const MonitorSettingsSnapshot defaults = MonitorSettingsSnapshot::defaults();
    // Member pointers invert every default, so each of the fifteen fields differs from its
    // default.
    for (int i = 0; i < MonitorSettingsSnapshot::FieldCount; ++i)
        flipped.*fields[i] = !(defaults.*fields[i]);
    page->setSettings(flipped);
    notified = 0;
    controller->applyToSettings();
    EXPECT_EQ(notified, 0) << "the manager's signals during apply do not reach the panel";
    EXPECT_EQ(page->settings(), flipped);
    EXPECT_EQ(SettingMonitorController::readMonitorSettings(), flipped);

    // The INI file is read directly, to check that apply wrote each key under the SystemMonitor
    // group.
    QSettings file(SettingsStore::configFilePath(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("SystemMonitor"));
    for (int i = 0; i < MonitorSettingsSnapshot::FieldCount; ++i)
        EXPECT_EQ(file.value(QLatin1String(kKeys[i])).toBool(), flipped.*fields[i]) << kKeys[i];

    // Restoring defaults changes only the draft, and is dirty only against different stored values.
    controller->restoreDefaults();
    EXPECT_EQ(page->settings(), defaults);
    EXPECT_TRUE(controller->hasPendingChanges());
    // Storing the defaults makes the stored values equal to the draft, so the page is no longer
    // dirty.
    store(defaults);
    EXPECT_FALSE(controller->hasPendingChanges());
}
