#pragma once

// Small helpers shared by the download manager's sources (not part of its interface).

#include "VespiraHttp.h"

#include <QString>
#include <QUuid>

namespace CloudDownloadSupport {

inline ResourceCenterVespira::Error failure(const QString& code, const QString& message, int httpStatus = 0,
                                            const QString& stage = QString())
{
    ResourceCenterVespira::Error e;
    e.code = code;
    e.message = message;
    e.httpStatus = httpStatus;
    e.stage = stage;
    return e;
}

inline ResourceCenterVespira::Error failure(const QString& code, const QString& message, const QString& stage)
{
    return failure(code, message, 0, stage);
}

inline QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace CloudDownloadSupport
