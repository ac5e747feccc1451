#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class QProcess;

namespace tarsilon::test {

// Steps and child programs of a test that needs an account without root's rights. As root (CI) they run as
// uid and gid 65534 without supplementary groups; otherwise as this user. That account can enter neither
// the run's own folder (tempRoot(), private) nor, in a checkout below a private folder, the build tree: it
// gets a folder of its own with copies of the programs it runs and of the build's libraries they load, and
// what a test hands it goes there, and only there. The folder lies below TARSILON_TEST_PASSABLE_DIR, which
// the test wrappers (private-tmpdir.sh) make passable and never listable, also where TMPDIR is a private
// folder; without them below the temporary folder.
class OtherAccount
{
public:
    static constexpr unsigned kUid = 65534;

    // Makes the folder: path() of mode 0711, with tmp/ and runtime/ (0700) that belong to the account.
    // Removed with everything in it when this object goes. Not valid when the account cannot reach it.
    OtherAccount();
    OtherAccount(const OtherAccount&) = delete;
    OtherAccount& operator=(const OtherAccount&) = delete;

    // True when the test runs as root, so that children drop to kUid.
    static bool elevated();
    // The folder every account may pass that a test makes its folders for the account in:
    // TARSILON_TEST_PASSABLE_DIR under the test wrappers, else the temporary folder.
    static QString passableFolder();
    // Why a child program cannot be started as the account (setpriv missing as root); empty when it can.
    static QString unavailableReason();

    // False when the folder could not be made; error() says why.
    bool isValid() const;
    QString error() const { return m_error; }
    QString path() const;

    // A copy of `program` in bin/ (readable and executable by everyone) whose build-tree libraries are
    // provided as provideLibrariesOf() does; empty on failure, with error() set.
    QString copyProgram(const QString& program);
    // Copies the libraries of the build tree that `program` loads (as the dynamic loader resolves them
    // for this process) into lib/, which environment() puts first on the loader's path; false on failure,
    // with error() set.
    bool provideLibrariesOf(const QString& program);

    // `base` with TMPDIR and XDG_RUNTIME_DIR in the account's own folders and lib/ on LD_LIBRARY_PATH.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // Starts `program` as the account (through setpriv when elevated) with the process's environment as
    // set, environment() when none was set; in path() unless a working directory was set.
    void start(QProcess& process, const QString& program, const QStringList& arguments) const;
    // Hands `path` and everything below it to the account (chown -R when elevated); false on failure.
    bool giveToAccount(const QString& path) const;

    // Runs `step` in a forked child that dropped to the account when elevated, here otherwise; the bytes
    // it returned in *output. False when the child could not drop its rights or ended abnormally. The
    // step gets no exec: it uses what this process has loaded.
    static bool runStep(const std::function<QByteArray()>& step, QByteArray* output);

private:
    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace tarsilon::test
