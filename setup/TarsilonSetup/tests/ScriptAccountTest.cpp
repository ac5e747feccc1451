// A per-user script run by root for the account behind sudo: what the account can do to the run's folder.
#include "SetupScriptRun.h"

#include <OtherAccount.h>
#include <QtPrinters.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using tarsilon::test::OtherAccount;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes its failure line, then does what `Attack` says as the account it runs as.
const char kHostileScript[] = R"(#!/bin/sh
for a; do
    case $a in
        Attack=*) attack=${a#*=} ;;
        Secret=*) secret=${a#*=} ;;
        Precious=*) precious=${a#*=} ;;
    esac
done
printf 'line one\n' >failures.txt
case $attack in
    link) ln -s "$secret" .link && mv -f .link failures.txt ;;
    folder) here=$PWD; mv "$here" "$here.moved" && ln -s "$precious" "$here" ;;
    oversized) head -c 1048577 /dev/zero >failures.txt ;;
    fifo) rm failures.txt && mkfifo failures.txt ;;
esac
exit 0
)";

} // namespace

// Root started through sudo (SUDO_UID 65534) runs a per-user script as that account, in a folder the account
// owns inside the shared temporary folder. Whatever the account does there once "failures.txt" is written,
// root reads back only a regular file of the account's of at most 1 MiB, no byte of a root-only file, and
// removes the run's folder by descriptor: a link to a root-only file renamed over "failures.txt", the folder
// moved away with a link to a folder of root's in its place, an oversized file, a FIFO.
TEST(ScriptAccountTest, RootReadsBackOnlyTheAccountsOwnFileAndRemovesTheFolderByDescriptor)
{
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: the script runs as another account only for root");
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString shared = account.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray secretText = "ROOT-ONLY SECRET";
    const QString secret = tarsilon::test::tempRoot() + "/root-only.txt";
    const QString precious = tarsilon::test::tempRoot() + "/root-only-folder";
    ASSERT_TRUE(QDir().mkpath(precious));
    ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0700), 0);
    ASSERT_TRUE(writeAll(secret, secretText));
    ASSERT_TRUE(writeAll(precious + "/failures.txt", secretText));
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString script = tarsilon::test::tempRoot() + "/hostile.sh";
    ASSERT_TRUE(writeAll(script, kHostileScript));

    // The temporary folder and the invoking account, as root started through sudo sees them, until the end.
    struct Restore
    {
        QByteArray temp = qgetenv("TMPDIR");
        ~Restore()
        {
            qunsetenv("SUDO_UID");
            qputenv("TMPDIR", temp);
        }
    } restore;
    qputenv("TMPDIR", QFile::encodeName(shared));
    qputenv("SUDO_UID", QByteArray::number(OtherAccount::kUid));
    const std::optional<SetupScriptJob::Account> runAs = perUserScriptAccount();
    ASSERT_TRUE(runAs.has_value());
    ASSERT_EQ(runAs->uid, OtherAccount::kUid);

    const struct
    {
        const char* attack;
        bool readBack;
    } rows[] = {{"none", true}, {"link", false}, {"folder", true}, {"oversized", false}, {"fifo", false}};
    for (const auto& row : rows) {
        SetupScriptJob job;
        job.resource = script;
        job.scriptName = QStringLiteral("cleanup.sh");
        job.folderTemplate = QStringLiteral("application-data-XXXXXX");
        job.keepFile = QStringLiteral("failures.txt");
        job.finishTimeoutMs = 30000;
        job.runAs = runAs;
        job.parameters = {{"Attack", row.attack}, {"Secret", secret}, {"Precious", precious}};
        const SetupScriptOutcome outcome = runSetupScript(job);
        ASSERT_EQ(outcome.stage, SetupScriptOutcome::Stage::Finished) << row.attack;
        EXPECT_EQ(outcome.exitCode, 0) << row.attack << outcome.standardError.toStdString();
        EXPECT_EQ(outcome.keptFileRead, row.readBack) << row.attack;
        EXPECT_EQ(outcome.keptFile, row.readBack ? QByteArray("line one\n") : QByteArray()) << row.attack;
        EXPECT_EQ(readAll(secret), secretText) << row.attack;
        EXPECT_EQ(readAll(precious + "/failures.txt"), secretText) << row.attack << ": removed through a link";
        QStringList left = QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left = left.filter(QRegularExpression("^(?!.*\\.moved$)"));
        EXPECT_EQ(left, QStringList{}) << row.attack << ": the run's folder is left";
    }
}
