#pragma once

#include <QString>

namespace mervik::updater {

// Folders and files of a desktop application built around the update library. Every path uses "/"
// as its separator and is joined by plain concatenation. Functions marked "creates" make the folder
// (with its parents) when missing; a failure is not reported and the path is returned all the same.
class ConstPath
{
public:
    ConstPath& operator=(const ConstPath&) { return *this; }

    static QString normalizePathSeparators(const QString& path); // every "\" and "/" becomes "/"
    static QString getApplicationPath();                  // APP: the application folder
    static QString getAppProductXmlFilePath();            // APP/product/product.xml
    static QString getAppStartupConfigPath();             // APP/config/MervikAppStartupConfig.xml
    static QString getConfigDocumentsPath();              // empty
    static QString getRegistryRootPath();                 // empty
    static QString getConfigTemplatePath();               // APP/Config, creates
    static QString getProjectTemplatePath();              // TPL = APP/ProjectTemplate, creates
    static QString getDefaultProjectTemplatePath();       // TPL/default, creates
    static QString getDefaultProjectTemplateFilePath();   // TPL/default/default.qdtpl, creates the folder
    static QString getDefaultCoordFileExportFormatePath(); // TPL/ExportCoordFile_Default.config
    static QString getDefaultCoordFileParserFormatePath(); // TPL/ImportCoordFile_Default.config
    static QString getSymbolTemplateDwgPath();            // TPL/SymbolTemplate.dwg
    static QString getImportHistoryFilePath();            // APP/History, creates
    static QString getResourcesPath();                    // APP/Resources, creates
    static QString getCoordFileExportFormatePath();       // /ExportCoordFile.config (empty base)
    static QString getCoordFileImportFormatePath();       // /ImportCoordFile.config
    static QString getExportTypeHistoryFile();            // /RecentExportType.json
    static QString getImportTypeHistoryFile();            // /RecentImportType.json
    static QString getFilePathOfExportFileNameRecentlyUsed(); // /ExportFileNameRecentlyUsed.config
    static QString getRecentPathFile();                   // /RecentPath.config
    static QString getRecentProjectConfigPath();          // /RecentProject.config
    static QString getUserSymbolTemplateDwgPath();        // /UserSymbolTemplate.dwg
    static QString getDesktopPath();
    static QString getDocumentsLocationPath();
    static QString getDownloadPath();                     // app local data folder + /Download, creates
    static QString getUpdaterPath();                      // temp folder + /QuarrydeskUpdater, creates
    static QString getIconPath();                         // ":/Quarrydesk/res/icon/theme_dark"
    static QString getIconPathOfGlobal();                 // ICONS/Global
    static QString getIconPathOfProject();
    static QString getIconPathOfSurface();
    static QString getIconPathOfSurfaceDialog();
    static QString getIconPathOfSurfaceRibbon();
    static QString getIconPathOfDataChange();
    static QString getIconPathOfXref();
    static QString getIconPathOfCreateCADEntity();
    static QString getIconPathOfModifyCADEntity();
    static QString getProjectDirectoryNameTemplate();     // "%1_dwg_project"
};

} // namespace mervik::updater
