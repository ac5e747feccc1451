/*
 * Builds what the frontend hands to the setup backend: the INI-style request text, written
 * atomically, and command-line argument lists for install-type runs and for uninstall. It also
 * renders those arguments for the log with path values quoted. The setup arguments embed the
 * SHA-256 of the request file, so that file must be written before buildBackendSetupArguments is
 * called. BackendCancellation marks a run as cancelled once and signals the backend by writing a
 * flag file.
 */
#include <TarsilonSetup/BackendRequest.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include "SetupText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

QString installerOperationWord(InstallerOperation operation)
{
    // Install, and any value not listed, falls through to "install".
    switch (operation) {
    case InstallerOperation::Upgrade:
        return QStringLiteral("upgrade");
    case InstallerOperation::Modify:
        return QStringLiteral("modify");
    case InstallerOperation::Repair:
        return QStringLiteral("repair");
    case InstallerOperation::Uninstall:
        return QStringLiteral("uninstall");
    case InstallerOperation::Install:
        break;
    }
    return QStringLiteral("install");
}

QString buildBackendRequestText(const QStringList& components, const QStringList& tasks, const QString& languageId,
                                const QString& displayName)
{
    // Each key sits on its own CRLF-ended line under [Setup]. Empty lists give an empty value,
    // e.g. "Tasks=" followed by CRLF.
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("[Setup]") + crlf + QStringLiteral("Lang=") + languageId + crlf + QStringLiteral("Group=")
        + displayName + crlf + QStringLiteral("SetupType=custom") + crlf + QStringLiteral("Components=")
        + components.join(QLatin1Char(',')) + crlf + QStringLiteral("Tasks=") + tasks.join(QLatin1Char(',')) + crlf;
}

bool writeInstallerRequestFile(const QString& path, const QString& text, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return setupFail(error, setupText("无法写入文件：%1").arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed commit discards the temporary file. The error text is taken before
    // cancelWriting.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return setupFail(error,
                         setupText("Cannot save installer request: %1 (%2)").arg(QDir::toNativeSeparators(path), reason));
    }
    return true;
}

QString fileSha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads in 1 MiB chunks, so large files are never loaded whole.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        // An open or read failure gives an empty string rather than a partial hash, which leaves
        // the request hash argument empty.
        if (read < 0)
            return {};
        if (read == 0)
            break;
        hash.addData(chunk.constData(), int(read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

bool holdsTrue(const QMap<QString, bool>& map, const char* id)
{
    // Ids missing from the map count as false.
    return map.value(QLatin1String(id), false);
}

// Keys whose values the log line shows in double quotes.
const QStringList& quotedKeys()
{
    static const QStringList keys{
        QStringLiteral("/TARSILON_EXPECTED_COMPONENTS="), QStringLiteral("/TARSILON_EXPECTED_TASKS="),
        QStringLiteral("/COMPONENTS="),                   QStringLiteral("/TASKS="),
        QStringLiteral("/DIR="),                          QStringLiteral("/LOADINF="),
        QStringLiteral("/LOG="),                          QStringLiteral("/TARSILON_PROGRESS_EVENT_PATH="),
        QStringLiteral("/TARSILON_OPERATION_RESULT_PATH="), QStringLiteral("/TARSILON_BACKEND_MODE="),
        QStringLiteral("/TARSILON_CANCEL_REQUEST_PATH="), QStringLiteral("/TARSILON_INSTALLER_SESSION="),
        QStringLiteral("/TARSILON_USER_DATA_ROOT="),      QStringLiteral("/TARSILON_USER_PROFILE="),
        QStringLiteral("/TARSILON_USER_TEMP_ROOT=")};
    return keys;
}

} // namespace

QStringList buildBackendSetupArguments(const BackendSetupRequest& request)
{
    const RequestedSelection& selection = request.requested;
    QStringList features;
    for (auto it = selection.features.begin(); it != selection.features.end(); ++it) {
        if (it.value())
            features.append(it.key());
    }
    // Only enabled features are passed, sorted by id so the argument does not depend on map order.
    std::sort(features.begin(), features.end());
    // The same component and task strings feed both the expected and the actual switches.
    const QString components = selection.deliveryComponents.join(QLatin1Char(','));
    const QString tasks = selection.checkedTasks.join(QLatin1Char(','));

    // /RESTARTEXITCODE=3010 matches the code evaluateBackendResult treats as a required restart.
    QStringList arguments{QStringLiteral("/VERYSILENT"),
                          QStringLiteral("/SUPPRESSMSGBOXES"),
                          QStringLiteral("/NORESTART"),
                          QStringLiteral("/RESTARTEXITCODE=3010"),
                          QStringLiteral("/TARSILON_FEATURES=") + features.join(QLatin1Char(',')),
                          QStringLiteral("/TARSILON_REQUEST_CONTRACT=1"),
                          QStringLiteral("/TARSILON_REQUEST_SHA256=") + fileSha256Hex(request.requestFile),
                          QStringLiteral("/TARSILON_EXPECTED_COMPONENTS=") + components,
                          QStringLiteral("/TARSILON_EXPECTED_TASKS=") + tasks,
                          QStringLiteral("/TYPE=custom"),
                          QStringLiteral("/COMPONENTS=") + components,
                          QStringLiteral("/TASKS=") + tasks,
                          QStringLiteral("/LANG=") + selection.languageId,
                          QStringLiteral("/TARSILON_VERIFY_DESKTOP_SHORTCUT=1"),
                          QStringLiteral("/CLOSEAPPLICATIONS"),
                          QStringLiteral("/FORCECLOSEAPPLICATIONS"),
                          QStringLiteral("/LOGCLOSEAPPLICATIONS"),
                          QStringLiteral("/DIR=") + native(givenPath(request.installDirectory)),
                          QStringLiteral("/LOADINF=") + native(request.requestFile),
                          QStringLiteral("/LOG=") + native(request.files.backendLog),
                          QStringLiteral("/TARSILON_PROGRESS_EVENT_PATH=") + native(request.files.progressEvents),
                          QStringLiteral("/TARSILON_OPERATION_RESULT_PATH=") + native(request.files.operationResult),
                          QStringLiteral("/TARSILON_BACKEND_MODE=") + installerOperationWord(request.operation),
                          QStringLiteral("/TARSILON_CANCEL_REQUEST_PATH=") + native(request.files.cancelFlag)};

    // An unchecked desktopicon task asks the backend to remove the desktop shortcut.
    if (!holdsTrue(selection.tasks, "desktopicon"))
        arguments.append(QStringLiteral("/TARSILON_REMOVE_DESKTOP_SHORTCUT=1"));
    // Context-menu removal is requested only when the task is off and either it was on in a Modify
    // baseline, or a settings restore finds the unregister script in the installed directory.
    if (!holdsTrue(selection.tasks, "contextmenu")) {
        const bool wasOn = request.operation == InstallerOperation::Modify && holdsTrue(request.baseline.tasks, "contextmenu");
        const bool restoredScript = request.settingsRestore && !request.installedDirectory.isEmpty()
            && QFileInfo(QDir(request.installedDirectory).filePath(QStringLiteral("SystemIntegration/UnregisterWin11ContextMenu.sh")))
                   .isFile();
        if (wasOn || restoredScript)
            arguments.append(QStringLiteral("/TARSILON_REMOVE_CONTEXT_MENU=1"));
    }
    return arguments;
}

QStringList buildBackendUninstallArguments(const BackendUninstallRequest& request)
{
    QStringList arguments{QStringLiteral("/VERYSILENT"),
                          QStringLiteral("/SUPPRESSMSGBOXES"),
                          QStringLiteral("/NORESTART"),
                          QStringLiteral("/CLOSEAPPLICATIONS"),
                          QStringLiteral("/FORCECLOSEAPPLICATIONS"),
                          QStringLiteral("/LOGCLOSEAPPLICATIONS"),
                          QStringLiteral("/TARSILON_BACKEND_UNINSTALL=1"),
                          QStringLiteral("/LOG=") + native(request.files.backendLog),
                          QStringLiteral("/TARSILON_PROGRESS_EVENT_PATH=") + native(request.files.progressEvents),
                          QStringLiteral("/TARSILON_OPERATION_RESULT_PATH=") + native(request.files.operationResult),
                          QStringLiteral("/TARSILON_CANCEL_REQUEST_PATH=") + native(request.files.cancelFlag)};
    // The optional deletion switches come before the session and user path switches.
    if (request.deleteMachineData)
        arguments.append(QStringLiteral("/TARSILON_DELETE_MACHINE_DATA=1"));
    if (request.deleteAllUsersData)
        arguments.append(QStringLiteral("/TARSILON_DELETE_ALL_USERS_DATA=1"));
    arguments << QStringLiteral("/TARSILON_INSTALLER_SESSION=") + native(request.sessionDirectory)
              << QStringLiteral("/TARSILON_USER_DATA_ROOT=") + native(request.userDataRoot)
              << QStringLiteral("/TARSILON_USER_PROFILE=") + native(request.userProfile)
              << QStringLiteral("/TARSILON_USER_TEMP_ROOT=") + native(request.userTempRoot);
    return arguments;
}

QString backendArgumentsForLog(const QStringList& arguments)
{
    QStringList shown;
    shown.reserve(arguments.size());
    // Only the first key that prefixes the argument applies. Example: /DIR=C:\Apps\X is shown as
    // /DIR="C:\Apps\X", and arguments with no listed key are shown unchanged.
    for (const QString& argument : arguments) {
        const auto key = std::find_if(quotedKeys().begin(), quotedKeys().end(),
                                      [&](const QString& k) { return argument.startsWith(k); });
        shown.append(key == quotedKeys().end()
                         ? argument
                         : *key + QLatin1Char('"') + argument.mid(key->size()) + QLatin1Char('"'));
    }
    return shown.join(QLatin1Char(' '));
}

bool BackendCancellation::request(const QString& flagPath, QString* error)
{
    // A repeated request returns false and writes nothing, so the flag file is written at most
    // once.
    if (m_requested)
        return false;
    // Marked before the write, so a failed write still leaves the run counted as cancelled.
    m_requested = true;
    // Without a flag path the request is recorded only locally and reported as done.
    if (flagPath.isEmpty())
        return true;
    return writeInstallerRequestFile(flagPath, QString::fromLatin1(kFlagContent), error);
}
