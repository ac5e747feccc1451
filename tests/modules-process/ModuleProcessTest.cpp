/*
 * Runs the module host executable as a child process with a generated manifest, then checks its
 * exit code, stderr, printed journal and final statuses. runHost writes the manifest, starts the
 * host on the offscreen platform and splits stdout into journal and status lines. entry builds one
 * enabled manifest module, and stopped gives the expected stop sequence of one module.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct HostRun {
    // -100 marks a host that timed out or exited abnormally; journal and statuses then stay empty.
    int exitCode = -100;
    QStringList journal;
    QStringList statuses;
    QString errors;
};

HostRun runHost(const QString& manifestXml)
{
    const QString manifest = QDir(tarsilon::test::tempRoot()).filePath("ProcessModules.xml");
    QFile file(manifest);
    // Truncating replaces any manifest left from an earlier test.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(manifestXml.toUtf8());
    file.close();

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the host show and close its window without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(ZORNA_MODULE_HOST), {manifest});
    HostRun run;
    if (!host.waitForFinished(60000) || host.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = host.exitCode();
    // Other lines, such as the "started" ones, are ignored; mid(8) and mid(7) strip the prefixes.
    for (const QString& line : QString::fromUtf8(host.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("journal "))
            run.journal << line.mid(8);
        else if (line.startsWith("status "))
            run.statuses << line.mid(7);
    }
    run.errors = QString::fromUtf8(host.readAllStandardError());
    return run;
}

QString entry(const QString& name, const QString& type, int priority, const QString& properties = QString())
{
    // properties is inserted as raw XML, for example a property element.
    return QStringLiteral("<module><moduleName>%1</moduleName><moduleType>%2</moduleType><moduleEnable>true</moduleEnable>"
                          "<moduleLoadPriority>%3</moduleLoadPriority><Properties>%4</Properties></module>")
        .arg(name, type)
        .arg(priority)
        .arg(properties);
}

QStringList stopped(const QString& name)
{
    return {name + ".preStop", name + ".stop", name + ".destroy"};
}

} // namespace

TEST(ModuleProcess, StartsThreeCoreModulesAndAPluginAndStopsThemOnceOnExit)
{
    // The manifest lists modules out of priority order; the journal expects the cores constructed
    // by priority, then the plugin.
    const HostRun run = runHost("<Modules>" + entry("CoreC", "core", 3) + entry("PlugA", "plugin", 1)
                            + entry("CoreA", "core", 1) + entry("CoreB", "core", 2) + "</Modules>");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const int firstStop = run.journal.indexOf("PlugA.preStop");
    ASSERT_GE(firstStop, 0) << run.journal.join(' ').toStdString();
    EXPECT_EQ(run.journal.mid(0, 4), QStringList({"CoreA.construct", "CoreB.construct", "CoreC.construct", "PlugA.construct@scope"}));
    // Stops run in reverse: the plugin first, then the cores by descending priority.
    EXPECT_EQ(run.journal.mid(firstStop), stopped("PlugA") + stopped("CoreC") + stopped("CoreB") + stopped("CoreA"))
        << "each module is stopped once although shutdown is called twice";
    EXPECT_EQ(run.statuses, QStringList({"CoreA=0", "CoreB=0", "CoreC=0", "PlugA=0"}));
}

TEST(ModuleProcess, AFailingCoreModuleEndsTheStartWithTheStartupMessage)
{
    const HostRun run = runHost("<Modules>" + entry("CoreA", "core", 1)
                            + entry("CoreB", "core", 2, "<property key=\"fail.postInitialize\" value=\"throw\"/>")
                            + entry("PlugA", "plugin", 1) + "</Modules>");
    // The host returns -1, which the 8-bit process exit status reports as 255.
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(run.errors.contains("Tarsilon could not start because a required module failed to initialize."))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("[ZornaManager] module=CoreB type=Core phase=postInitialize result=failed "
                                    "detail=\"threw std::exception: fixture postInitialize\" baseContinues=false"));
    const int firstStop = run.journal.indexOf("PlugA.preStop");
    ASSERT_GE(firstStop, 0) << run.journal.join(' ').toStdString();
    // Even after the failed start, the plugin and both cores are stopped once, in reverse order.
    EXPECT_EQ(run.journal.mid(firstStop), stopped("PlugA") + stopped("CoreB") + stopped("CoreA"));
    EXPECT_EQ(run.statuses, QStringList({"CoreA=0", "CoreB=3", "PlugA=0"}));
}
