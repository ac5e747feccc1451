#pragma once

#include <QString>

namespace mervik::updater {

// Identity of the installed product: version numbers, release kind and date, legal notice, product and
// organisation names and the mark name under which the update service knows it. A plain value.
class ProductInfo
{
public:
    ProductInfo() = default;
    // Default value, then the two loaders below; their results are not reported.
    ProductInfo(const QString& productXmlPath, const QString& startupConfigXmlPath);

    // "major.minor.build", e.g. "1.0.0".
    QString getVersion() const;
    // getVersion() + "-" + lower-cased version type + "." + version date, e.g. "1.0.0-release.20260915".
    QString getFullVersion() const;
    QString getVersionType() const { return m_versionType; }
    QString getVersionDate() const { return m_versionDate; }
    QString getCopyRightInfo() const { return m_copyRightInfo; }
    QString getProductName() const { return m_productName; }
    QString getOrganizationName() const { return m_organizationName; }
    QString getMarkName() const { return m_markName; }

    void setVersion(int major, int minor, int build);
    void setVersionType(const QString& value) { m_versionType = value; }
    void setVersionDate(const QString& value) { m_versionDate = value; }
    void setCopyRightInfo(const QString& value) { m_copyRightInfo = value; }
    void setProductName(const QString& value) { m_productName = value; }
    void setOrganizationName(const QString& value) { m_organizationName = value; }
    void setMarkName(const QString& value) { m_markName = value; }

    // Reads Version/{MajorVersion,MinorVersion,BuildVersion,VersionType,VersionDate}, CopyRight/Info and
    // ProductName/Name under the root element. A missing, unreadable or malformed file, or a missing
    // "Version", changes nothing and answers false; a missing "CopyRight" or "ProductName" answers false
    // after keeping what was read before it. A number that is not decimal text reads as 0.
    bool loadFromProductXml(const QString& path);
    // Reads Basic/{Organization,MarkName} under the root element; false (nothing changed) when the file
    // or "Basic" is missing or unreadable.
    bool loadFromAppStartupConfigXml(const QString& path);

private:
    int m_majorVersion = 0;
    int m_minorVersion = 0;
    int m_buildVersion = 0;
    QString m_versionType;
    QString m_versionDate;
    QString m_copyRightInfo;
    QString m_productName;
    QString m_organizationName;
    QString m_markName;
};

} // namespace mervik::updater
