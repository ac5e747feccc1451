#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QtGlobal>

enum CanvasBackgroundMode : qint32 { DefaultSkyBox = 0, SolidColor = 1, CustomPanorama = 2 };
enum ResourceCenterBackgroundMode : qint32 { Mica = 0, Solid = 1 };
enum NavigationGuideSizePreset : qint32 { Small = 0, Medium = 1, Large = 2 };

// What the 3D canvas shows behind the model.
struct CanvasBackgroundSettings
{
    CanvasBackgroundMode mode = DefaultSkyBox;
    QString solidColorName = QStringLiteral("#050505");
    QString selectedUserSkyboxFileName;
    // Filled when the record is normalised against the skybox library; never written to the file.
    QString selectedUserSkyboxImagePath;
};

bool operator==(const CanvasBackgroundSettings& a, const CanvasBackgroundSettings& b);
bool operator!=(const CanvasBackgroundSettings& a, const CanvasBackgroundSettings& b);

// One managed user skybox image.
struct CanvasBackgroundUserSkyboxItem
{
    QString fileName;
    QString displayName;
    QString imagePath;
    QString previewPath;
};

bool operator==(const CanvasBackgroundUserSkyboxItem& a, const CanvasBackgroundUserSkyboxItem& b);
bool operator!=(const CanvasBackgroundUserSkyboxItem& a, const CanvasBackgroundUserSkyboxItem& b);

// Outcome of removing one user skybox at once.
struct CanvasBackgroundUserSkyboxRemovalResult
{
    bool removed = false;
    // Files that could not be deleted: the image's file name, and file name + ".jpg" for its preview.
    QStringList leftoverFiles;
};

// One panorama to add to the user skybox library.
struct CanvasBackgroundUserSkyboxImportRequest
{
    QString sourcePath;
    QString displayName;
};

struct CanvasBackgroundUserSkyboxCommitResult
{
    // Files of removed items that could not be deleted.
    QStringList leftoverFiles;
};

Q_DECLARE_METATYPE(ResourceCenterBackgroundMode)
Q_DECLARE_METATYPE(NavigationGuideSizePreset)
Q_DECLARE_METATYPE(CanvasBackgroundSettings)
Q_DECLARE_METATYPE(CanvasBackgroundUserSkyboxItem)
