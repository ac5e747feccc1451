#include <PatchAgent/ProductInfo.h>

#include "XmlTwoLevels.h"

#include <QFile>
#include <QXmlStreamReader>

namespace mervik::updater {

namespace {

// Files larger than 1 MiB are refused before any parsing.
constexpr qint64 kMaxXmlBytes = 1024 * 1024;

int decimalOrZero(const QString& text)
{
    bool ok = false;
    // " 12 " gives 12; "1.5", "x" or empty text give 0.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

bool readXmlTwoLevels(const QString& path, XmlTwoLevels* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMaxXmlBytes)
        return false;
    XmlTwoLevels result;
    QXmlStreamReader xml(&file);
    // The root is depth 1, sections depth 2, keys depth 3:
    // <Product><Version><MajorVersion>3</MajorVersion> yields section "Version" and value
    // "Version/MajorVersion" = "3".
    int depth = 0;
    QString section;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 2) {
                section = xml.name().toString();
                result.sections.insert(section);
            } else if (depth == 3) {
                const QString key = section + QLatin1Char('/') + xml.name().toString();
                // Takes the key's text together with the text of nested elements, so this loop
                // never sees anything deeper than depth 3.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // readElementText consumed the end element
                // For a repeated key, the first occurrence is kept.
                if (!result.values.contains(key))
                    result.values.insert(key, text);
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // On a parse error `out` is left untouched.
    if (xml.hasError())
        return false;
    *out = std::move(result);
    return true;
}

ProductInfo::ProductInfo(const QString& productXmlPath, const QString& startupConfigXmlPath)
{
    loadFromProductXml(productXmlPath);
    loadFromAppStartupConfigXml(startupConfigXmlPath);
}

QString ProductInfo::getVersion() const
{
    return QStringLiteral("%1.%2.%3").arg(m_majorVersion).arg(m_minorVersion).arg(m_buildVersion);
}

QString ProductInfo::getFullVersion() const
{
    // Version 3.1.7 with type "Release" yields "3.1.7-release." followed by the VersionDate text.
    return QStringLiteral("%1-%2.%3").arg(getVersion(), m_versionType.toLower(), m_versionDate);
}

void ProductInfo::setVersion(int major, int minor, int build)
{
    m_majorVersion = major;
    m_minorVersion = minor;
    m_buildVersion = build;
}

bool ProductInfo::loadFromProductXml(const QString& path)
{
    XmlTwoLevels xml;
    if (!readXmlTwoLevels(path, &xml) || !xml.has(QStringLiteral("Version")))
        return false;
    const QString version = QStringLiteral("Version");
    m_majorVersion = decimalOrZero(xml.text(version, QStringLiteral("MajorVersion")));
    m_minorVersion = decimalOrZero(xml.text(version, QStringLiteral("MinorVersion")));
    m_buildVersion = decimalOrZero(xml.text(version, QStringLiteral("BuildVersion")));
    m_versionType = xml.text(version, QStringLiteral("VersionType"));
    m_versionDate = xml.text(version, QStringLiteral("VersionDate"));
    if (!xml.has(QStringLiteral("CopyRight")))
        return false;
    m_copyRightInfo = xml.text(QStringLiteral("CopyRight"), QStringLiteral("Info"));
    if (!xml.has(QStringLiteral("ProductName")))
        return false;
    m_productName = xml.text(QStringLiteral("ProductName"), QStringLiteral("Name"));
    return true;
}

bool ProductInfo::loadFromAppStartupConfigXml(const QString& path)
{
    XmlTwoLevels xml;
    if (!readXmlTwoLevels(path, &xml) || !xml.has(QStringLiteral("Basic")))
        return false;
    m_organizationName = xml.text(QStringLiteral("Basic"), QStringLiteral("Organization"));
    m_markName = xml.text(QStringLiteral("Basic"), QStringLiteral("MarkName"));
    return true;
}

} // namespace mervik::updater
