#pragma once

#include "VespiraRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Readers of the organization replies and the texts of the selection decision line. Pure.
namespace ResourceCenterVespira {

// The rows of an organization list (envelope list of the root); rows without "orgCode" are dropped.
// The flags hold for the number 1 (truncated) or a decimal text equal to 1.
QList<Organization> parseOrganizationList(const QJsonObject& root);
// "orgCode" and "orgName" of the root's "data" object; no role, no flags.
Organization parseUserInfoOrganization(const QJsonObject& root);
// "code[flags]" per row joined by ";", flags "defaultInitFlag", "currentFlag" joined by "+" or "none".
QString describeOrganizations(const QList<Organization>& organizations);
// Why `selectedCode` was chosen: none, preferred, currentFlag, currentContext, first or unmatched.
QString organizationSelectionReason(const QList<Organization>& organizations, const QString& requestCode,
                                    const QString& preferredCode, const QString& selectedCode);

} // namespace ResourceCenterVespira
