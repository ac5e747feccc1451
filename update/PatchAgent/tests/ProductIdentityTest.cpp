/*
 * Checks how ProductInfo reads product and startup XML, how CloudServiceConfig builds its service
 * and help URLs and splits its time-out, and the fixed paths that ConstPath returns. Product XML
 * fixtures are written into a temporary folder. Each case starts from preset values, so the test
 * shows which fields a failed load has already overwritten. Service URLs and the help host are
 * static settings shared by every CloudServiceConfig. The tests set them and then reset them with
 * empty strings, which brings back the defaults for later tests.
 */
#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/ConstPath.h>
#include <PatchAgent/ProductInfo.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mervik::updater;

namespace {

// Writes the given bytes under the given name in the temporary folder and returns the full path;
// an existing file of that name is overwritten.
QString writeXml(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// The non-numeric MinorVersion is read as 0, which is why the loaded version is 2.0.7.
const QByteArray kVersion = "<Version><MajorVersion>2</MajorVersion><MinorVersion>x</MinorVersion>"
                            "<BuildVersion>7</BuildVersion><VersionType>Release</VersionType>"
                            "<VersionDate></VersionDate></Version>";

} // namespace

TEST(ProductIdentity, ProductXmlFixtures)
{
    QTemporaryDir dir;
    struct Case {
        const char* label;
        QByteArray xml;
        bool result;
        const char* version;
        const char* copyright;
        const char* name;
    };
    const Case cases[] = {
        {"complete", "<Any>" + kVersion + "<CopyRight><Info>(c) T</Info></CopyRight><ProductName><Name>Tarsilon</Name>"
                     "</ProductName></Any>", true, "2.0.7", "(c) T", "Tarsilon"},
        {"missing CopyRight keeps the version, not the names", "<P>" + kVersion + "<ProductName><Name>Tarsilon</Name>"
                     "</ProductName></P>", false, "2.0.7", "keep", "keep"},
        {"missing ProductName keeps the notice", "<P>" + kVersion + "<CopyRight><Info>(c) T</Info></CopyRight></P>",
         false, "2.0.7", "(c) T", "keep"},
        {"missing Version changes nothing", "<P><CopyRight><Info>(c) T</Info></CopyRight></P>", false, "9.9.9", "keep", "keep"},
        {"malformed XML changes nothing", "<P>" + kVersion + "<CopyRight>", false, "9.9.9", "keep", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProductInfo info;
        info.setVersion(9, 9, 9);
        info.setCopyRightInfo(QStringLiteral("keep"));
        info.setProductName(QStringLiteral("keep"));
        EXPECT_EQ(info.loadFromProductXml(writeXml(dir, "product.xml", c.xml)), c.result);
        EXPECT_EQ(info.getVersion(), QLatin1String(c.version));
        EXPECT_EQ(info.getCopyRightInfo(), QLatin1String(c.copyright));
        EXPECT_EQ(info.getProductName(), QLatin1String(c.name));
    }
    ProductInfo missing;
    // A file that does not exist fails to load.
    EXPECT_FALSE(missing.loadFromProductXml(dir.filePath(QStringLiteral("absent.xml"))));
}

TEST(ProductIdentity, FullVersionStartupConfigAndTwoPathConstructor)
{
    QTemporaryDir dir;
    const QString product = writeXml(dir, "product.xml", "<P>" + kVersion + "</P>");
    const QString startup = writeXml(dir, "startup.xml",
                                     "<Cfg><Basic><Organization>Tarsilon Org</Organization><MarkName>Tarsilon-ZH"
                                     "</MarkName></Basic></Cfg>");
    // The two-path constructor loads the product file and then the startup configuration.
    const ProductInfo info(product, startup);
    // The Release type appears lower-cased in the full version.
    EXPECT_EQ(info.getFullVersion(), QStringLiteral("2.0.7-release."));
    EXPECT_EQ(info.getVersionType(), QStringLiteral("Release"));
    EXPECT_EQ(info.getOrganizationName(), QStringLiteral("Tarsilon Org"));
    EXPECT_EQ(info.getMarkName(), QStringLiteral("Tarsilon-ZH"));

    ProductInfo noBasic;
    // A startup file without a Basic section fails to load and leaves the organisation empty.
    EXPECT_FALSE(noBasic.loadFromAppStartupConfigXml(writeXml(dir, "other.xml", "<Cfg><Other/></Cfg>")));
    EXPECT_TRUE(noBasic.getOrganizationName().isEmpty());
    // A default ProductInfo reports 0.0.0.
    EXPECT_EQ(ProductInfo().getVersion(), QStringLiteral("0.0.0"));
}

TEST(ProductIdentity, CloudServiceConfigFieldsAndTimeOutSplit)
{
    struct Row { int ms; int sec; int msec; };
    // The milliseconds are split into whole seconds and the remainder: 3500 gives 3 s and 500 ms,
    // and 999 gives 0 s and 999 ms.
    for (const Row& r : {Row{3500, 3, 500}, Row{999, 0, 999}, Row{0, 0, 0}, Row{10000, 10, 0}}) {
        const CloudServiceConfig c(QString(), QString(), QString(), QString(), QString(), QString(), r.ms, false);
        EXPECT_EQ(c.timeoutSec, r.sec) << r.ms;
        EXPECT_EQ(c.timeoutMsec, r.msec) << r.ms;
    }
    const CloudServiceConfig c(QStringLiteral("zh-CN"), QStringLiteral("sn"), QStringLiteral("1.0.0"),
                               QStringLiteral("Tarsilon-ZH"), QStringLiteral("key"), QStringLiteral("secret"), 3500, false);
    EXPECT_EQ(c.baseUrl, QStringLiteral("https://update.tarsilon.invalid"));
    // With no override the service URL equals the base URL, and softMark and markName both take
    // the mark argument.
    EXPECT_EQ(c.serviceBaseUrl, c.baseUrl);
    EXPECT_EQ(c.softMark, QStringLiteral("Tarsilon-ZH"));
    EXPECT_EQ(c.markName, QStringLiteral("Tarsilon-ZH"));
    EXPECT_EQ(c.getAppKey(), QStringLiteral("key"));
    EXPECT_EQ(c.getAppSecret(), QStringLiteral("secret"));
    EXPECT_EQ(CloudServiceConfig::getVersionType(), QStringLiteral("01"));
    // The final true selects the test environment's URL.
    const CloudServiceConfig test(QString(), QString(), QString(), QString(), QString(), QString(), 0, true);
    EXPECT_EQ(test.baseUrl, QStringLiteral("https://update-test.tarsilon.invalid"));

    // The first argument overrides the production URL only; the test URL keeps its default.
    CloudServiceConfig::setServiceUrls(QStringLiteral("https://127.0.0.1:8443/gw"), QString());
    EXPECT_EQ(CloudServiceConfig(QString(), QString(), QString(), QString(), QString(), QString(), 0, false).baseUrl,
              QStringLiteral("https://127.0.0.1:8443/gw"));
    EXPECT_EQ(CloudServiceConfig::testServiceUrl(), QStringLiteral("https://update-test.tarsilon.invalid"));
    // Empty strings clear the overrides, so later configs use the defaults again.
    CloudServiceConfig::setServiceUrls(QString(), QString());
    EXPECT_EQ(CloudServiceConfig::productionServiceUrl(), QStringLiteral("https://update.tarsilon.invalid"));
}

TEST(ProductIdentity, CloudDocumentUrls)
{
    const QString site = QStringLiteral("https://help.tarsilon.invalid");
    struct Row { const char* language; const char* mark; int type; QString expected; };
    // The type is printed as two digits, and an unknown type such as 7 falls back to 00. Type 3
    // builds a video-tutorial link that uses the mark as the platform and drops the language.
    const Row rows[] = {
        {"zh-CN", "ABC", 1, site + "/help-center?softMark=ABC&catalogId=65&type=01&language=zh-CN"},
        {"zh-CN", "ABC", 0, site + "/help-center?softMark=ABC&catalogId=65&type=00&language=zh-CN"},
        {"en-US", "ABC", 2, site + "/help-center?softMark=ABC&catalogId=65&type=02&language=en-US"},
        {"en-US", "ABC", 7, site + "/help-center?softMark=ABC&catalogId=65&type=00&language=en-US"},
        {"zh-CN", "linux", 3, site + "/video-tutorial/list?platform=linux"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CloudServiceConfig::getCloudDocumentUrl(QLatin1String(r.language), QLatin1String(r.mark),
                                                          CloudDocumentType(r.type)),
                  r.expected)
            << r.type;
    // Overrides the help host for every URL built afterwards; the empty string on the reset
    // restores the default.
    CloudServiceConfig::setHelpSiteHost(QStringLiteral("docs.example.invalid"));
    EXPECT_TRUE(CloudServiceConfig::getCloudDocumentUrl(QString(), QString(), CloudDocumentType::VideoTutorial)
                    .startsWith(QStringLiteral("https://docs.example.invalid/")));
    CloudServiceConfig::setHelpSiteHost(QString());
    EXPECT_EQ(CloudServiceConfig::helpSiteHost(), QStringLiteral("help.tarsilon.invalid"));
}

TEST(ProductIdentity, ConstPathRows)
{
    const QString app = QCoreApplication::applicationDirPath();
    struct Row { const char* label; QString actual; QString expected; };
    // The product and startup paths are built under the application folder; the icon paths are Qt
    // resource paths.
    const Row rows[] = {
        {"normalize", ConstPath::normalizePathSeparators(QStringLiteral("a\\b/c")), QStringLiteral("a/b/c")},
        {"product.xml", ConstPath::getAppProductXmlFilePath(), app + "/product/product.xml"},
        {"startup config", ConstPath::getAppStartupConfigPath(), app + "/config/MervikAppStartupConfig.xml"},
        {"recent path", ConstPath::getRecentPathFile(), QStringLiteral("/RecentPath.config")},
        {"config documents", ConstPath::getConfigDocumentsPath(), QString()},
        {"global icons", ConstPath::getIconPathOfGlobal(), QStringLiteral(":/Quarrydesk/res/icon/theme_dark/Global")},
        {"xref icons", ConstPath::getIconPathOfXref(), QStringLiteral(":/Quarrydesk/res/icon/theme_dark/DataExchange/Xref")},
        {"project name", ConstPath::getProjectDirectoryNameTemplate(), QStringLiteral("%1_dwg_project")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.actual, r.expected) << r.label;
    // Working out the paths does not create the product folder.
    EXPECT_FALSE(QDir(app + QStringLiteral("/product")).exists());
}
