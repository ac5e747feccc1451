#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace TarsilonResourceOpen {

enum ResourceKind : int { Model = 0 };
enum ResourceOrigin : int { Local = 0, VespiraLocal = 1 };
enum OpenMode : int { CurrentWindow = 0, NewWindow = 1 };
enum OpenSource : int {
    Unspecified = 0,
    OpenDialog = 1,
    CanvasDropZone = 2,
    ResourceCenterHome = 3,
    VespiraView = 4,
    CommandLine = 5,
};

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
    // The path is a recent entry's that an index which kept every path as text wrote, of a shape it made
    // of names that are not text: it is refused when it may stand for such a name beside it.
    bool pathMayBeLost = false;

    // Both recent-entry ids are non-blank.
    bool hasRecentIdentity() const;

    bool operator==(const OpenTarget& other) const;
    bool operator!=(const OpenTarget& other) const { return !(*this == other); }
};

// Each path normalised as a single open path (long-path prefix dropped, forward slashes, absolute and
// cleaned; white space at its ends kept as part of its names); blank paths are dropped, the others keep
// their order.
QStringList normalizePaths(const QStringList& paths);

// Registers the record and OpenMode with Qt's meta-type system under their qualified names.
void registerMetaType();

} // namespace TarsilonResourceOpen

Q_DECLARE_METATYPE(TarsilonResourceOpen::OpenTarget)
Q_DECLARE_METATYPE(TarsilonResourceOpen::OpenMode)
