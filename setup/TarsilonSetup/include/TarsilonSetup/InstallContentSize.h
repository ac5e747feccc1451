#pragma once

#include <TarsilonSetup/ProductFeatureModel.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One listed install file: its path relative to the install directory, the delivery component or
// installer task ids that own it, and its size in bytes.
struct InstallContentEntry
{
    QString path;
    QStringList components;
    qint64 size = 0;
};

struct InstallContentSize
{
    qint64 requiredBytes = 0;                   // files of a required delivery component
    QMap<QString, qint64> optionalFeatureBytes; // every feature of an optional component
    qint64 selectedBytes = 0;                   // distinct files owned by a selected id
    int selectedFileCount = 0;

    bool operator==(const InstallContentSize& o) const
    {
        return requiredBytes == o.requiredBytes && optionalFeatureBytes == o.optionalFeatureBytes
            && selectedBytes == o.selectedBytes && selectedFileCount == o.selectedFileCount;
    }
};

// Sums the bytes the selected ids install, the required bytes and each optional feature's bytes,
// counting a file listed more than once (same trimmed path, compared exactly) once. False with one
// fixed English message when the model or the list is inconsistent or a sum would pass the 64-bit
// range; *result then holds partial sums that callers ignore.
[[nodiscard]] bool computeInstallContentSize(const QList<InstallContentEntry>& entries, const DeliveryModel& model,
                                             const QStringList& selectedIds, InstallContentSize* result,
                                             QString* error);
