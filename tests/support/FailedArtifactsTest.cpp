// The shared main keeps a failed test's artifacts per attempt: a child test program (WatchdogProbe.cpp) that
// writes an artifact and fails, run twice as ctest runs a failed program again.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(FailedArtifacts, EachFailedAttemptKeepsItsOwnArtifacts)
{
    const QString name = QStringLiteral("test-support-failing-probe.txt");
    const QDir failed(QStringLiteral(TARSILON_ARTIFACT_DIR "/failed"));
    QStringList folders;
    // What the probe leaves is this test's own, and goes whatever the test finds.
    struct Cleanup
    {
        const QString& name;
        const QStringList& folders;
        ~Cleanup()
        {
            for (const QString& folder : folders) {
                QFile::remove(folder + '/' + name);
                QDir().rmdir(folder);
            }
            QFile::remove(tarsilon::test::artifactPath(name));
        }
    } cleanup{name, folders};
    for (const char* text : {"first attempt", "second attempt"}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(WATCHDOG_PROBE), {QStringLiteral("--gtest_filter=WatchdogProbe.FailsAfterWritingAnArtifact"),
                                                     QStringLiteral("--artifact-text=") + text});
        ASSERT_TRUE(probe.waitForStarted());
        const qint64 pid = probe.processId();
        ASSERT_TRUE(probe.waitForFinished(120000));
        EXPECT_NE(probe.exitCode(), 0);
        const QStringList kept =
            failed.entryList({QStringLiteral("WatchdogProbe.FailsAfterWritingAnArtifact-*-%1").arg(pid)}, QDir::Dirs);
        ASSERT_EQ(kept.size(), 1) << QString::fromLocal8Bit(probe.readAllStandardOutput()).toStdString();
        folders << failed.filePath(kept[0]);
    }
    ASSERT_NE(folders[0], folders[1]);
    for (int i = 0; i < 2; ++i) {
        QFile artifact(folders[i] + '/' + name);
        EXPECT_TRUE(artifact.open(QIODevice::ReadOnly)) << artifact.fileName().toStdString();
        EXPECT_EQ(artifact.readAll(), QByteArray(i ? "second attempt" : "first attempt"));
    }
}
