/*
 * Builds the files and state that the wizard tests start from. It takes the shipped manifest with
 * a chosen version, writes it into a package folder beside a small install file list, saves
 * installation records, and stages a program with the libraries it loads from the build tree. The
 * manifest path that writeManifest returns is what saveRecord reads through the real manifest
 * loader and feature model before it saves the record. prepareWizardTest and clearRecords reset
 * the shared UI library, the translator and the records between tests. closeRunningApplications
 * makes the wizard's callback-based closing flow blocking by pumping the event loop until it
 * answers.
 */
#include "WizardFixture.h"

#include "ManifestFixture.h"

#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/ProductFeatureSelectionModel.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <UxWidgets/UxApplication.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace wizardfixture {

QJsonObject shippedManifest(const QString& version, const std::function<void(QJsonObject&)>& edit)
{
    // The manifest comes from the source tree; if it cannot be opened the result is an empty
    // object and `edit` never runs.
    QFile file(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/package/installer_manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject product = root.value(QStringLiteral("product")).toObject();
    // QJsonObject::value returns a copy, so the edited product object has to be inserted back into
    // the root.
    product.insert(QStringLiteral("version"), version);
    root.insert(QStringLiteral("product"), product);
    // `edit` runs after the version is set, so it sees the new version and may override it.
    if (edit)
        edit(root);
    return root;
}

QString writeManifest(const QString& folder, const QJsonObject& manifest)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("installer_manifest.json"));
    QFile file(path);
    // A failed open skips the write silently, and the path is still returned.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(manifest).toJson());
    // A package carries its install file list: a few small files per owner.
    const QJsonObject product = manifest.value(QStringLiteral("product")).toObject();
    // Key and version are read back from the manifest so the file list belongs to the same product
    // and version; each entry is a path, its owning ids and a size in bytes.
    setupfixture::writeInstallFileList(folder, product.value(QStringLiteral("productKey")).toString(),
                                       product.value(QStringLiteral("version")).toString(),
                                       {{"Tarsilon", {"core"}, 10240},
                                        {"Modules/Plugins/libVespiraAssets.so", {"vespira"}, 2048},
                                        {"SystemIntegration/context.sh", {"contextmenu"}, 100},
                                        {"share/applications/tarsilon.desktop", {"desktopicon"}, 100}});
    return path;
}

bool saveRecord(const QString& manifestPath, const QString& installDir, const QMap<QString, bool>& features,
                const QMap<QString, bool>& tasks, QString* error, const QString& languageId)
{
    InstallerManifest manifest;
    ProductFeatureSelectionModel model;
    // Short-circuit: the model is initialised only after the manifest loads, and `error` is filled
    // by whichever step failed.
    if (!loadInstallerManifest(manifestPath, &manifest, error) || !model.initialize(manifest, error))
        return false;
    QDir().mkpath(installDir);
    // One-byte files give the install folder its uninstaller pair; open failures are ignored.
    for (const char* name : {"unins000", "unins000.dat"}) {
        QFile f(QDir(installDir).filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
    }
    // The uninstaller path recorded is the "unins000" file written just above.
    return saveInstallState(InstallStateLocation{manifest.productKey, QString()}, manifest, model, installDir,
                            QStringLiteral("Release"), languageId, features, tasks,
                            QDir(installDir).filePath(QStringLiteral("unins000")), error);
}

bool closeRunningApplications(InstallerWizard& wizard, InstallerOperation operation, const QString& installDirectory)
{
    // An empty optional means "no answer yet", kept apart from an answer of false.
    std::optional<bool> answer;
    wizard.closeRunningApplications(operation, installDirectory, [&answer](bool closed) { answer = closed; });
    QElapsedTimer clock;
    clock.start();
    // The loop is capped at 120000 ms (two minutes); WaitForMoreEvents blocks up to 50 ms per pass
    // instead of spinning.
    while (!answer && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // A timeout is a non-fatal test failure and counts as "not closed".
    if (!answer)
        ADD_FAILURE() << "the closing flow did not end";
    return answer.value_or(false);
}

void prepareWizardTest()
{
    // The application is process-wide, so it is initialised only by the first test.
    if (!UxApplication::isInitialized())
        UxApplication::init();
    installBootstrapperTranslator(QStringLiteral("chinesesimp"));
    // Uses the default product key "Tarsilon".
    clearRecords();
}

void clearRecords(const QString& productKey)
{
    // The outcome is discarded, so clearing when there is no record is not an error.
    QString error;
    (void)removeInstallState(InstallStateLocation{productKey, QString()}, &error);
}

namespace {

// Copies `from` to `to`, keeping the executable bits.
bool copyFile(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite an existing file, so the target is removed first.
    QFile::remove(to);
    // WriteOwner is added so a later staging can remove and replace the copy even when the source
    // is read-only.
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::WriteOwner);
}

} // namespace

QString stageProgram(const QString& program, const QString& folder, const QString& name, const QJsonObject& manifest)
{
    QDir().mkpath(folder);
    // EXPECT rather than ASSERT: a failed copy is reported but staging goes on.
    EXPECT_TRUE(copyFile(program, QDir(folder).filePath(name)));
    QProcess ldd;
    // ldd prints each resolved shared library; only what it wrote within the 10 s wait is read.
    ldd.start(QStringLiteral("ldd"), {program});
    ldd.waitForFinished(10000);
    // absolutePath drops the last component, so the root is the parent of the binary folder and
    // libraries anywhere below it qualify.
    const QString buildRoot = QFileInfo(QStringLiteral(TARSILON_BIN_DIR)).absolutePath();
    // Captures the resolved path after "=>", e.g. "/build/lib/libX.so" from "libX.so =>
    // /build/lib/libX.so (0x…)"; lines without an arrow are skipped.
    static const QRegularExpression line(QStringLiteral("=>\\s+(\\S+)"));
    for (const QString& text : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        // Only build-tree libraries are copied, flat into the folder under their file names;
        // system libraries stay where the loader finds them.
        if (m.hasMatch() && m.captured(1).startsWith(buildRoot))
            EXPECT_TRUE(copyFile(m.captured(1), QDir(folder).filePath(QFileInfo(m.captured(1)).fileName())));
    }
    // The manifest and its file list are written beside the staged program.
    writeManifest(folder, manifest);
    return QDir(folder).filePath(name);
}

} // namespace wizardfixture
