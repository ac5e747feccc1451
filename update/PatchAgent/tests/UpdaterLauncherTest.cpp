/*
 * Tests UpdaterLauncher with a copied process probe acting as the updater. The probe records each
 * argument it receives as an arg= line in the file named by TARSILON_TEST_PROBE_RECORD and closes
 * the record with an end line. LauncherSetup lays out the updater, a small shell-script package
 * and the record path in one folder; its launch helper stamps the package with PackageStamp::of
 * before launching unless told not to. The tests check the five arguments and the package mode on
 * success, and refusals for a missing, unvalidated or changed package, a missing updater, and an
 * application folder the caller cannot write.
 */
#include "src/UpdaterLauncher.h"

#include "OtherAccount.h"
#include "ProcessProbe.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so polling a record not yet written just finds
    // no end line.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An updater (a recording probe), a package and the record file, in `folder`.
struct LauncherSetup
{
    QString folder;
    QString updater;
    QString package;
    QString record;
    ProductInfo product;

    explicit LauncherSetup(const QString& f)
        : folder(f)
        , updater(f + QStringLiteral("/upd/Updater"))
        , package(f + QStringLiteral("/dl/package.run"))
        , record(f + QStringLiteral("/record.txt"))
    {
        EXPECT_TRUE(copyProcessProbe(updater));
        EXPECT_TRUE(writeFile(package, "#!/bin/sh\nexit 0\n"));
        product.setProductName(QStringLiteral("Tarsilon"));
        product.setOrganizationName(QStringLiteral("Mervik Labs"));
        // The probe finds its record file through this variable; the destructor unsets it so later
        // probes do not write here.
        qputenv("TARSILON_TEST_PROBE_RECORD", QFile::encodeName(record));
    }
    ~LauncherSetup() { qunsetenv("TARSILON_TEST_PROBE_RECORD"); }

    bool launch(const QString& packagePath, bool validate = true)
    {
        UpdaterLauncher launcher(product, updater);
        // With validate false the launcher never receives a stamp for the package.
        if (validate)
            launcher.setValidatedPackage(packagePath, PackageStamp::of(packagePath));
        return launcher.launch(packagePath, QCoreApplication::applicationFilePath());
    }
    // The record is complete once it holds an end line, which the probe writes after its
    // arguments.
    bool recorded() { return waitUntil([this] { return readAll(record).contains("end\n"); }, 5000); }
};

} // namespace

TEST(UpdaterLauncher, StartsTheUpdaterWithTheFiveArguments)
{
    LauncherSetup setup(freshDir(QStringLiteral("launcher/start")));
    UpdaterLauncher launcher(setup.product, setup.updater);
    // The spy is connected before launch, so the updaterStarted emitted by that call is counted.
    QSignalSpy started(&launcher, &UpdaterLauncher::updaterStarted);
    launcher.setValidatedPackage(setup.package, PackageStamp::of(setup.package));
    ASSERT_TRUE(launcher.launch(setup.package, QCoreApplication::applicationFilePath()));
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(setup.recorded());

    const QList<QByteArray> lines = readAll(setup.record).split('\n');
    QList<QByteArray> args;
    for (const QByteArray& line : lines) {
        if (line.startsWith("arg="))
            args.append(line.mid(4));
    }
    // The expected order is product name, organization name, package path, the launching
    // application's path, and a comma-separated list that must include this process's id.
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args[0], "Tarsilon");
    EXPECT_EQ(args[1], "Mervik Labs");
    EXPECT_EQ(args[2], QFile::encodeName(setup.package));
    EXPECT_EQ(args[3], QFile::encodeName(QCoreApplication::applicationFilePath()));
    EXPECT_TRUE(args[4].split(',').contains(QByteArray::number(QCoreApplication::applicationPid()))) << args[4].constData();
    // After a launch the package must be owner-only: permission bits exactly 0700.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(setup.package).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UpdaterLauncher, RefusesAMissingFileOrAPackageChangedSinceItsValidation)
{
    LauncherSetup setup(freshDir(QStringLiteral("launcher/refuse")));
    EXPECT_FALSE(setup.launch(setup.folder + QStringLiteral("/dl/missing.run")));
    // Each refusal shows as launch returning false.
    EXPECT_FALSE(setup.launch(setup.package, false)); // never validated

    UpdaterLauncher changed(setup.product, setup.updater);
    changed.setValidatedPackage(setup.package, PackageStamp::of(setup.package));
    // Rewriting the file after the stamp was taken must make the stamp stop matching.
    ASSERT_TRUE(writeFile(setup.package, "#!/bin/sh\necho replaced\n"));
    EXPECT_FALSE(changed.launch(setup.package, QCoreApplication::applicationFilePath()));

    // With the updater removed, even a validated package is refused. The 200 spin gives any
    // started probe time to write, and no record file may appear.
    ASSERT_TRUE(QFile::remove(setup.updater));
    EXPECT_FALSE(setup.launch(setup.package));
    spin(200);
    EXPECT_FALSE(QFile::exists(setup.record));
}

TEST(UpdaterLauncher, RefusesAnApplicationFolderTheUserCannotWrite)
{
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("needs root to run the launcher as a user without write access to the test folder");
    // The test folder belongs to root; the launcher runs in a child as nobody, which cannot write it.
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString folder = account.path() + QStringLiteral("/launcher");
    ASSERT_TRUE(QDir().mkpath(folder));
    // 0777 lets the child under the other account create files in this folder too.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    LauncherSetup setup(folder);
    UpdaterLauncher launcher(setup.product, setup.updater);
    launcher.setValidatedPackage(setup.package, PackageStamp::of(setup.package));
    // The application folder is writable for root here, so a refusal below can only come from the
    // child's account lacking write access.
    ASSERT_EQ(::access(QFile::encodeName(QCoreApplication::applicationDirPath()).constData(), W_OK), 0);
    // The package is opened to every account and handed to the other account, so its own
    // permissions give the child no reason to refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(setup.package).constData(), 0666), 0);
    ::chown(QFile::encodeName(setup.package).constData(), OtherAccount::kUid, OtherAccount::kUid);

    QByteArray answer;
    // runStep runs the lambda in the child and passes its byte string back through answer.
    ASSERT_TRUE(OtherAccount::runStep(
        [&] {
            return QByteArray(launcher.launch(setup.package, QCoreApplication::applicationFilePath()) ? "launched" : "refused");
        },
        &answer));
    EXPECT_EQ(answer, "refused") << "the launcher started the updater";
    spin(200);
    EXPECT_FALSE(QFile::exists(setup.record));
}
