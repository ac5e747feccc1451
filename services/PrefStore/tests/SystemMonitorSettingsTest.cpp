/*
 * Tests for SystemMonitorSettingsManager: how loading reads boolean texts and fills in absent
 * keys, which block a default manager writes, and how the process-metrics master switch, change
 * signals and save requests interact.
 */
#include "SystemMonitorSettingsManager.h"

#include "SettingsTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using prefstore::test::blockOf;
using prefstore::test::load;
using SM = SystemMonitorSettingsManager;

TEST(SystemMonitorSettings, BooleanTextsAndDefaults)
{
    SM m(nullptr);
    load(m, "[SystemMonitor]\nGpuVisible=no\nCpuVisible=\nMemoryVisible=FALSE\nFrameRateVisible=0\nProcessMetricsEnabled=yes\n");
    EXPECT_TRUE(m.getMonitorGpuVisible()) << "only empty, 0 and false read as false";
    EXPECT_FALSE(m.getMonitorCpuVisible());
    EXPECT_FALSE(m.getMonitorMemoryVisible());
    EXPECT_FALSE(m.getMonitorFrameRateVisible());
    EXPECT_TRUE(m.getMonitorProcessMetricsEnabled());
    EXPECT_TRUE(m.getMonitorGpuDedicatedSharedMemoryVisible()) << "absent keys take their default";
    EXPECT_FALSE(m.getMonitorGpuProcessMemoryVisible());

    SM fresh(nullptr);
    load(fresh, "[Other]\nx=1\n");
    // A manager loaded from a file without its section writes fifteen boolean keys with their
    // defaults: 11 true and 4 false.
    const QString block = blockOf(fresh);
    EXPECT_TRUE(block.startsWith(QStringLiteral("[SystemMonitor]\n; 是否显示帧率监控项：true / false\nFrameRateVisible=true\n")));
    EXPECT_EQ(block.count(QLatin1String("=true\n")), 11);
    EXPECT_EQ(block.count(QLatin1String("=false\n")), 4);
    EXPECT_TRUE(block.endsWith(QLatin1String("GpuProcessMemoryVisible=false\n")));
}

TEST(SystemMonitorSettings, EffectiveProcessItemsNeedTheMasterSwitch)
{
    int saves = 0;
    // The constructor takes the save request; the nullptr above means no saving.
    SM m([&] { ++saves; });
    QSignalSpy item(&m, &SM::monitorCpuProcessUsageVisibleChanged);
    QSignalSpy master(&m, &SM::monitorProcessMetricsEnabledChanged);
    m.setMonitorCpuProcessUsageVisible(true);
    EXPECT_FALSE(m.getEffectiveMonitorCpuProcessUsageVisible());
    m.setMonitorProcessMetricsEnabled(true);
    EXPECT_TRUE(m.getEffectiveMonitorCpuProcessUsageVisible());
    EXPECT_FALSE(m.getEffectiveMonitorMemoryProcessUsageVisible());
    EXPECT_EQ(item.count(), 1);
    EXPECT_EQ(master.count(), 1);
    // One save for each setter call that changed a value: the item and the master switch.
    EXPECT_EQ(saves, 2);
    // Setting the value already held emits nothing and asks for no save.
    m.setMonitorProcessMetricsEnabled(true);
    EXPECT_EQ(master.count(), 1);
    EXPECT_EQ(saves, 2);
}
