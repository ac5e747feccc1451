#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Builds the setup package from a build tree: stages stripped copies of what the package carries,
// writes the payload archive (tar, gzip) and appends it and the trailer to the sh stub.
//
// The archive root holds the setup program TarsilonSetup with our libraries it needs,
// "installer_manifest.json" (the template with the version), "install_file_manifest.json" (every file
// below "payload/": category, components, size, SHA-256) and "backend/" with the setup backend.
// "payload/" holds the install tree: the host, the Updater, the maintenance program, the file-manager
// helper, the libraries of ours they and the modules need, ZornaConfig, Modules, product/product.xml
// stamped with the version, Resources/Icon/tarsilon_app.png and SystemIntegration.
namespace tarsilon::setuppack {

// A member path of the payload archive: relative, "/" separated, no empty, "." or ".." component, no
// control character.
[[nodiscard]] bool isSafeMemberPath(const QString& path);
// A symbolic link member at `memberPath` pointing to `target`: relative, and resolved against the
// member's folder it stays inside the archive root.
[[nodiscard]] bool isSafeLinkTarget(const QString& memberPath, const QString& target);

// One member to archive: `source` on disk (a file, a folder or a symbolic link, taken as it is).
struct ArchiveMember
{
    QString path; // member path
    QString source;
};

// Writes a gzip-compressed tar of `members` in order (folders and files with their permission bits,
// owner 0, symbolic links as links). Refuses, before writing anything, an unsafe member path or a link
// that points out. False with a reason; a partly written file is removed.
[[nodiscard]] bool writePayloadArchive(const QString& archivePath, const QList<ArchiveMember>& members, QString* error);

// Writes `output` = the stub, the archive and the trailer, through a temporary file renamed into place
// (executable by everyone). False with a reason; the output is not replaced then.
[[nodiscard]] bool writePackageFile(const QString& stub, const QString& archive, const QString& output, QString* error);

// The names of the shared libraries an ELF file needs (DT_NEEDED); false when it is no readable
// 64-bit little-endian ELF file.
[[nodiscard]] bool neededLibraries(const QString& path, QStringList* names);

// The run path (DT_RUNPATH, else DT_RPATH) of an ELF file; empty when it has none. False when it is no
// readable 64-bit little-endian ELF file.
[[nodiscard]] bool readRunPath(const QString& path, QString* runPath);
// Rewrites every DT_RUNPATH and DT_RPATH string of an ELF file in place with `value` (build-tree paths
// become "$ORIGIN" forms). A file without one is left alone. False with a reason when a string is
// shorter than `value` or the file cannot be read or written.
[[nodiscard]] bool setRunPath(const QString& path, const QByteArray& value, QString* error);

struct PackageBuildOptions
{
    QString binDirectory;        // the build tree's bin/ (install layout)
    QString setupProgram;        // TarsilonSetup
    QString setupBackend;        // Tarsilon_BackendSetup
    QString manifestTemplate;    // installer_manifest.json with an empty version
    QString iconSource;          // SVG rendered to Resources/Icon/tarsilon_app.png
    QString stub;                // the sh stub
    QString version;             // "1.0.0"
    QString output;              // "<dir>/Tarsilon-<version>.run"
    QString stagingDirectory;    // emptied and filled; kept for inspection
    bool strip = true;           // strip debug information from ELF files (binutils "strip")
};

struct PackageBuildReport
{
    int files = 0;
    qint64 stagedBytes = 0;
    qint64 packageBytes = 0;
};

// Stages, archives and writes the package through a temporary file renamed into place, then verifies
// it. False with a reason; the output is not replaced then.
[[nodiscard]] bool buildSetupPackage(const PackageBuildOptions& options, PackageBuildReport* report, QString* error);

} // namespace tarsilon::setuppack
