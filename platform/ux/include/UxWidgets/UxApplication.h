#pragma once

#include <QString>
#include <QStringList>

// Options of UxApplication::init.
struct UxApplicationOptions {
    // The library's own settings file (INI). Key "Theme/Mode" = "light", "dark" or "system" picks the theme
    // mode; a missing file or key follows the system palette. Empty: no settings file.
    QString settingsFileName;
};

class UxThemeStorageOptions
{
public:
    // File name (no folder) of the library's per-user settings file.
    static QString getDefaultUserSettingsFileName();
};

// Library start and the library's own interface language.
class UxApplication
{
public:
    // Once after the QApplication exists and before any library widget: sets the style, palette and font,
    // reads the settings file and follows later theme changes. Calling it again only re-reads the options.
    static void init(const UxApplicationOptions& options = UxApplicationOptions());
    static bool isInitialized();
    static UxApplicationOptions getOptions();

    // Languages of the library's own texts: "en_US" (built in) and "zh_CN".
    static QStringList getSupportedLanguages();
    static bool getLanguageAvailable(const QString& language);
    static QString getCurrentLanguage();
    // Installs the library's translator for `language` (none for "en_US"); false for an unsupported one.
    static bool setLanguage(const QString& language);
};
