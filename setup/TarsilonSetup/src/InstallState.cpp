/*
 * Reads, writes and removes the per-product installation state record, a JSON file under a machine
 * data root, and finds the uninstaller and its matching .dat file inside an install directory.
 * loadInstallState checks the file, requiring root ownership when elevated, parses it, and hands
 * it to loadRecord, which validates the shared fields and then calls loadVersion1 or loadVersion2
 * by schemaVersion. Both check features and tasks against the feature model. saveInstallState
 * checks the same rules before touching disk and always writes schema 2 through QSaveFile.
 * resolveUninstaller prefers a registered path and otherwise needs exactly one complete pair in
 * the directory.
 */
#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include "SetupJson.h"
#include "SetupText.h"

#include <os/Elevation.h>
#include <os/KnownFolders.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using tarsilon::os::Elevation;

// Looks up translations under the "QObject" context instead of a context of its own.
QString stateText(const char* source)
{
    return QCoreApplication::translate("QObject", source);
}

// Whitespace-only text counts as blank, so " " is rejected just like "".
bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// Reports a missing or mistyped field by its display name; callers return its result directly.
bool wrongField(QString* error, const QString& name)
{
    return setupFail(error, stateText("Installation state field is missing or has the wrong type: %1.").arg(name));
}

// `key` is what gets looked up and `name` only appears in the message, so nested fields can be
// reported as "backend.engine". An absent key is not a string and fails as a wrong field. The
// value is stored untrimmed; only the blank test trims.
bool readString(const QJsonObject& object, const QString& key, const QString& name, QString* out, QString* error)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return wrongField(error, name);
    *out = value.toString();
    if (isBlank(*out))
        return setupFail(error, stateText("Installation state field cannot be empty: %1.").arg(name));
    return true;
}

// Entries go into `out` as they are read and `out` is not cleared first, so a failure leaves the
// entries read before the bad one. An empty object is accepted.
bool readBooleanMap(const QJsonObject& object, const QString& key, QMap<QString, bool>* out, QString* error)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return wrongField(error, key);
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isBool())
            return setupFail(error, stateText("Installation state field is missing or has the wrong type: %1.%2.")
                                        .arg(key, it.key()));
        out->insert(it.key(), it.value().toBool());
    }
    return true;
}

// The map must hold exactly the known task ids, no more and no fewer: {contextmenu: true} alone
// fails as missing "desktopicon".
bool validateInstallerTasks(const QMap<QString, bool>& tasks, QString* error)
{
    const QStringList known = knownInstallerTaskIds();
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        if (!known.contains(it.key()))
            return setupFail(error, stateText("Installation state contains an unknown Installer Task: %1.").arg(it.key()));
    }
    for (const QString& id : known) {
        if (!tasks.contains(id))
            return setupFail(error, stateText("Installation state is missing Installer Task: %1.").arg(id));
    }
    return true;
}

// Trims, matches case-insensitively and returns the manifest's own spelling, so " EN " becomes
// "en" when the manifest lists "en". Returns empty when nothing matches, which saveInstallState
// treats as an error.
QString normalisedLanguage(const InstallerManifest& manifest, const QString& id)
{
    const QString wanted = id.trimmed();
    for (const InstallerManifestLanguage& language : manifest.languages) {
        if (language.id.compare(wanted, Qt::CaseInsensitive) == 0)
            return language.id;
    }
    return {};
}

// Elevated, only a record root owns and nobody else may write is believed.
bool trustedWhenElevated(const QString& path, QString* error)
{
    // Without elevation any readable file is accepted.
    if (!Elevation::isElevated())
        return true;
    struct stat st{};
    const QByteArray native = QFile::encodeName(path);
    // lstat does not follow links, so a symbolic link is not S_ISREG and is refused. The file must
    // be regular, owned by uid 0, and have neither group nor other write bits.
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return setupFail(error, stateText("Cannot read installation state: %1")
                                .arg(QStringLiteral("%1: not owned by root or writable by other users").arg(path)));
}

// Edition must equal the package's. When the recorded version is older than the package, every
// feature marked included that the record does not name is added as selected, and only then is the
// selection validated. Tasks are read and validated last.
bool loadVersion2(const QJsonObject& root, const InstallerManifest& manifest,
                  const ProductFeatureSelectionModel& model, bool older, InstallState* state, QString* error)
{
    if (!readString(root, QStringLiteral("edition"), QStringLiteral("edition"), &state->edition, error))
        return false;
    if (state->edition != manifest.featureModel.edition)
        return setupFail(error, stateText("Installation state Edition is incompatible with this package: %1.")
                                    .arg(state->edition));
    if (!readBooleanMap(root, QStringLiteral("features"), &state->features, error))
        return false;
    if (older) {
        for (const ProductFeature& feature : model.features()) {
            if (feature.included && !state->features.contains(feature.id))
                state->features.insert(feature.id, true);
        }
    }
    if (!model.validateSavedSelection(state->features, error))
        return false;
    return readBooleanMap(root, QStringLiteral("tasks"), &state->tasks, error)
        && validateInstallerTasks(state->tasks, error);
}

// Schema 1 keeps task switches and legacy component ids together in one "components" map.
bool loadVersion1(const QJsonObject& root, const InstallerManifest& manifest,
                  const ProductFeatureSelectionModel& model, bool older, InstallState* state, QString* error)
{
    QMap<QString, bool> components;
    if (!readBooleanMap(root, QStringLiteral("components"), &components, error))
        return false;
    const QStringList tasks = knownInstallerTaskIds();
    // Each known task takes its value from the components and defaults to off: {desktopicon: true}
    // gives tasks {contextmenu: false, desktopicon: true}.
    for (const QString& id : tasks)
        state->tasks.insert(id, components.value(id, false));
    // A key that is neither a legacy component nor a task fails the whole load, even though tasks
    // have already been filled in.
    const QSet<QString> legacy = model.legacyComponentIds();
    for (auto it = components.begin(); it != components.end(); ++it) {
        if (!legacy.contains(it.key()) && !tasks.contains(it.key()))
            return setupFail(error, stateText("Legacy installation state contains an unknown component: %1.").arg(it.key()));
    }
    // The conversion also lists excluded features (off), which a saved selection must not name.
    state->features = model.selectionFromLegacyComponents(components, older);
    for (const ProductFeature& feature : model.features()) {
        if (!feature.included)
            state->features.remove(feature.id);
    }
    if (!model.validateSavedSelection(state->features, error))
        return false;
    // Schema 1 records carry no edition, so the package's edition is taken.
    state->edition = manifest.featureModel.edition;
    return true;
}

bool loadRecord(const QJsonObject& root, const InstallStateLocation& location, const InstallerManifest& manifest,
                const ProductFeatureSelectionModel& model, InstallState* state, QString* error)
{
    // schemaVersion must be a JSON number that jsonNumberToInt accepts. Otherwise a non-number or
    // a fractional value such as 2.5 is a wrong field. A whole number that jsonNumberToInt rejects
    // is reported by its whole part as an unsupported version.
    const QJsonValue version = root.value(QStringLiteral("schemaVersion"));
    int schema = 0;
    if (!version.isDouble() || !jsonNumberToInt(version, &schema)) {
        qint64 whole = 0;
        if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble())
            || !jsonNumberWholePart(version, &whole))
            return wrongField(error, QStringLiteral("schemaVersion"));
        return setupFail(error, stateText("Unsupported installation state version: %1.").arg(whole));
    }
    // Only schemas 1 and 2 load.
    if (schema != 1 && schema != 2)
        return setupFail(error, stateText("Unsupported installation state version: %1.").arg(schema));
    state->schemaVersion = schema;

    // Five required non-blank strings, read in this order; the first failure stops the load.
    const std::pair<const char*, QString*> strings[] = {{"productKey", &state->productKey},
                                                         {"displayName", &state->displayName},
                                                         {"version", &state->version},
                                                         {"installDir", &state->installDir},
                                                         {"buildConfig", &state->buildConfig}};
    for (const auto& [key, out] : strings) {
        if (!readString(root, QLatin1String(key), QLatin1String(key), out, error))
            return false;
    }
    // The product key must match both the location the file was read from and the package
    // manifest.
    if (state->productKey != location.productKey || state->productKey != manifest.productKey)
        return setupFail(error, stateText("Installation state Product Key is incompatible with this package: %1.")
                                    .arg(state->productKey));
    // installedAt is optional and only its type is checked; its value is not kept.
    if (root.contains(QStringLiteral("installedAt")) && !root.value(QStringLiteral("installedAt")).isString())
        return wrongField(error, QStringLiteral("installedAt"));
    // A non-string language id is ignored, and an id the manifest lacks leaves
    // maintenanceLanguageId empty instead of failing the load.
    const QJsonValue language = root.value(QStringLiteral("maintenanceLanguageId"));
    if (language.isString())
        state->maintenanceLanguageId = normalisedLanguage(manifest, language.toString());

    const QJsonValue backendValue = root.value(QStringLiteral("backend"));
    if (!backendValue.isObject())
        return wrongField(error, QStringLiteral("backend"));
    const QJsonObject backend = backendValue.toObject();
    if (!readString(backend, QStringLiteral("engine"), QStringLiteral("backend.engine"), &state->engine, error)
        || !readString(backend, QStringLiteral("uninstallExe"), QStringLiteral("backend.uninstallExe"),
                       &state->uninstallExe, error)
        || !readString(backend, QStringLiteral("maintenanceExe"), QStringLiteral("backend.maintenanceExe"),
                       &state->maintenanceExe, error))
        return false;

    // Works out whether the recorded install is older than this package. Equal and newer both give
    // false, and an unparsable recorded version fails the load.
    int order = 0;
    if (!compareInstallerVersions(state->version, manifest.version, &order))
        return setupFail(error, stateText("Installation state version has an invalid format: %1.").arg(state->version));
    const bool older = order < 0;
    return schema == 2 ? loadVersion2(root, manifest, model, older, state, error)
                       : loadVersion1(root, manifest, model, older, state, error);
}

// Creates `path` and its missing parents; elevated, the folders made are root's and 0755.
bool makeStateDirectory(const QString& path)
{
    // Recursion stops at any existing directory.
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    // At a filesystem root the parent equals the path itself, which ends the climb.
    if (parent != path && !makeStateDirectory(parent))
        return false;
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is tolerated because the final isDir check still catches a non-directory already at
    // that path. mkdir's mode is reduced by the umask, so when elevated chmod sets exactly 0755.
    if (::mkdir(native.constData(), 0755) != 0 && errno != EEXIST)
        return false;
    if (Elevation::isElevated() && ::chmod(native.constData(), 0755) != 0)
        return false;
    return QFileInfo(path).isDir();
}

// The whole name must be "unins" plus at least three digits with no extension: "unins000" and
// "unins1234" match, while "unins00" and "unins000.dat" do not.
const QRegularExpression& uninstallerName()
{
    static const QRegularExpression pattern(QStringLiteral("^unins[0-9]{3,}$"));
    return pattern;
}

// lstat rejects symbolic links, missing files and empty files. The resolved parent must then be
// the canonical install directory itself.
bool isPlainNonEmptyFile(const QString& path, const QString& canonicalDir)
{
    struct stat st{};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    return QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath() == canonicalDir;
}

QString slashes(const QString& path)
{
    return QDir::fromNativeSeparators(path);
}

} // namespace

// An empty rootDirectory falls back to the machine data root. For example, root "/data" and key
// "P" give "/data/P/Installer".
QString installStateDirectory(const InstallStateLocation& location)
{
    const QString root = location.rootDirectory.isEmpty() ? tarsilon::os::KnownFolders::machineDataRoot()
                                                          : location.rootDirectory;
    return QDir::cleanPath(root + QLatin1Char('/') + location.productKey + QStringLiteral("/Installer"));
}

QString installStateFilePath(const InstallStateLocation& location)
{
    return installStateDirectory(location) + QStringLiteral("/install_state.json");
}

QString pendingInstallStateFilePath(const InstallStateLocation& location)
{
    return installStateDirectory(location) + QStringLiteral("/install_state.pending.json");
}

// Also the order in which validateInstallerTasks reports a missing task and loadVersion1 fills
// tasks.
QStringList knownInstallerTaskIds()
{
    return {QStringLiteral("contextmenu"), QStringLiteral("desktopicon")};
}

// Versions are dot-separated runs of decimal digits compared numerically, and missing trailing
// parts count as 0. So "1.10" > "1.9" gives 1, and "1.2" vs "1.2.0" gives 0. `result` is set only
// when both parse.
bool compareInstallerVersions(const QString& a, const QString& b, int* result)
{
    const auto parse = [](const QString& text, QList<int>* parts) {
        // Empty text and surrounding whitespace are rejected; an empty part, as in "1." or "1..2",
        // fails below.
        if (text.isEmpty() || text != text.trimmed())
            return false;
        for (const QString& part : text.split(QLatin1Char('.'))) {
            if (part.isEmpty())
                return false;
            for (const QChar c : part) {
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return false;
            }
            bool ok = false;
            // Digit-only parts can still overflow int, for example "99999999999", which toInt
            // reports through `ok`.
            parts->append(part.toInt(&ok));
            if (!ok)
                return false;
        }
        return true;
    };
    QList<int> left;
    QList<int> right;
    if (!parse(a, &left) || !parse(b, &right))
        return false;
    *result = 0;
    for (int i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = left.value(i, 0);
        const int r = right.value(i, 0);
        if (l != r) {
            *result = l < r ? -1 : 1;
            break;
        }
    }
    return true;
}

// The state is reset first. A missing file therefore succeeds with loaded false, meaning no
// installation is recorded. `pending` selects the pending copy instead of the main record.
bool loadInstallState(const InstallStateLocation& location, const InstallerManifest& manifest,
                      const ProductFeatureSelectionModel& model, InstallState* state, QString* error, bool pending)
{
    *state = InstallState();
    if (error)
        error->clear();
    const QString path = pending ? pendingInstallStateFilePath(location) : installStateFilePath(location);
    QFile file(path);
    // A dangling symbolic link reports not-existing but is still a link, so it goes on to the
    // trust check and open instead of counting as absent.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (!trustedWhenElevated(path, error))
        return false;
    if (!file.open(QIODevice::ReadOnly))
        return setupFail(error, stateText("Cannot read installation state: %1").arg(file.errorString()));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return setupFail(error, stateText("Installation state JSON is invalid: %1.").arg(parseError.errorString()));
    if (!document.isObject())
        return setupFail(error, stateText("Installation state JSON root must be an object."));
    if (!loadRecord(document.object(), location, manifest, model, state, error))
        return false;
    // loaded is set only after full validation; a failed load can leave other fields partly
    // filled.
    state->loaded = true;
    return true;
}

// Every rule is checked before anything is written to disk. The record is always written as schema
// 2 with the manifest's product key, name, version and edition, so this writes the package being
// installed and not an old record.
bool saveInstallState(const InstallStateLocation& location, const InstallerManifest& manifest,
                      const ProductFeatureSelectionModel& model, const QString& installDir,
                      const QString& buildConfig, const QString& maintenanceLanguageId,
                      const QMap<QString, bool>& features, const QMap<QString, bool>& tasks,
                      const QString& uninstallerPath, QString* error)
{
    if (error)
        error->clear();
    // Checked against the location because its product key decides where the file is written.
    if (manifest.productKey != location.productKey)
        return setupFail(error, stateText("Installation state Product Key is incompatible with this package: %1.")
                                    .arg(location.productKey));
    if (!model.validateSavedSelection(features, error) || !validateInstallerTasks(tasks, error))
        return false;
    if (isBlank(installDir) || isBlank(buildConfig))
        return setupFail(error, stateText("Installation state install directory and build configuration cannot be empty."));
    const QString language = normalisedLanguage(manifest, maintenanceLanguageId);
    if (language.isEmpty())
        return setupFail(error, stateText("Installation state maintenance language is unavailable: %1.")
                                    .arg(maintenanceLanguageId));
    // A purely lexical check: the name must be unins### directly inside installDir, and the file
    // need not exist yet.
    if (!isUninstallerPathInDirectory(installDir, uninstallerPath))
        return setupFail(error, stateText("The uninstaller path is outside the installation directory or has an invalid name: %1")
                                    .arg(QDir::toNativeSeparators(uninstallerPath)));
    const QString directory = installStateDirectory(location);
    if (!makeStateDirectory(directory))
        return setupFail(error, stateText("无法创建安装状态目录：%1").arg(directory));

    QJsonObject featureObject;
    for (auto it = features.begin(); it != features.end(); ++it)
        featureObject.insert(it.key(), it.value());
    QJsonObject taskObject;
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        taskObject.insert(it.key(), it.value());
    // maintenanceExe is built with forward slashes from installDir and the manifest name, while
    // installDir itself is stored exactly as given.
    const QJsonObject backend{{QStringLiteral("engine"), manifest.engine},
                              {QStringLiteral("uninstallExe"), slashes(uninstallerPath)},
                              {QStringLiteral("maintenanceExe"), slashes(installDir) + QLatin1Char('/') + manifest.maintenanceExeName}};
    const QJsonObject root{
        {QStringLiteral("schemaVersion"), 2},
        {QStringLiteral("productKey"), manifest.productKey},
        {QStringLiteral("displayName"), manifest.displayName},
        {QStringLiteral("version"), manifest.version},
        {QStringLiteral("installDir"), installDir},
        {QStringLiteral("buildConfig"), buildConfig},
        {QStringLiteral("maintenanceLanguageId"), language},
        {QStringLiteral("edition"), manifest.featureModel.edition},
        {QStringLiteral("installedAt"), QDateTime::currentDateTime().toString(Qt::ISODate)},
        {QStringLiteral("features"), featureObject},
        {QStringLiteral("tasks"), taskObject},
        {QStringLiteral("backend"), backend}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // QSaveFile writes to a temporary file and replaces the record only on commit, so the previous
    // record survives any earlier failure.
    QSaveFile file(installStateFilePath(location));
    if (!file.open(QIODevice::WriteOnly))
        return setupFail(error, stateText("无法写入安装状态：%1").arg(file.errorString()));
    // Owner read/write and read for everyone else, i.e. 0644, which satisfies
    // trustedWhenElevated's no group/other write rule.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        // Cancelling makes sure a short write is never committed over the old record.
        file.cancelWriting();
        return setupFail(error, stateText("无法写入安装状态：%1").arg(reason));
    }
    if (!file.commit())
        return setupFail(error, stateText("保存安装状态失败：%1").arg(file.errorString()));
    return true;
}

// Tries all three files even after one fails, and skips files that are absent. A dangling link is
// removed itself. `error` gets every failure on its own line and is empty on success. The
// directory is left in place.
bool removeInstallState(const InstallStateLocation& location, QString* error)
{
    QStringList messages;
    for (const QString& path : {installStateFilePath(location), pendingInstallStateFilePath(location),
                                installStateDirectory(location) + QStringLiteral("/last_operation.json")}) {
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
            messages << stateText("无法删除安装状态：%1").arg(path);
    }
    if (error)
        *error = messages.join(QLatin1Char('\n'));
    return messages.isEmpty();
}

// No filesystem access. Both paths must be absolute after separator conversion, and the file's
// parent must equal the directory after cleanPath. So "/opt/app/./unins000" is inside "/opt/app/",
// but "/opt/app/sub/unins000" is not.
bool isUninstallerPathInDirectory(const QString& installDir, const QString& path)
{
    const QString dir = slashes(installDir);
    const QString file = slashes(path);
    if (!QDir::isAbsolutePath(dir) || !QDir::isAbsolutePath(file))
        return false;
    const QFileInfo info(file);
    return uninstallerName().match(info.fileName()).hasMatch()
        && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(dir);
}

// Adds filesystem checks to the lexical one. The directory must exist and be its own canonical
// path. Both unins### and unins###.dat must be non-empty regular files, not links, whose real
// parent is that directory.
bool isCompleteUninstallerPair(const QString& installDir, const QString& path)
{
    if (!isUninstallerPathInDirectory(installDir, path))
        return false;
    const QString dir = QDir::cleanPath(slashes(installDir));
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();
    if (canonicalDir.isEmpty() || canonicalDir != dir)
        return false; // a missing directory, or one reached through a symbolic link
    const QString executable = QDir::cleanPath(slashes(path));
    return isPlainNonEmptyFile(executable, canonicalDir)
        && isPlainNonEmptyFile(executable + QStringLiteral(".dat"), canonicalDir);
}

// A non-empty registered path decides alone: if it is not a complete pair the result is empty with
// an error, and no scan is tried. Any returned path is cleaned and uses forward slashes.
QString resolveUninstaller(const QString& installDir, const QString& registeredPath, QString* error)
{
    if (error)
        error->clear();
    const QString registered = givenPath(registeredPath);
    if (!registered.isEmpty()) {
        if (isCompleteUninstallerPair(installDir, registered))
            return QDir::cleanPath(slashes(registered));
        setupFail(error, stateText("The registered uninstaller is invalid or missing its matching DAT file: %1")
                             .arg(QDir::toNativeSeparators(registered)));
        return {};
    }
    const QDir dir(slashes(installDir));
    QStringList pairs;
    // The glob also picks up the .dat files, but their names fail the unins### pattern, so only
    // executables become candidates.
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("unins*")},
                                                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                                                    QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString candidate = QDir::cleanPath(slashes(installDir)) + QLatin1Char('/') + entry.fileName();
        if (isCompleteUninstallerPair(installDir, candidate))
            pairs << candidate;
    }
    // Zero or several complete pairs both give an empty result, each with its own message.
    if (pairs.size() == 1)
        return pairs.first();
    if (pairs.isEmpty())
        setupFail(error, stateText("No complete uninstaller (EXE and DAT) was found in %1.")
                             .arg(QDir::toNativeSeparators(installDir)));
    else
        setupFail(error, stateText("Multiple uninstallers were found in %1. Run repair or reinstall to restore the uninstall information.")
                             .arg(QDir::toNativeSeparators(installDir)));
    return {};
}
