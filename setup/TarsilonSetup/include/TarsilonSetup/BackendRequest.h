#pragma once

#include <TarsilonSetup/InstallerOperation.h>

#include <QMap>
#include <QString>
#include <QStringList>

// What an operation asks for: product features, installer tasks, the delivery components and tasks
// handed to the backend, and the installation language.
struct RequestedSelection
{
    QMap<QString, bool> features;
    QMap<QString, bool> tasks;
    QStringList deliveryComponents;
    QStringList checkedTasks;
    QString languageId;
    QString languageLocale; // the manifest locale of languageId; empty when the manifest has none

    bool operator==(const RequestedSelection& o) const
    {
        return features == o.features && tasks == o.tasks && deliveryComponents == o.deliveryComponents
            && checkedTasks == o.checkedTasks && languageId == o.languageId
            && languageLocale == o.languageLocale;
    }
};

// The request file "backend_request.inf": six CRLF-ended lines, values inserted as they are.
QString buildBackendRequestText(const QStringList& components, const QStringList& tasks, const QString& languageId,
                                const QString& displayName);

// Writes `text` as UTF-8 through a temporary file in the same folder and a rename; also writes the cancel
// flag. False with "无法写入文件：%1" when the file cannot be opened, or "Cannot save installer request:
// %1 (%2)" on a short write or failed replace; a previous file stays unchanged either way.
[[nodiscard]] bool writeInstallerRequestFile(const QString& path, const QString& text, QString* error);

// SHA-256 of the file's bytes, 64 lower-case hexadecimal digits; empty when it cannot be read.
QString fileSha256Hex(const QString& path);

// The files of one backend run (all in the installer session folder but the log).
struct BackendRunFiles
{
    QString backendLog;
    QString progressEvents;
    QString operationResult;
    QString cancelFlag;
};

// What the backend installer's argument list is built from.
struct BackendSetupRequest
{
    InstallerOperation operation = InstallerOperation::Install;
    RequestedSelection requested;
    RequestedSelection baseline;    // the installed selection; read for modify
    bool settingsRestore = false;   // the installation is being rebuilt from restored settings
    QString installedDirectory;     // the recorded installation's folder; read with settingsRestore
    QString installDirectory;       // the target folder as typed; passed trimmed
    QString requestFile;            // "backend_request.inf", already written
    BackendRunFiles files;
};

// The backend installer's arguments, one token per argument: a value is never quoted, so no character of
// a path can split or extend the list. The request file is hashed as it lies on disk now.
QStringList buildBackendSetupArguments(const BackendSetupRequest& request);

// The uninstaller's options from the uninstall page and the user's folders.
struct BackendUninstallRequest
{
    BackendRunFiles files;
    bool deleteMachineData = false;  // "Clear Application Data for This User and This PC" checked
    bool deleteAllUsersData = false; // "Also Clear Application Data for Other Windows Users" checked
    QString sessionDirectory;
    QString userDataRoot;
    QString userProfile;
    QString userTempRoot;
};

QStringList buildBackendUninstallArguments(const BackendUninstallRequest& request);

// The arguments as one line for logs: path and list values in double quotes after their "=", joined by
// blanks. Never parsed or run.
QString backendArgumentsForLog(const QStringList& arguments);

// The cancel request of one run: the first request writes "cancel" (no line end) to the flag file, later
// ones do nothing. GUI thread.
class BackendCancellation
{
public:
    bool isRequested() const { return m_requested; }
    // False when a request was already made (nothing is written) or, with `error`, when the flag file
    // could not be written. An empty path records the request and writes nothing.
    bool request(const QString& flagPath, QString* error = nullptr);
    void reset() { m_requested = false; }

    static constexpr char kFlagContent[] = "cancel";

private:
    bool m_requested = false;
};
