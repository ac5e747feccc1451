/*
 * Turns the gateway's organization replies into Organization rows and builds the texts that log
 * how an organization was selected. parseOrganizationList walks the envelope list and reads code
 * and name through readRow. It drops rows whose code is empty, then adds the role and the two
 * flags through flagValue. parseUserInfoOrganization reuses readRow on the "data" object alone.
 * describeOrganizations and organizationSelectionReason only read the rows passed to them.
 */
#include "VespiraOrganizations.h"

#include "VespiraGatewayJson.h"

#include <QJsonArray>

namespace ResourceCenterVespira {

namespace {

// A number is set when jsonInteger gives 1. A string is set when its trimmed text parses as a
// base-10 integer equal to 1, so "1", " 1 " and "01" are set but "1.0" and "true" are not.
// Booleans, null, arrays and objects are always unset.
bool flagValue(const QJsonValue& value)
{
    if (value.isDouble())
        return jsonInteger(value) == 1;
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        return ok && n == 1;
    }
    return false;
}

Organization readRow(const QJsonObject& row)
{
    Organization o;
    o.orgCode = jsonText(row.value(QLatin1String("orgCode")));
    o.orgName = jsonText(row.value(QLatin1String("orgName")));
    return o;
}

} // namespace

QList<Organization> parseOrganizationList(const QJsonObject& root)
{
    QList<Organization> organizations;
    const QJsonArray rows = envelopeList(root);
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        Organization o = readRow(row);
        // Role and flags are read only after this test, so every returned row has a non-empty
        // code.
        if (o.orgCode.isEmpty())
            continue;
        o.roleCode = jsonText(row.value(QLatin1String("roleCode")));
        o.currentFlag = flagValue(row.value(QLatin1String("currentFlag")));
        o.defaultInitFlag = flagValue(row.value(QLatin1String("defaultInitFlag")));
        organizations.append(o);
    }
    return organizations;
}

Organization parseUserInfoOrganization(const QJsonObject& root)
{
    return readRow(root.value(QLatin1String("data")).toObject());
}

QString describeOrganizations(const QList<Organization>& organizations)
{
    QStringList rows;
    for (const Organization& o : organizations) {
        QStringList flags;
        if (o.defaultInitFlag)
            flags << QStringLiteral("defaultInitFlag");
        if (o.currentFlag)
            flags << QStringLiteral("currentFlag");
        rows << QStringLiteral("%1[%2]").arg(o.orgCode, flags.isEmpty() ? QStringLiteral("none")
                                                                         : flags.join(QLatin1Char('+')));
    }
    return rows.join(QLatin1Char(';'));
}

// The checks run in this priority, so a code that is both preferred and flagged current reports
// "preferred". Example: rows A (current) and B, preferred blank, request "B", selected "B": not
// preferred, B is not flagged, the request matches, so the result is "currentContext".
QString organizationSelectionReason(const QList<Organization>& organizations, const QString& requestCode,
                                    const QString& preferredCode, const QString& selectedCode)
{
    if (selectedCode.isEmpty())
        return QStringLiteral("none");
    // Preferred and request codes are trimmed, but selectedCode and the row codes are compared
    // exactly as given.
    if (!preferredCode.trimmed().isEmpty() && preferredCode.trimmed() == selectedCode)
        return QStringLiteral("preferred");
    for (const Organization& o : organizations) {
        if (o.orgCode == selectedCode && o.currentFlag)
            return QStringLiteral("currentFlag");
    }
    if (!requestCode.trimmed().isEmpty() && requestCode.trimmed() == selectedCode)
        return QStringLiteral("currentContext");
    if (!organizations.isEmpty() && organizations.first().orgCode == selectedCode)
        return QStringLiteral("first");
    return QStringLiteral("unmatched");
}

} // namespace ResourceCenterVespira
