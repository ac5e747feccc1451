// The module manager starts the real HudLayer and PerfWatch plug-ins from a manifest, has them running
// after the start, and stops them cleanly when the last window closes.
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(CanvasOverlayPlugins, TheModuleManagerStartsAndStopsBothPlugins)
{
    const QDir root(tarsilon::test::freshDir("overlay-plugins"));
    ASSERT_TRUE(root.mkpath("Modules/Core") && root.mkpath("Modules/Plugins"));
    ASSERT_TRUE(QFile::copy(ZORNA_MODULE_HOST, root.filePath("ModuleHost")));
    ASSERT_TRUE(QFile::copy(HUDLAYER_PLUGIN, root.filePath("Modules/Plugins/libHudLayer.so")));
    ASSERT_TRUE(QFile::copy(PERFWATCH_PLUGIN, root.filePath("Modules/Plugins/libPerfWatch.so")));
    QString manifest = "<Modules>";
    for (const char* name : {"HudLayer", "PerfWatch"})
        manifest += QString("<module><moduleName>%1</moduleName><moduleType>plugin</moduleType>"
                            "<moduleEnable>true</moduleEnable></module>")
                        .arg(name);
    manifest += "</Modules>";
    ASSERT_TRUE(tarsilon::test::writeFile(root.filePath("Modules.xml"), manifest.toUtf8()));

    QProcess host;
    host.start(root.filePath("ModuleHost"), {root.filePath("Modules.xml")});
    ASSERT_TRUE(host.waitForFinished(60000));
    const QString out = QString::fromUtf8(host.readAllStandardOutput());
    const QString err = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << err.toStdString();
    // Running (1) after the start, unloaded cleanly (0) at the end.
    for (const char* name : {"HudLayer", "PerfWatch"}) {
        EXPECT_TRUE(out.contains(QString("started %1=1").arg(name))) << out.toStdString() << err.toStdString();
        EXPECT_TRUE(out.contains(QString("status %1=0").arg(name))) << out.toStdString();
    }
}

} // namespace
