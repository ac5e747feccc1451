#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class QScreen;

namespace TarsilonResourceOpen {
struct OpenTarget;
}

// Paths and launch options of one host process.
struct TarsilonLaunchOptions
{
    QStringList paths;
    bool newInstance = false;
    bool launchPointValid = false;
    QPoint launchPoint;
    QString launchScreen;
    int cascadeIndex = 0;
    QString replacedRecentResourceId;
    QString replacedRecentId;
};

// Where the host starts: the launch point, the start-up screen and its available geometry.
struct TarsilonLaunchPlacement
{
    QPoint launchPoint;
    QScreen* screen = nullptr;
    QRect availableGeometry; // null when there is no screen
    int cascadeIndex = 0;
};

// Reads the application's argument list; the first element (the program) is skipped.
TarsilonLaunchOptions parseLaunchOptions(const QStringList& arguments);

// The screen whose name equals `name` ignoring case and a leading "\\.\"; null when none.
QScreen* findScreenByName(const QString& name);

// Launch point (the command line's, else the cursor), start-up screen (by name, else under the
// launch point, else the primary screen) and the cascade index raised to 0.
TarsilonLaunchPlacement computeLaunchPlacement(const TarsilonLaunchOptions& options);

// Top-left corner that centres a window of `size` on `available`; nothing when `available` is not valid.
bool centredPosition(const QRect& available, const QSize& size, QPoint* topLeft);

// The open target for the command-line paths (kind 0, origin 0, mode 0, source 5).
TarsilonResourceOpen::OpenTarget commandLineOpenTarget(const TarsilonLaunchOptions& options);

// True for an id that may cross into the open pipeline: 1 to 128 characters of [A-Za-z0-9._:-].
bool isValidLaunchId(const QString& id);
