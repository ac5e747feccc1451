#pragma once

#include <QString>

// The installed viewer's desktop launcher: a ".desktop" file on the desktop, written through an
// exclusive temporary file and verified before and after it replaces the old one. Texts are fixed
// English and not translated.
class DesktopShortcut
{
public:
    struct Plan
    {
        QString shortcutPath;     // absolute, ends with ".desktop"
        QString targetPath;       // the program, started with no arguments
        QString workingDirectory; // absolute
        QString iconPath;         // absolute
        QString appUserModelId;   // the application id key; needed to create
    };

    struct Result
    {
        bool succeeded = false;
        QString stage;  // the failing step's id; empty on success
        QString detail; // "<stage> errno=<n> <text>", or what was read back
        QString actualTarget;
    };

    // The launcher of the program `exeName` installed in `installDir`, named after `displayName` on the
    // desktop `desktopDir` (no shortcut path when that is empty).
    static Plan planFor(const QString& desktopDir, const QString& displayName, const QString& installDir,
                        const QString& exeName);
    static Result createOrReplace(const Plan& shortcutPlan);
    static Result verify(const Plan& shortcutPlan);
    // The desktop folder of the account the program runs as ("/" separators); empty with a detail.
    static QString publicDesktopDirectory(QString* error);
    // Both non-empty and equal once cleaned; case-sensitive.
    static bool samePath(const QString& a, const QString& b);
};
