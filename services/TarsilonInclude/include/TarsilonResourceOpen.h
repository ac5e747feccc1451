#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace TarsilonResourceOpen {

// One resource to open, as it travels between the host, the window frame, the cloud views and the
// resource-centre home.
struct OpenTarget
{
    int kind = 0;          // 0 a model
    int origin = 0;        // 0 local, 1 cloud-local
    int openMode = 0;      // 1 a new window, any other value this window
    int source = 0;        // who asked (1 File menu, 2 canvas drop, 5 command line, ...)
    QStringList paths;
    QString cloudAccountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString displayName;
    QString replacedRecentResourceId;
    QString replacedRecentId;

    // Both recent-entry ids are non-blank.
    bool hasRecentIdentity() const;

    bool operator==(const OpenTarget& other) const;
    bool operator!=(const OpenTarget& other) const { return !(*this == other); }
};

// Registers the record with Qt's meta-type system under "TarsilonResourceOpen::OpenTarget".
void registerMetaType();

} // namespace TarsilonResourceOpen

Q_DECLARE_METATYPE(TarsilonResourceOpen::OpenTarget)
