#include "BackendPackage.h"

#include <TestFiles.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tarsilon::test;

namespace backendpackage {

const QList<PayloadFile>& payload()
{
    static const QList<PayloadFile> files{
        {"FixtureViewer", "#!/bin/sh\nexit 0\n", "core"},
        {"FixtureMaintenance", "#!/bin/sh\nexit 0\n", "core"},
        {"Resources/Icon/tarsilon_app.png", QByteArray(64, 'p'), "core"},
        {"lib/libSync.so", QByteArray(3000, 's'), "features\\cloud"},
        {"SystemIntegration/RegisterWin11ContextMenu.sh", "echo on > \"$1/context-registered\"\n", "contextmenu"},
        {"SystemIntegration/UnregisterWin11ContextMenu.sh", "rm -f \"$1/context-registered\"\n", "contextmenu"},
    };
    return files;
}

QString make(const QString& backendExecutable)
{
    const QString root = freshDir("package");
    QFile::copy(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/fixtures/installer_manifest.json"),
                root + "/installer_manifest.json");
    QJsonArray list;
    for (const PayloadFile& file : payload()) {
        writeFile(root + "/payload/" + file.path, file.content);
        QFile::setPermissions(root + "/payload/" + file.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther);
        list.append(QJsonObject{
            {"path", file.path},
            {"category", "file"},
            {"components", QJsonArray{file.component}},
            {"size", file.content.size()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex())}});
    }
    const QJsonObject fileManifest{{"schemaVersion", 1}, {"kind", "TarsilonInstallFileManifest"}, {"hashAlgorithm", "SHA256"}, {"files", list}};
    writeFile(root + "/install_file_manifest.json", QJsonDocument(fileManifest).toJson());
    const QString backend = root + "/backend/Tarsilon_BackendSetup";
    QDir().mkpath(root + "/backend");
    QFile::copy(backendExecutable, backend);
    QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

BackendRunFiles filesIn(const QString& session)
{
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
    for (const QString& task : tasks)
        request.requested.tasks.insert(task, true);
    request.requested.features = {{"baseApplication", true}, {"cloudSync", components.contains("features\\cloud")}};
    request.requested.languageId = "english";
    request.installDirectory = installDir + "  ";
    request.requestFile = session + "/backend_request.inf";
    request.files = filesIn(session);
    QString error;
    (void)writeInstallerRequestFile(request.requestFile,
                                    buildBackendRequestText(components, tasks, "english", "Fixture Viewer"), &error);
    return request;
}

} // namespace backendpackage
