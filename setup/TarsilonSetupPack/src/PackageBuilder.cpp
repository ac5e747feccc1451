/*
 * Turns a build tree into the setup package. buildSetupPackage validates the inputs and empties
 * the staging folder. It copies the setup program, its backend and the install tree there, pulling
 * in the build tree's own shared libraries that each ELF file needs. It then rewrites run paths,
 * strips and hashes every staged file in parallel, and writes install_file_manifest.json. Finally
 * it archives the staging folder in path order and passes the archive to writePackageFile, which
 * joins it with the stub and trailer; the written package is verified last.
 */
#include "TarsilonSetupPack/PackageBuilder.h"
#include "TarsilonSetupPack/PackageTrailer.h"

#include "ErrorOut.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QtConcurrent>

#include <numeric>

namespace tarsilon::setuppack {

namespace {

// The payload folder name; the manifest template's backend.payloadRoot must equal it.
const QString kPayload = QStringLiteral("payload");
// Loaded by path at run time rather than linked: taken with what they need.
const QStringList kDataPlugins{QStringLiteral("libRadianceLoader.so")};
// Copied whole from the build tree when present; the .so files under Modules then become roots for
// the library search.
const QStringList kPayloadFolders{QStringLiteral("ZornaConfig"), QStringLiteral("Modules"), QStringLiteral("SystemIntegration"),
                                  QStringLiteral("Resources"), QStringLiteral("ThirdPartyReadme")};
constexpr int kIconSize = 256;

// The target is removed first because QFile::copy does not overwrite an existing file; parent
// folders are created as needed.
bool copyFile(const QString& source, const QString& target, QString* error)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return fail(error, QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    return true;
}

// QSaveFile writes a temporary file and renames it on commit, so a failed write leaves no partial
// file at `path`.
bool writeBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("Cannot write ") + path);
    return true;
}

bool isElf(const QString& path)
{
    QFile file(path);
    // Only the four-byte ELF magic is checked here; neededLibraries and setRunPath check the rest
    // of the header.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF", 4);
}

bool copyTree(const QString& source, const QString& target, QString* error)
{
    // Copies files only, hidden ones included. Folders come into being as copyFile creates the
    // parents, so an empty folder is not reproduced.
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!copyFile(path, target + QLatin1Char('/') + QDir(source).relativeFilePath(path), error))
            return false;
    }
    return true;
}

// Copies the libraries of ours (files directly in `binDirectory`) that the ELF files in `folder` need,
// transitively, into `folder`.
bool addNeededLibraries(const QString& binDirectory, const QString& folder, const QStringList& roots, QString* error)
{
    // A work list: each copied library is scanned in turn, so libA needing libB needing libC
    // copies all three. `seen` holds names, so a library is copied and scanned once even when
    // several files need it. Names not found as files in binDirectory, such as system libraries,
    // are skipped, and a root that is no readable ELF file is passed over without error.
    QStringList pending = roots;
    QSet<QString> seen;
    while (!pending.isEmpty()) {
        const QString path = pending.takeFirst();
        QStringList needed;
        if (!neededLibraries(path, &needed))
            continue;
        for (const QString& name : needed) {
            const QString ours = binDirectory + QLatin1Char('/') + name;
            if (seen.contains(name) || !QFileInfo(ours).isFile())
                continue;
            seen.insert(name);
            const QString target = folder + QLatin1Char('/') + name;
            // A target that already exists is kept but still queued, so its own needs are
            // followed.
            if (!QFileInfo::exists(target) && !copyFile(ours, target, error))
                return false;
            pending << target;
        }
    }
    return true;
}

QByteArray stampedProductXml(const QByteArray& xml, const QString& version)
{
    // Version "2.5.11" puts 2, 5 and 11 into MajorVersion, MinorVersion and BuildVersion. A
    // missing part becomes 0, and an element absent from the XML stays absent.
    const QStringList parts = version.split(QLatin1Char('.'));
    QString text = QString::fromUtf8(xml);
    const char* tags[] = {"MajorVersion", "MinorVersion", "BuildVersion"};
    for (int i = 0; i < 3; ++i) {
        const QString tag = QLatin1String(tags[i]);
        const QRegularExpression element(QStringLiteral("<%1>[^<]*</%1>").arg(tag));
        text.replace(element, QStringLiteral("<%1>%2</%1>").arg(tag, parts.value(i, QStringLiteral("0"))));
    }
    return text.toUtf8();
}

bool renderIcon(const QString& svg, const QString& target, QString* error)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return fail(error, QStringLiteral("Cannot read the icon ") + svg);
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!image.save(target, "PNG"))
        return fail(error, QStringLiteral("Cannot write ") + target);
    return true;
}

struct FileRecord
{
    QString path; // relative to the payload
    qint64 size = 0;
    QString sha256;
};

// Order matters: the folder prefixes are tested first, so "Modules/libFoo.so" is a module, not
// runtime. Only a top-level name that starts with "lib" and contains ".so", such as
// "libCore.so.1", counts as runtime.
QString categoryOf(const QString& path)
{
    if (path.startsWith(QLatin1String("Modules/")))
        return QStringLiteral("module");
    if (path.startsWith(QLatin1String("SystemIntegration/")) || path == QLatin1String("TarsilonExplorerVerb"))
        return QStringLiteral("systemIntegration");
    if (path.startsWith(QLatin1String("Resources/")))
        return QStringLiteral("resource");
    if (path.startsWith(QLatin1String("ThirdPartyReadme/")))
        return QStringLiteral("thirdPartyNotice");
    if (!path.contains(QLatin1Char('/')) && path.startsWith(QLatin1String("lib")) && path.contains(QLatin1String(".so")))
        return QStringLiteral("runtime");
    return QStringLiteral("file");
}

// The delivery component of a file: the component listing its module, "contextmenu" for the file
// manager's command, else the required component.
QString componentOf(const QString& path, const QJsonArray& deliveryComponents)
{
    if (categoryOf(path) == QLatin1String("systemIntegration"))
        return QStringLiteral("contextmenu");
    QString required;
    // For "Modules/Geo/libGeoTools.so" the module is "GeoTools": completeBaseName drops ".so" and
    // mid(3) drops "lib".
    const QString module = categoryOf(path) == QLatin1String("module")
        ? QFileInfo(path).completeBaseName().mid(3) // "lib<Name>.so"
        : QString();
    // The first component whose modules list names the module wins. Otherwise the first component
    // marked required is returned, or an empty string when there is none.
    for (const QJsonValue& value : deliveryComponents) {
        const QJsonObject component = value.toObject();
        if (component.value(QStringLiteral("required")).toBool() && required.isEmpty())
            required = component.value(QStringLiteral("id")).toString();
        if (!module.isEmpty() && component.value(QStringLiteral("modules")).toArray().contains(module))
            return component.value(QStringLiteral("id")).toString();
    }
    return required;
}

QList<ArchiveMember> membersOf(const QString& staging)
{
    QList<ArchiveMember> members;
    // Unlike copyTree, this lists folders and symbolic links as well, so the archive carries
    // folder entries and links.
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        members.append({QDir(staging).relativeFilePath(path), path});
    }
    // Sorted by relative path. A folder's path is a prefix of its contents' paths, so each folder
    // comes before what it holds.
    std::sort(members.begin(), members.end(), [](const ArchiveMember& a, const ArchiveMember& b) { return a.path < b.path; });
    return members;
}

} // namespace

bool writePackageFile(const QString& stubPath, const QString& archivePath, const QString& output, QString* error)
{
    QDir().mkpath(QFileInfo(output).absolutePath());
    QFile stub(stubPath);
    QFile archiveFile(archivePath);
    QSaveFile out(output);
    if (!stub.open(QIODevice::ReadOnly) || !archiveFile.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("Cannot open the stub, the archive or ") + output);
    // payloadOffset in the trailer is the stub's byte count, because the archive starts right
    // after the stub.
    const QByteArray stubBytes = stub.readAll();
    bool ok = out.write(stubBytes) == stubBytes.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 payloadSize = 0;
    // The archive is copied in 1 MiB blocks and hashed as it goes, so the trailer's size and
    // SHA-256 describe exactly the bytes written after the stub.
    for (qint64 got; ok && (got = archiveFile.read(block.data(), block.size())) > 0;) {
        hash.addData(block.constData(), int(got));
        ok = out.write(block.constData(), got) == got;
        payloadSize += quint64(got);
    }
    const QByteArray trailer = encodeTrailer({quint64(stubBytes.size()), payloadSize, hash.result().toHex()});
    // atEnd confirms that the loop stopped at the end of the archive and not on a read error.
    ok = ok && archiveFile.atEnd() && out.write(trailer) == trailer.size();
    if (!ok) {
        // cancelWriting makes the following commit discard the temporary file, so an existing
        // output stays as it was.
        out.cancelWriting();
        out.commit();
        return fail(error, QStringLiteral("Cannot write ") + output);
    }
    if (!out.commit())
        return fail(error, QStringLiteral("Cannot write ") + output);
    // Gives rwxr-xr-x, set after the rename so that it applies to the final file.
    QFile::setPermissions(output, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    return true;
}

bool buildSetupPackage(const PackageBuildOptions& o, PackageBuildReport* report, QString* error)
{
    *report = {};
    // Requires three dot-separated numbers, as stampedProductXml and the manifests expect: "1.0.0"
    // passes, while "1.0" and "1.0.0-rc" fail.
    static const QRegularExpression versionPattern(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    if (!versionPattern.match(o.version).hasMatch())
        return fail(error, QStringLiteral("The version must be three numbers: ") + o.version);
    for (const QString& input : {o.binDirectory, o.setupProgram, o.setupBackend, o.manifestTemplate, o.iconSource, o.stub}) {
        if (!QFileInfo::exists(input))
            return fail(error, QStringLiteral("Missing input: ") + input);
    }
    const QString bin = QFileInfo(o.binDirectory).absoluteFilePath();
    const QString staging = QFileInfo(o.stagingDirectory).absoluteFilePath();
    // Removing the old staging tree keeps files from an earlier build out of the package.
    QDir(staging).removeRecursively();
    const QString payload = staging + QLatin1Char('/') + kPayload;
    if (!QDir().mkpath(payload))
        return fail(error, QStringLiteral("Cannot create ") + payload);

    // Root: the setup program with its libraries, the manifests, the backend.
    QFile templateFile(o.manifestTemplate);
    if (!templateFile.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read ") + o.manifestTemplate);
    // Invalid JSON yields an empty object, which then fails the product check below.
    QJsonObject manifest = QJsonDocument::fromJson(templateFile.readAll()).object();
    QJsonObject product = manifest.value(QStringLiteral("product")).toObject();
    if (product.isEmpty())
        return fail(error, QStringLiteral("The manifest template has no product: ") + o.manifestTemplate);
    product.insert(QStringLiteral("version"), o.version);
    manifest.insert(QStringLiteral("product"), product);
    const QString exeName = product.value(QStringLiteral("exeName")).toString();
    const QString maintenanceName = product.value(QStringLiteral("maintenanceExeName")).toString();
    const QJsonObject backend = manifest.value(QStringLiteral("backend")).toObject();
    const QString backendName = backend.value(QStringLiteral("backendInstaller")).toString();
    // These names decide where the host, the maintenance program and the backend land, and
    // payloadRoot must match the folder this code fills.
    if (exeName.isEmpty() || maintenanceName.isEmpty() || backendName.isEmpty()
        || backend.value(QStringLiteral("payloadRoot")).toString() != kPayload)
        return fail(error, QStringLiteral("The manifest template lacks exeName, maintenanceExeName, backendInstaller or payloadRoot \"payload\"."));
    // The setup program's libraries go beside it at the root and the backend's go into backend/,
    // so a plain "$ORIGIN" run path finds them.
    if (!writeBytes(staging + QStringLiteral("/installer_manifest.json"), QJsonDocument(manifest).toJson(), error)
        || !copyFile(o.setupProgram, staging + QStringLiteral("/TarsilonSetup"), error)
        || !copyFile(o.setupBackend, staging + QStringLiteral("/backend/") + backendName, error)
        || !addNeededLibraries(bin, staging, {staging + QStringLiteral("/TarsilonSetup")}, error)
        || !addNeededLibraries(bin, staging + QStringLiteral("/backend"), {staging + QStringLiteral("/backend/") + backendName}, error))
        return false;

    // The install tree.
    QStringList roots;
    // The setup program is copied a second time, as the maintenance program under
    // maintenanceExeName.
    const struct
    {
        QString source;
        QString name;
    } programs[] = {{bin + QLatin1Char('/') + exeName, exeName},
                    {bin + QStringLiteral("/Updater"), QStringLiteral("Updater")},
                    {o.setupProgram, maintenanceName},
                    {bin + QStringLiteral("/TarsilonExplorerVerb"), QStringLiteral("TarsilonExplorerVerb")}};
    for (const auto& program : programs) {
        if (!copyFile(program.source, payload + QLatin1Char('/') + program.name, error))
            return false;
        roots << payload + QLatin1Char('/') + program.name;
    }
    // Plugins are optional: one missing from the build tree is skipped rather than failing the
    // build.
    for (const QString& plugin : kDataPlugins) {
        if (QFileInfo(bin + QLatin1Char('/') + plugin).isFile()) {
            if (!copyFile(bin + QLatin1Char('/') + plugin, payload + QLatin1Char('/') + plugin, error))
                return false;
            roots << payload + QLatin1Char('/') + plugin;
        }
    }
    for (const QString& folder : kPayloadFolders) {
        if (QFileInfo(bin + QLatin1Char('/') + folder).isDir()
            && !copyTree(bin + QLatin1Char('/') + folder, payload + QLatin1Char('/') + folder, error))
            return false;
    }
    // Module libraries are roots too, so what they need lands at the payload root, where their
    // "$ORIGIN/.." run paths point.
    QDirIterator modules(payload + QStringLiteral("/Modules"), {QStringLiteral("*.so")}, QDir::Files, QDirIterator::Subdirectories);
    while (modules.hasNext())
        roots << modules.next();
    if (!addNeededLibraries(bin, payload, roots, error))
        return false;
    QFile productXml(bin + QStringLiteral("/product/product.xml"));
    if (!productXml.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Missing ") + productXml.fileName());
    // The icon is saved after Resources was copied, so it replaces any tarsilon_app.png the build
    // tree held there.
    if (!writeBytes(payload + QStringLiteral("/product/product.xml"), stampedProductXml(productXml.readAll(), o.version), error)
        || !renderIcon(o.iconSource, payload + QStringLiteral("/Resources/Icon/tarsilon_app.png"), error))
        return false;

    // Strip and hash in parallel; the file list is written in path order.
    QStringList staged;
    // Listed after every copy and write, so the hashes cover the final staged set. Sorting puts
    // the records, and thus the file list, in path order.
    QDirIterator files(staging, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        staged << files.next();
    staged.sort();
    // An empty path skips stripping, whether stripping is off or no strip program is on PATH; the
    // latter is not an error.
    const QString strip = o.strip ? QStandardPaths::findExecutable(QStringLiteral("strip")) : QString();
    QMutex failureMutex;
    QString failure;
    // Each task writes only its own slot of records, so records needs no lock; only `failure` is
    // shared and guarded.
    QVector<FileRecord> records(staged.size());
    QVector<int> indices(staged.size());
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(indices, [&](int index) {
        const QString& path = staged.at(index);
        if (isElf(path)) {
            // Our libraries lie beside the programs and at the payload's root: "$ORIGIN", up from
            // module folders.
            const QString relative = QDir(staging).relativeFilePath(path);
            // Depth counts the folders below payload/. "payload/Updater" gives 0 and "$ORIGIN";
            // "payload/Modules/Geo/libGeo.so" gives 2 and "$ORIGIN/../..", which reaches the
            // payload root. Root and backend files get "$ORIGIN".
            const int depth = relative.startsWith(kPayload + QLatin1Char('/')) ? int(relative.count(QLatin1Char('/'))) - 1 : 0;
            QByteArray origin("$ORIGIN");
            for (int i = 0; i < depth; ++i)
                origin += "/..";
            QString runPathError;
            // Both edits happen before hashing, so the recorded size and SHA-256 match the
            // packaged bytes. A failure is recorded, and the rest of the work on the file still
            // runs.
            if (!setRunPath(path, origin, &runPathError)) {
                const QMutexLocker lock(&failureMutex);
                // Tasks that fail at the same time overwrite one another's message; one message is
                // reported once all tasks have finished.
                failure = runPathError;
            }
        }
        if (!strip.isEmpty() && isElf(path)) {
            QProcess process;
            process.start(strip, {QStringLiteral("--strip-debug"), path});
            // Each strip run may take up to 120 seconds; a timeout, crash or nonzero exit counts
            // as a failure.
            if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            {
                const QMutexLocker lock(&failureMutex);
                failure = QStringLiteral("strip failed on ") + path;
            }
        }
        FileRecord& record = records[index];
        record.path = path;
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A file that cannot be opened or read leaves sha256 empty, which fails the build after
        // the parallel pass.
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            record.sha256 = QString::fromLatin1(hash.result().toHex());
        record.size = QFileInfo(path).size();
    });
    if (!failure.isEmpty())
        return fail(error, failure);
    QJsonArray list;
    const QJsonArray deliveryComponents =
        manifest.value(QStringLiteral("deliveryModel")).toObject().value(QStringLiteral("components")).toArray();
    for (const FileRecord& record : records) {
        if (record.sha256.isEmpty())
            return fail(error, QStringLiteral("Cannot hash ") + record.path);
        report->stagedBytes += record.size;
        // Root files are hashed and counted in stagedBytes but listed only when under payload/.
        // Their paths are made relative to it, such as "Modules/libGeo.so".
        if (!record.path.startsWith(payload + QLatin1Char('/')))
            continue;
        const QString relative = record.path.mid(payload.size() + 1);
        list.append(QJsonObject{{QStringLiteral("path"), relative},
                                {QStringLiteral("category"), categoryOf(relative)},
                                {QStringLiteral("components"), QJsonArray{componentOf(relative, deliveryComponents)}},
                                {QStringLiteral("size"), record.size},
                                {QStringLiteral("sha256"), record.sha256}});
    }
    report->files = list.size();
    // deliveryModelSchemaVersion is 0 when the template has none, since toInt defaults to 0.
    const QJsonObject fileManifest{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("kind"), QStringLiteral("TarsilonInstallFileManifest")},
        {QStringLiteral("hashAlgorithm"), QStringLiteral("SHA256")},
        {QStringLiteral("deliveryModelSchemaVersion"),
         manifest.value(QStringLiteral("deliveryModel")).toObject().value(QStringLiteral("schemaVersion")).toInt()},
        {QStringLiteral("product"), QJsonObject{{QStringLiteral("productKey"), product.value(QStringLiteral("productKey"))},
                                                {QStringLiteral("version"), o.version}}},
        {QStringLiteral("files"), list}};
    if (!writeBytes(staging + QStringLiteral("/install_file_manifest.json"), QJsonDocument(fileManifest).toJson(), error))
        return false;

    // The package: stub, archive, trailer, through a temporary file beside the output.
    const QString archivePath = o.output + QStringLiteral(".payload.tar.gz");
    // install_file_manifest.json is written before the members are listed, so it is archived; it
    // does not list itself, as it lies outside payload/.
    if (!writePayloadArchive(archivePath, membersOf(staging), error))
        return false;
    const bool written = writePackageFile(o.stub, archivePath, o.output, error);
    // The intermediate archive is removed whether or not the package was written.
    QFile::remove(archivePath);
    if (!written)
        return false;
    // Reads the written package back and rehashes its payload against the trailer.
    const PackageCheck check = verifyPackage(o.output);
    if (check != PackageCheck::Valid)
        return fail(error, QStringLiteral("The written package does not verify: ") + packageCheckText(check));
    report->packageBytes = QFileInfo(o.output).size();
    return true;
}

} // namespace tarsilon::setuppack
