/*
 * Builds throwaway setup packages for backend tests under a fresh folder of the run's temporary
 * root. Each package holds a product manifest read from the source tree, its payload files, an
 * install file list with each file's size and SHA-256, and a copy of the backend executable. make
 * and makeShipped differ only in the manifest, payload, version and folder they pass to
 * writePackage. filesIn and installRequest then describe one backend run in a session folder and
 * write its request file.
 */
#include "BackendPackage.h"

#include <TestFiles.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tarsilon::test;

namespace backendpackage {

const QList<PayloadFile>& payload()
{
    // Built once and shared by every call. Each entry gives its path under payload/, its bytes,
    // and the one delivery component that goes into the file list.
    static const QList<PayloadFile> files{
        // Writes its arguments, one a line, to $FIXTURE_VIEWER_RECORD when that is set.
        {"FixtureViewer", "#!/bin/sh\n[ -z \"$FIXTURE_VIEWER_RECORD\" ] || printf '%s\\n' \"$@\" >\"$FIXTURE_VIEWER_RECORD\"\nexit 0\n",
         "core"},
        {"FixtureMaintenance", "#!/bin/sh\nexit 0\n", "core"},
        {"Resources/Icon/tarsilon_app.png", QByteArray(64, 'p'), "core"},
        {"lib/libSync.so", QByteArray(3000, 's'), "features\\cloud"},
        {"SystemIntegration/RegisterWin11ContextMenu.sh", "echo on > \"$1/context-registered\"\n", "contextmenu"},
        {"SystemIntegration/UnregisterWin11ContextMenu.sh", "rm -f \"$1/context-registered\"\n", "contextmenu"},
    };
    return files;
}

const QList<PayloadFile>& shippedPayload()
{
    static const QList<PayloadFile> files{
        {"Tarsilon", "#!/bin/sh\nexit 0\n", "core"},
        {"TarsilonMaintenance", "#!/bin/sh\nexit 0\n", "core"},
        {"Resources/Icon/tarsilon_app.png", QByteArray(64, 'p'), "core"},
        // The settings template the language step seeds the viewer's settings from.
        {"ZornaConfig/TarsilonSettings.ini", "[Application]\n", "core"},
        {"Modules/Plugins/libVespiraAssets.so", QByteArray(3000, 'v'), "vespira"},
        {"SystemIntegration/RegisterWin11ContextMenu.sh", "echo on > \"$1/context-registered\"\n", "contextmenu"},
        {"SystemIntegration/UnregisterWin11ContextMenu.sh", "rm -f \"$1/context-registered\"\n", "contextmenu"},
    };
    return files;
}

namespace {

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    // An unreadable file, or JSON whose top level is not an object, yields an empty object.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Writes the package of `manifest` (its version replaced when `version` is given) with `files` into a fresh
// `folder` of the run's temporary root.
QString writePackage(const QString& folder, QJsonObject manifest, const QString& version,
                     const QList<PayloadFile>& files, const QString& backendExecutable)
{
    const QString root = freshDir(folder);
    // The version override goes into the product object before either manifest is written, so the
    // file list below carries the same version.
    QJsonObject product = manifest.value("product").toObject();
    if (!version.isEmpty())
        product.insert("version", version);
    manifest.insert("product", product);
    writeFile(root + "/installer_manifest.json", QJsonDocument(manifest).toJson());
    QJsonArray list;
    for (const PayloadFile& file : files) {
        writeFile(root + "/payload/" + file.path, file.content);
        // Owner read, write and execute plus read for others, so the fixture scripts can be run
        // straight from the payload.
        QFile::setPermissions(root + "/payload/" + file.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther);
        // Size and SHA-256 are computed from the same bytes that were just written to the payload
        // file.
        list.append(QJsonObject{
            {"path", file.path},
            {"category", "file"},
            {"components", QJsonArray{file.component}},
            {"size", file.content.size()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex())}});
    }
    // The list belongs to the package's product, version and delivery model, as a packaged one does.
    const QJsonObject fileManifest{
        {"schemaVersion", 1},
        {"kind", "TarsilonInstallFileManifest"},
        {"hashAlgorithm", "SHA256"},
        {"deliveryModelSchemaVersion", manifest.value("deliveryModel").toObject().value("schemaVersion")},
        {"product", QJsonObject{{"productKey", product.value("productKey")}, {"version", product.value("version")}}},
        {"files", list}};
    writeFile(root + "/install_file_manifest.json", QJsonDocument(fileManifest).toJson());
    // The backend is copied under the fixed name backend/Tarsilon_BackendSetup and made executable
    // for its owner only.
    const QString backend = root + "/backend/Tarsilon_BackendSetup";
    QDir().mkpath(root + "/backend");
    QFile::copy(backendExecutable, backend);
    QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

} // namespace

QString make(const QString& backendExecutable)
{
    return writePackage("package", readJson(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/fixtures/installer_manifest.json")),
                        QString(), payload(), backendExecutable);
}

QString makeShipped(const QString& backendExecutable, const QString& version)
{
    // Each version gets its own package-<version> folder, so packages of two versions can exist
    // side by side.
    return writePackage("package-" + version,
                        readJson(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/package/installer_manifest.json")), version,
                        shippedPayload(), backendExecutable);
}

BackendRunFiles filesIn(const QString& session)
{
    // Order follows the BackendRunFiles fields: log, progress events, operation result, cancel
    // flag.
    return {session + "/backend.log", session + "/progress_events.jsonl", session + "/operation_result.json",
            session + "/cancel_request.flag"};
}

BackendSetupRequest installRequest(InstallerOperation operation, const QStringList& components,
                                   const QStringList& tasks, const QString& session, const QString& installDir)
{
    BackendSetupRequest request;
    request.operation = operation;
    request.requested.deliveryComponents = components;
    request.requested.checkedTasks = tasks;
    // Each checked task is also marked true in the task map, so the list and the map agree.
    for (const QString& task : tasks)
        request.requested.tasks.insert(task, true);
    // cloudSync is on exactly when the features\cloud component is requested; baseApplication is
    // always on.
    request.requested.features = {{"baseApplication", true}, {"cloudSync", components.contains("features\\cloud")}};
    request.requested.languageId = "english";
    request.installDirectory = installDir;
    request.requestFile = session + "/backend_request.inf";
    request.files = filesIn(session);
    QString error;
    (void)writeInstallerRequestFile(request.requestFile,
                                    buildBackendRequestText(components, tasks, "english", "Fixture Viewer"), &error);
    return request;
}

} // namespace backendpackage
