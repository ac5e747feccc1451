#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The files that make up committed data, as its data plug-in names them: payload of
// ZornaEventType::DataSizePathResolved, registered as a metatype under "DataSizePathResolutionResult"
// by its sender and its receiver. `paths` is empty unless `succeeded`.
struct DataSizePathResolutionResult
{
    QString requestId;
    bool succeeded = false;
    QStringList paths;

    bool operator==(const DataSizePathResolutionResult& o) const
    {
        return requestId == o.requestId && succeeded == o.succeeded && paths == o.paths;
    }
    bool operator!=(const DataSizePathResolutionResult& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(DataSizePathResolutionResult)
