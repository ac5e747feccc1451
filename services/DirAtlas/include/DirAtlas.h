#pragma once

#include <QString>

// Paths of the runtime folders and files. Only static functions: nothing is created and nothing is
// cached, so every call reads the environment again; only getProductVersion reads a file.
//
// U is the user data root ($XDG_DATA_HOME/Tarsilon), C the user config folder
// ($XDG_CONFIG_HOME/Tarsilon), M the machine root ($TARSILON_MACHINE_ROOT, else /var/lib/tarsilon when
// writable, else U/machine).
class DirAtlas
{
public:
    DirAtlas& operator=(const DirAtlas&) { return *this; }
    DirAtlas& operator=(DirAtlas&&) noexcept { return *this; }

    static QString getProductDataFolderName();      // "Tarsilon"
    static QString getProductDisplayName();         // "Tarsilon"
    // The version in <application folder>/product/product.xml, else the built-in "1.0.0".
    static QString getProductVersion();
    // "major.minor.build" from Version/{MajorVersion,MinorVersion,BuildVersion} of a product identity
    // file; empty when it is missing, unreadable or a number is not a non-negative decimal.
    static QString getProductVersionFromFile(const QString& path);

    static QString getUserDataRootPath();           // U
    static QString getUserConfigDirPath();          // C
    static QString getSettingsFilePath();           // C/TarsilonSettings.ini
    static QString getDefaultConfigDirPath();       // <application folder>/ZornaConfig

    static QString getUserLogRootDirPath();         // U/Logs
    static QString getApplicationLogDirPath();      // U/Logs/Application
    static QString getDiagnosticLogDirPath();       // U/Logs/Diagnostics
    static QString getRenderLogDirPath();           // U/Logs/Render

    static QString getMachineDataRootPath();        // M
    static QString getMachineLogRootDirPath();      // M/Logs
    static QString getInstallLogDirPath();          // M/Logs/Install

    static QString getResourceCenterRootDirPath();              // U/ResourceCenter
    static QString getResourceIndexDirPath();                   // U/ResourceCenter/Index
    static QString getResourceIndexDatabaseFilePath();          // U/ResourceCenter/Index/resource-index.db
    static QString getResourceCenterCacheDirPath();             // U/ResourceCenter/Cache
    static QString getResourcePreviewThumbnailCacheDirPath();   // U/ResourceCenter/Cache/Thumbnails

    static QString getResourceCenterVespiraRootDirPath();       // U/Download
    static QString getResourceCenterVespiraDownloadsDirPath();  // U/Download
    static QString getResourceCenterVespiraStagingDirPath();    // U/Download/.staging
    static QString getResourceCenterVespiraLocksDirPath();      // U/Download/.locks
    static QString getLegacyResourceCenterVespiraRootDirPath(); // U/ResourceCenter/Vespira
    static QString getVespiraDownloadRootFolderName();          // "Download"
    static QString getVespiraUserDownloadFolderName();          // "TarsilonDownload"

    // The folder that receives cloud downloads for a root the user picked: made absolute against the home
    // folder when relative, cleaned as the system takes it (a ".." after a symbolic link is the parent of the
    // link's target), with "TarsilonDownload" appended unless it already ends in that exact name. Empty
    // for a blank root or ".".
    static QString getVespiraUserDownloadRootDirPath(const QString& root);
    // The user's Downloads folder through the rule above.
    static QString getDefaultVespiraDownloadRootDirPath();

    static QString getUpdateRootPath();             // U/Update
    static QString getUpdaterFilesDirPath();        // U/Update/bin
    static QString getUpdateDownloadCacheDirPath(); // U/Update/download_cache
    static QString getUpdateStateFilePath();        // U/Update/update_state.json
};
