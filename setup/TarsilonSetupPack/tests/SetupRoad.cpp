/*
 * Helpers shared by the setup package's end-to-end tests. Paths to built packages and manifests
 * come from build-time macros, and install locations come from the effective uid and test
 * environment variables. The wizard is driven through environment variables naming a click script,
 * a grab folder and a fixed dialog answer, built on the process environment that
 * prepareEnvironment must clear first. Processes are found and ended through /proc, windows are
 * measured with xwininfo and xdotool, and installed files are checked against the staging
 * manifest's SHA-256 values.
 */
#include "SetupRoad.h"

#include <TestFiles.h>
#include <TestSupport.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace setuproad {

using tarsilon::test::waitUntil;

QString packagePath(const QString& version)
{
    // TARSILON_PACKAGE_DIR is a string macro joined to the literal at compile time.
    return QStringLiteral(TARSILON_PACKAGE_DIR "/Tarsilon-%1.run").arg(version);
}

QString installFileManifestPath(const QString& version)
{
    return QStringLiteral(TARSILON_PACKAGE_DIR "/staging-%1/install_file_manifest.json").arg(version);
}

QString defaultPrefix()
{
    // Unset, TARSILON_SYSTEM_ROOT gives an empty string, so the prefix is "/opt/Tarsilon" itself.
    if (::geteuid() == 0)
        return QString::fromLocal8Bit(qgetenv("TARSILON_SYSTEM_ROOT")) + QStringLiteral("/opt/Tarsilon");
    return QDir::homePath() + QStringLiteral("/.local/opt/Tarsilon");
}

QString installStatePath()
{
    // An unset TARSILON_MACHINE_ROOT likewise leaves the path starting at "/Tarsilon".
    return QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT")) + QStringLiteral("/Tarsilon/Installer/install_state.json");
}

QJsonObject readJson(const QString& path)
{
    // An unreadable file, bad JSON or a non-object document all give an empty object, and callers
    // see that as missing keys.
    return QJsonDocument::fromJson(tarsilon::test::readFile(path)).object();
}

QString tempFolder()
{
    return QDir::tempPath();
}

// Clears the variables in this process, so later QProcessEnvironment::systemEnvironment() copies,
// as in drivenEnvironment, no longer carry them.
void prepareEnvironment()
{
    // The viewer started at the end of a run is the account's own: no invoking user to switch to.
    for (const char* name : {"SUDO_UID", "SUDO_GID", "SUDO_USER", "PKEXEC_UID", "TARSILON_TEST_CLICK_SCRIPT",
                             "TARSILON_TEST_CLICK_GRABS", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

QProcessEnvironment drivenEnvironment(const QString& clickScript, const QString& grabs)
{
    // Copies this process's environment, so prepareEnvironment must already have run for it to
    // lack the cleared variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARSILON_TEST_CLICK_SCRIPT"), clickScript);
    // An empty `grabs` leaves the variable unset rather than set to an empty value.
    if (!grabs.isEmpty())
        environment.insert(QStringLiteral("TARSILON_TEST_CLICK_GRABS"), grabs);
    environment.insert(QStringLiteral("TARSILON_TEST_DIALOG_ANSWER"), QStringLiteral("Yes"));
    return environment;
}

int runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    // A program that cannot start within 30 seconds counts as a failure, -1.
    if (!process.waitForStarted(30000))
        return -1;
    // On timeout the process is killed and reaped before returning -1, so no run outlives the
    // call.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // A crash gives -1 whatever its exit code reads.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList wizardInstallClicks(const QString& program, bool launch)
{
    // For program "TarsilonSetup" with launch false: "TarsilonSetup:InstallerNextButton" twice,
    // then "TarsilonSetup:CompletionLaunchCheckBox", then "TarsilonSetup:InstallerNextButton".
    QStringList clicks{QStringLiteral("InstallerNextButton"), QStringLiteral("InstallerNextButton")};
    if (!launch)
        clicks << QStringLiteral("CompletionLaunchCheckBox");
    clicks << QStringLiteral("InstallerNextButton");
    for (QString& click : clicks)
        click.prepend(program + QLatin1Char(':'));
    return clicks;
}

QStringList keepGrabs(const QString& grabs, const QString& stem)
{
    QStringList kept;
    for (const QString& name : QDir(grabs).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const QString target = tarsilon::test::artifactPath(QStringLiteral("e2e-setup-%1-%2").arg(stem, name));
        // QFile::copy does not overwrite, so a grab kept by an earlier run is removed first. A
        // grab whose copy fails is left out of the result.
        QFile::remove(target);
        if (QFile::copy(QDir(grabs).filePath(name), target))
            kept << name;
    }
    return kept;
}

QList<qint64> processesOf(const QString& executable)
{
    // /proc's exe links hold resolved paths, so both the canonical and the given path are matched.
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        // An exe link that cannot be read (such as another user's process) yields an empty target,
        // and that pid is skipped.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty() && (exe == wanted || exe == executable))
            pids << pid;
    }
    return pids;
}

long processUid(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

namespace {
bool gone(qint64 pid)
{
    // A zombie child of another process counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No stat file means no process with that pid.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself hold ')', so the last one is used. The state
    // letter sits two characters later: in "42 (sh) Z 1", ')' is at 6 and mid(8, 1) is "Z".
    const int close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}
} // namespace

bool endProcess(qint64 pid, int graceMs)
{
    // A process already gone is sent no signal.
    if (gone(pid))
        return true;
    ::kill(pid_t(pid), SIGTERM);
    if (waitUntil([&] { return gone(pid); }, graceMs))
        return true;
    ::kill(pid_t(pid), SIGKILL);
    // After SIGKILL it waits up to 10 seconds; false means the pid is still there and not a
    // zombie.
    return waitUntil([&] { return gone(pid); }, 10000);
}

void endProcessesOf(const QString& executable)
{
    for (qint64 pid : processesOf(executable))
        endProcess(pid);
}

QStringList leftoverRunners()
{
    // Matches by name alone, in the temporary folder only.
    return QDir(tempFolder()).entryList({QStringLiteral("TarsilonRunner_*"), QStringLiteral("Tarsilon-cleanup-*"),
                                         QStringLiteral("TarsilonSetup_*")},
                                        QDir::AllEntries | QDir::NoDotAndDotDot);
}

QRect windowOnScreen(const QString& title)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!info.waitForFinished(10000))
        return {};
    // 0x1a00007 "Tarsilon": ("Tarsilon" "Tarsilon")  1280x800+320+140  +320+140
    const QRegularExpression line(QStringLiteral("\"([^\"]*)\":.*\\s(\\d+)x(\\d+)[+-]\\d+[+-]\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QString& text : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        // Lines of other titles, and windows 600 pixels wide or narrower, are skipped.
        if (!m.hasMatch() || m.captured(1) != title || m.captured(2).toInt() <= 600)
            continue;
        // The position comes from the last "+x+y" pair of the line and the size from "WxH", in
        // QRect's (x, y, width, height) order.
        return QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    return {};
}

QList<QSize> visibleWindowSizes(qint64 pid)
{
    const auto output = [](const QStringList& arguments) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), arguments);
        return xdotool.waitForFinished(10000) ? QString::fromUtf8(xdotool.readAllStandardOutput()) : QString();
    };
    static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
    QList<QSize> sizes;
    const QString ids = output({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid), QString()});
    // xdotool prints one window id per line, and empty lines are dropped.
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = geometry.match(output({QStringLiteral("getwindowgeometry"), id}));
        // A window whose geometry query fails or prints no Geometry line is left out.
        if (m.hasMatch())
            sizes << QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return sizes;
}

QStringList installedFileProblems(const QString& prefix, const QString& version, const QStringList& droppedComponents)
{
    QStringList problems;
    // Each entry of "files" carries "path", "components" and "sha256".
    const QJsonArray files = readJson(installFileManifestPath(version)).value(QStringLiteral("files")).toArray();
    if (files.isEmpty())
        return {QStringLiteral("no install file list for ") + version};
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        // An entry counts as dropped only when the list is non-empty and holds every one of its
        // components. With {"docs"}, ["docs", "core"] is not dropped, while an entry with no
        // components is.
        bool dropped = !droppedComponents.isEmpty();
        for (const QJsonValue& component : entry.value(QStringLiteral("components")).toArray())
            dropped = dropped && droppedComponents.contains(component.toString());
        const QString file = QDir(prefix).filePath(path);
        if (dropped) {
            // A dropped file only has to be absent; its content is not checked.
            if (QFileInfo::exists(file))
                problems << path + QStringLiteral(" still there");
            continue;
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            problems << path + QStringLiteral(" missing");
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        // toHex gives lower case, so the manifest's value has to be lower-case hex to match.
        if (QString::fromLatin1(hash.result().toHex()) != entry.value(QStringLiteral("sha256")).toString())
            problems << path + QStringLiteral(" differs");
    }
    return problems;
}

QString desktopFileComplaints(const QString& file)
{
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {file});
    // A validator that runs past 30 seconds is reported as a complaint.
    if (!validate.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(validate.readAll()).trimmed();
    if (validate.exitStatus() != QProcess::NormalExit || validate.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("desktop-file-validate failed") : output;
    // Even a zero exit counts as a complaint when the output holds "error:"; output without it
    // (warnings) gives an empty result.
    return output.contains(QLatin1String("error:")) ? output : QString();
}

} // namespace setuproad
