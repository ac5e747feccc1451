#pragma once

#include <TarsilonSetup/ShellScriptRunner.h>

#include <QByteArray>
#include <QFileDevice>
#include <QStringList>
#include <QString>

#include <optional>
#include <sys/types.h>

// One run of a setup script resource: copied byte for byte into a fresh private folder, started with
// shellScriptProgram() and the "Name=value" arguments, waited for within the given bounds and killed
// after them. Any thread; blocks the caller for the whole run.
struct SetupScriptJob
{
    QString resource;        // ":/installer/<name>.sh"
    QString scriptName;      // the copy's file name
    QString folderParent;    // where the private folder is made (ignored when running as another user)
    QString folderTemplate;  // "<name>-XXXXXX"
    ShellScriptParameters parameters; // "{folder}" in a value is the private folder's path
    int startTimeoutMs = 5000;        // 0: one wait of finishTimeoutMs covers the start
    int finishTimeoutMs = 60000;
    int killWaitMs = 5000;
    // Run as this account (uid, gid, home): the private folder then lies in a folder of this process's in
    // the temporary folder and belongs to the account, and HOME and the XDG data and config folders are
    // that account's.
    struct Account
    {
        uid_t uid = 0;
        gid_t gid = 0;
        QString name;
        QString home;
        QByteArray nativeHome; // the home's bytes; a home that the text form does not keep is refused
    };
    std::optional<Account> runAs;
    // A file of the private folder read back before it is removed ("failures.txt"): through the folder's
    // descriptor, only a regular file of the folder's owner that is no link, of at most 1 MiB.
    QString keepFile;
    QStringList programs; // resources written beside the script as programs it runs (mode 0700)
};

struct SetupScriptOutcome
{
    enum class Stage { PrepareFailed, WriteFailed, StartOrWaitFailed, Finished };
    Stage stage = Stage::PrepareFailed;
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    bool keptFileRead = false;
    QByteArray keptFile;
    QString folder; // the private folder's path while it existed
};

SetupScriptOutcome runSetupScript(const SetupScriptJob& job);

// Writes the resource byte for byte to the new file `target` (never an existing one) with `permissions`;
// false when it cannot be read or written whole.
bool writeSetupResource(const QString& resource, const QString& target, QFileDevice::Permissions permissions);

// The account the per-user scripts act for: the invoking user when this process is root and one is
// known, else none (they run as this process).
std::optional<SetupScriptJob::Account> perUserScriptAccount();
