#pragma once

#include "VespiraNavigationLog.h"

#include <QString>

// The gateway's lines in the navigation log.
inline void gatewayLog(const QString& message)
{
    navLog(message);
}

// The truncation note of a single-page request: written when the reply's total exceeds its records.
inline void logPageTruncation(const QString& operationId, const QString& endpoint, qint64 total, qint64 records)
{
    if (total >= 0 && total > records)
        gatewayLog(QStringLiteral("gateway.pageTruncated operationId=%1 endpoint=%2 total=%3 normalizedCount=%4")
                       .arg(operationId, endpoint, QString::number(total), QString::number(records)));
}
