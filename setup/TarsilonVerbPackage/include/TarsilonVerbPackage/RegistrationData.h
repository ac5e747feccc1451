#pragma once

#include <os/DesktopEntry.h>

#include <QByteArray>
#include <QString>

// The registration data of the file-manager command, made at build time from the runtime texts
// ("ContextMenuRuntime.ini") and the registration settings ("ContextMenuInstall.config.json"): the
// desktop entry "tarsilon-open.desktop" and the shared-mime-info package of our file types. The install
// folder is not known at build time: Exec and Icon hold kInstallDirToken, which the register script
// replaces with the escaped install folder.
namespace tarsilon::verbpackage {

inline constexpr char kInstallDirToken[] = "@TARSILON_INSTALL_DIR@";
inline constexpr char kDesktopFileName[] = "tarsilon-open.desktop";
inline constexpr char kMimePackageFileName[] = "tarsilon-mime.xml";
inline constexpr char kHelperName[] = "TarsilonExplorerVerb";
// The file manager's own menu entries (KDE service menus, installed to kio/servicemenus): one for files,
// one for folders. They register no default opener.
inline constexpr char kFileServiceMenuName[] = "tarsilon-open-file.desktop";
inline constexpr char kFolderServiceMenuName[] = "tarsilon-open-folder.desktop";

// A menu title without its Windows accelerator mark: a trailing "(&X)" with the blanks before it is
// dropped, a single "&" removed and "&&" kept as one "&".
QString withoutAccelerator(const QString& title);

// One target of the registration settings: its item type (".ply", "Directory"...) and MIME type
// ("registrySubKey"; empty for a folder background, which has no freedesktop entry).
struct RegistrationTarget
{
    QString type;
    QString mimeType;
};

// Reads the registration settings (UTF-8, a byte-order mark allowed). False with a reason.
[[nodiscard]] bool parseRegistrationTargets(const QByteArray& configJson, QList<RegistrationTarget>* targets,
                                            QString* error);

// The desktop entry: NoDisplay, the plain, "zh_CN" and "en" titles and tooltips, the MIME types of the
// targets that are ours (it is their default opener; JSON and folders are offered by the service menus
// only), Exec "<token>/TarsilonExplorerVerb %F", and one action each for files and folders.
os::DesktopEntry buildDesktopEntry(const QByteArray& runtimeText, const QList<RegistrationTarget>& targets);

// A service menu of type Service: the MIME types of the file targets, or "inode/directory", and one action
// with the file or folder title (plain, "zh_CN", "en"), the icon and Exec of the desktop entry.
enum class ServiceMenuKind { Files, Folders };
QByteArray buildServiceMenu(const QByteArray& runtimeText, const QList<RegistrationTarget>& targets, ServiceMenuKind kind);

// The shared-mime-info package: one type per target whose MIME type is ours ("application/x-tarsilon-*"),
// with the target's glob; ".ply" also by its "ply" magic.
QByteArray buildMimePackage(const QList<RegistrationTarget>& targets);

} // namespace tarsilon::verbpackage
