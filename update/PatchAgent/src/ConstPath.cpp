/*
 * Builds the file and folder paths the updater uses, from the application directory, the Qt
 * standard locations and a resource prefix, always with forward slashes. Every path passes through
 * normalizePathSeparators via join or directly. Getters wrapped in created() also make the
 * directory on disk each time they are called, so calling one has a side effect, while the
 * file-path getters only compute strings. Getters that build on another getter, such as the
 * default project template, make each folder along the way.
 */
#include <PatchAgent/ConstPath.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace mervik::updater {

namespace {

// The only separator the returned paths contain.
const QChar kSep = QLatin1Char('/');

// Normalizes the whole joined string, so backslashes in base turn into '/' too.
QString join(const QString& base, const char* name)
{
    return ConstPath::normalizePathSeparators(base + kSep + QLatin1String(name));
}

// Makes missing parent folders as well; the path is returned as given either way.
QString created(const QString& path)
{
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

} // namespace

// Only replaces backslashes: "C:\a\b" becomes "C:/a/b"; repeated slashes and dot segments are
// kept.
QString ConstPath::normalizePathSeparators(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), kSep);
    return result;
}

QString ConstPath::getApplicationPath()
{
    return normalizePathSeparators(QCoreApplication::applicationDirPath());
}

// A multi-part name works because join only puts one separator between base and name.
QString ConstPath::getAppProductXmlFilePath() { return join(getApplicationPath(), "product/product.xml"); }
QString ConstPath::getAppStartupConfigPath() { return join(getApplicationPath(), "config/MervikAppStartupConfig.xml"); }
QString ConstPath::getConfigDocumentsPath() { return QString(); }
QString ConstPath::getRegistryRootPath() { return QString(); }
QString ConstPath::getConfigTemplatePath() { return created(join(getApplicationPath(), "Config")); }
QString ConstPath::getProjectTemplatePath() { return created(join(getApplicationPath(), "ProjectTemplate")); }
// Calls getProjectTemplatePath first, so both ProjectTemplate and its default subfolder are made.
QString ConstPath::getDefaultProjectTemplatePath() { return created(join(getProjectTemplatePath(), "default")); }
// The folder is made by the nested call; the file itself is not.
QString ConstPath::getDefaultProjectTemplateFilePath() { return join(getDefaultProjectTemplatePath(), "default.qdtpl"); }
QString ConstPath::getDefaultCoordFileExportFormatePath() { return join(getProjectTemplatePath(), "ExportCoordFile_Default.config"); }
QString ConstPath::getDefaultCoordFileParserFormatePath() { return join(getProjectTemplatePath(), "ImportCoordFile_Default.config"); }
QString ConstPath::getSymbolTemplateDwgPath() { return join(getProjectTemplatePath(), "SymbolTemplate.dwg"); }
// Made on each call, like Resources below.
QString ConstPath::getImportHistoryFilePath() { return created(join(getApplicationPath(), "History")); }
QString ConstPath::getResourcesPath() { return created(join(getApplicationPath(), "Resources")); }
QString ConstPath::getCoordFileExportFormatePath() { return join(getConfigDocumentsPath(), "ExportCoordFile.config"); }
QString ConstPath::getCoordFileImportFormatePath() { return join(getConfigDocumentsPath(), "ImportCoordFile.config"); }
QString ConstPath::getExportTypeHistoryFile() { return join(getConfigDocumentsPath(), "RecentExportType.json"); }
QString ConstPath::getImportTypeHistoryFile() { return join(getConfigDocumentsPath(), "RecentImportType.json"); }
QString ConstPath::getFilePathOfExportFileNameRecentlyUsed() { return join(getConfigDocumentsPath(), "ExportFileNameRecentlyUsed.config"); }
QString ConstPath::getRecentPathFile() { return join(getConfigDocumentsPath(), "RecentPath.config"); }
QString ConstPath::getRecentProjectConfigPath() { return join(getConfigDocumentsPath(), "RecentProject.config"); }
QString ConstPath::getUserSymbolTemplateDwgPath() { return join(getConfigDocumentsPath(), "UserSymbolTemplate.dwg"); }

QString ConstPath::getDesktopPath()
{
    return normalizePathSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

QString ConstPath::getDocumentsLocationPath()
{
    return normalizePathSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString ConstPath::getDownloadPath()
{
    // Made under the per-application local data folder, with a Download subfolder created on
    // demand.
    return created(join(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), "Download"));
}

QString ConstPath::getUpdaterPath()
{
    // Placed in the system temporary folder, so its contents may be removed by the platform.
    return created(join(QStandardPaths::writableLocation(QStandardPaths::TempLocation), "QuarrydeskUpdater"));
}

// A Qt resource path starting with ":/"; normalizing changes nothing here.
QString ConstPath::getIconPath() { return normalizePathSeparators(QStringLiteral(":/Quarrydesk/res/icon/theme_dark")); }
QString ConstPath::getIconPathOfGlobal() { return join(getIconPath(), "Global"); }
QString ConstPath::getIconPathOfProject() { return join(getIconPath(), "Project"); }
QString ConstPath::getIconPathOfSurface() { return join(getIconPath(), "Surface"); }
QString ConstPath::getIconPathOfSurfaceDialog() { return join(getIconPath(), "Surface/Dialog"); }
QString ConstPath::getIconPathOfSurfaceRibbon() { return join(getIconPath(), "Surface/Ribbon"); }
QString ConstPath::getIconPathOfDataChange() { return join(getIconPath(), "DataExchange"); }
QString ConstPath::getIconPathOfXref() { return join(getIconPath(), "DataExchange/Xref"); }
QString ConstPath::getIconPathOfCreateCADEntity() { return join(getIconPath(), "CAD/draw"); }
QString ConstPath::getIconPathOfModifyCADEntity() { return join(getIconPath(), "CAD/modify"); }
// Holds a %1 placeholder for QString::arg.
QString ConstPath::getProjectDirectoryNameTemplate() { return QStringLiteral("%1_dwg_project"); }

} // namespace mervik::updater
