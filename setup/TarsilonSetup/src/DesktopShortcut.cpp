/*
 * Plans, writes and checks a freedesktop launcher (.desktop file) that starts the installed
 * program. planFor derives every path from the install folder. createOrReplace builds a
 * DesktopEntry from the plan and writes it to a temporary file beside the launcher. It reads that
 * file back through verifyAt, and only then moves it over the launcher and verifies the final
 * file. verify runs the same read-back on an existing launcher. Each failure is a Result whose
 * stage names the step that failed and whose detail adds the errno number and text.
 */
#include <TarsilonSetup/DesktopShortcut.h>

#include <os/DesktopEntry.h>
#include <os/KnownFolders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

using tarsilon::os::DesktopEntry;

namespace {

using Result = DesktopShortcut::Result;

// Builds a failed Result whose detail repeats the stage, then the errno number and its strerror
// text, as in "shortcut_replace errno=<n> <message>".
Result failure(const char* stage, int error)
{
    Result result;
    result.stage = QString::fromLatin1(stage);
    result.detail = QStringLiteral("%1 errno=%2 %3")
                        .arg(result.stage)
                        .arg(error)
                        .arg(QString::fromLocal8Bit(std::strerror(error)).trimmed());
    return result;
}

bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// A target no desktop entry can name (a "%" in its path) makes a launcher the desktop never starts.
bool isValid(const DesktopShortcut::Plan& s)
{
    // Every path must be absolute, and the launcher name must end in ".desktop" (case-sensitive).
    // An empty shortcutPath, which planFor leaves for an empty desktop folder, fails here.
    return QDir::isAbsolutePath(s.shortcutPath) && QDir::isAbsolutePath(s.targetPath) && DesktopEntry::canNameProgram(s.targetPath)
        && QDir::isAbsolutePath(s.workingDirectory) && QDir::isAbsolutePath(s.iconPath)
        && s.shortcutPath.endsWith(QLatin1String(".desktop"));
}

// Parses `file` as a desktop entry and checks it against the plan. The first Exec word must be the
// target, with no arguments after it; Path and Icon must match; target and icon must both exist as
// regular files. Mismatch results carry the values actually found instead of an errno.
Result verifyAt(const DesktopShortcut::Plan& s, const QString& file)
{
    if (!isValid(s))
        return failure("invalid_specification", EINVAL);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return failure("shortcut_load", errno ? errno : ENOENT);
    DesktopEntry entry;
    QString reason;
    if (!DesktopEntry::parse(QString::fromUtf8(in.readAll()), &entry, &reason) || entry.exec.isEmpty())
        return failure("shortcut_target_read", EINVAL);

    Result result;
    // actualTarget is set before the checks so that a mismatch result reports what the launcher
    // really starts.
    result.actualTarget = entry.exec.first();
    if (!DesktopShortcut::samePath(result.actualTarget, s.targetPath) || !isRegularFile(s.targetPath)) {
        result.stage = QStringLiteral("shortcut_target_mismatch_or_missing");
        result.detail = QStringLiteral("Expected target=%1; actual target=%2").arg(s.targetPath, result.actualTarget);
        return result;
    }
    const QStringList arguments = entry.exec.mid(1);
    if (!DesktopShortcut::samePath(entry.path, s.workingDirectory) || !arguments.isEmpty()
        || !DesktopShortcut::samePath(entry.icon, s.iconPath) || !isRegularFile(s.iconPath)) {
        result.stage = QStringLiteral("shortcut_properties_mismatch");
        result.detail = QStringLiteral("Actual workingDirectory=%1; arguments=%2; icon=%3")
                            .arg(entry.path, DesktopEntry::quoteExec(arguments), entry.icon);
        return result;
    }
    result.succeeded = true;
    return result;
}

} // namespace

DesktopShortcut::Plan DesktopShortcut::planFor(const QString& desktopDir, const QString& displayName,
                                               const QString& installDir, const QString& exeName)
{
    // A relative installDir gives a relative targetPath and iconPath, which isValid rejects, while
    // workingDirectory is made absolute against the current folder.
    const QDir dir(QDir::cleanPath(installDir));
    Plan plan;
    if (!desktopDir.isEmpty())
        plan.shortcutPath = QDir(desktopDir).filePath(displayName + QStringLiteral(".desktop"));
    plan.targetPath = dir.filePath(exeName);
    plan.workingDirectory = QDir::cleanPath(dir.absolutePath());
    plan.iconPath = dir.filePath(QStringLiteral("Resources/Icon/tarsilon_app.png"));
    plan.appUserModelId = QStringLiteral("Dalven.Tarsilon");
    return plan;
}

// Compares after turning native separators into "/" and cleaning, so "/opt/app/./bin/" equals
// "/opt/app/bin". The comparison is case-sensitive, and an empty side never matches, not even
// another empty one.
bool DesktopShortcut::samePath(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty()
        && QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

DesktopShortcut::Result DesktopShortcut::verify(const Plan& shortcutPlan)
{
    return verifyAt(shortcutPlan, shortcutPlan.shortcutPath);
}

DesktopShortcut::Result DesktopShortcut::createOrReplace(const Plan& shortcutPlan)
{
    if (!isValid(shortcutPlan) || shortcutPlan.appUserModelId.isEmpty())
        return failure("invalid_specification", EINVAL);

    DesktopEntry entry;
    // The launcher's Name is its file name without the last suffix: "My App.desktop" gives "My
    // App".
    entry.name = QFileInfo(shortcutPlan.shortcutPath).completeBaseName();
    entry.exec = QStringList{shortcutPlan.targetPath};
    entry.path = shortcutPlan.workingDirectory;
    entry.icon = shortcutPlan.iconPath;
    entry.applicationId = shortcutPlan.appUserModelId;

    const QString folder = QFileInfo(shortcutPlan.shortcutPath).absolutePath();
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder))
        return failure("desktop_directory_create", errno ? errno : EACCES);

    // Launchers must be executable for desktops to trust them.
    const unsigned mode = 0755;
    QString temporary;
    DesktopEntry::WriteFailure written;
    if (!DesktopEntry::writeTemporary(folder, entry.toText().toUtf8(), QStringLiteral("tarsilon-shortcut"), mode,
                                      &temporary, &written))
        return failure(written.step == QLatin1String("write") ? "shortcut_save" : "shortcut_temporary_file",
                       written.error);
    // The temporary copy is read back before it replaces anything. A launcher that would not parse
    // back to the plan therefore never overwrites the existing one; it is deleted and the check's
    // Result is returned.
    const Result checked = verifyAt(shortcutPlan, temporary);
    if (!checked.succeeded) {
        QFile::remove(temporary);
        return checked;
    }
    if (!DesktopEntry::replace(temporary, shortcutPlan.shortcutPath, &written))
        return failure("shortcut_replace", written.error);
    // Re-reads the launcher at its final path, so success means the replaced file itself matches
    // the plan.
    return verify(shortcutPlan);
}

QString DesktopShortcut::publicDesktopDirectory(QString* error)
{
    // An empty or relative desktop folder yields an empty string, with a public_desktop_path
    // detail in *error when one is given; planFor then leaves the launcher path empty.
    const QString desktop = QDir::fromNativeSeparators(tarsilon::os::KnownFolders::desktop());
    if (desktop.isEmpty() || !QDir::isAbsolutePath(desktop)) {
        if (error)
            *error = failure("public_desktop_path", ENOENT).detail;
        return {};
    }
    return QDir::cleanPath(desktop);
}
