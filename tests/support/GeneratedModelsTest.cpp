// The generated models' writer (GeneratedModels.h) killed while its generator runs, as the test watchdog
// or the OOM killer kills a test program: no generator goes on writing, and the next run's folder holds
// every file the generator writes, as it writes them.
#include "PidNamespace.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Large enough that the generator runs for a while, small enough for a quick test.
constexpr int kSplats = 8000;

// Every file below `folder` (relative path) with the digest of its bytes.
QMap<QString, QByteArray> filesOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path),
                     QCryptographicHash::hash(tarsilon::test::readFile(path), QCryptographicHash::Sha256).toHex());
    }
    return files;
}

// Whether a file of the models (not their lock file) is below `parent`, in the folder or beside it.
bool wroteSomething(const QString& parent)
{
    for (const QString& name : QDir(parent).entryList({"models*"}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (QDirIterator(QDir(parent).filePath(name), QDir::Files, QDirIterator::Subdirectories).hasNext())
            return true;
    return false;
}

QString listed(const QMap<QString, QByteArray>& files)
{
    return files.keys().join(QLatin1Char(' '));
}

// Orphans of the writers started here are re-parented to this process while the object lives.
struct OrphansComeHere
{
    OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

} // namespace

TEST(GeneratedModels, AWriterKilledWhileItsGeneratorRunsLeavesNoWriterAndTheNextRunAWholeFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("models");
    QProcess reference;
    reference.start(QStringLiteral(LOAD_MODELS_GENERATOR), {dir.filePath("reference"), QString::number(kSplats)});
    ASSERT_TRUE(reference.waitForFinished(-1) && reference.exitCode() == 0) << reference.readAllStandardError().data();
    const QMap<QString, QByteArray> whole = filesOf(dir.filePath("reference"));
    ASSERT_GE(whole.size(), 40) << listed(whole).toStdString();

    const OrphansComeHere orphans;
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(GENERATED_MODELS_WRITER), {folder, QString::number(kSplats)});
    ASSERT_TRUE(writer.waitForStarted(-1));
    // The generator, held still once it has written something, while its writer is killed.
    pid_t generator = 0;
    ASSERT_TRUE(tarsilon::test::waitUntil(
        [&] {
            const QList<pid_t> children = tarsilon::test::childrenOf(writer.processId());
            if (children.size() == 1 && wroteSomething(dir.path())) {
                generator = children.first();
                return ::kill(generator, SIGSTOP) == 0;
            }
            return writer.state() == QProcess::NotRunning;
        },
        600000));
    ASSERT_NE(generator, 0) << "the writer ended before its generator was seen: " << writer.exitCode();
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(-1));
    ::kill(generator, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(generator, &status, 0), generator) << "the generator is not an orphan of this process";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the generator outlived its killed writer and ended with " << status;
    EXPECT_FALSE(QFileInfo::exists(folder + "/written")) << "a folder cut short is stamped written";

    // The next run writes the folder whole and leaves nothing of the killed one.
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QStringLiteral(GENERATED_MODELS_WRITER), {folder, QString::number(kSplats)});
    ASSERT_TRUE(writer.waitForFinished(-1));
    ASSERT_EQ(writer.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(writer.exitCode(), 0);
    QMap<QString, QByteArray> written = filesOf(folder);
    EXPECT_TRUE(written.remove("written")) << "the whole folder is not stamped";
    EXPECT_EQ(listed(written), listed(whole));
    EXPECT_TRUE(written == whole) << "the folder's files differ from the generator's";
    EXPECT_EQ(QDir(dir.path()).entryList({"models.part-*"}, QDir::Dirs).join(' '), QString());
}
