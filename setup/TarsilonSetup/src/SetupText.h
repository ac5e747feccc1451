#pragma once

#include <QCoreApplication>
#include <QString>

// Every user text of the setup program is a literal looked up in the translation context
// "InstallerWizard"; the installed setup translator turns it into the chosen language.
inline QString setupText(const char* source)
{
    return QCoreApplication::translate("InstallerWizard", source);
}

// Sets *error (when given) to `message` and returns false.
inline bool setupFail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}
