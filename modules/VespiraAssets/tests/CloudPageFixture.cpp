/*
 * Builds what the loopback server serves for the cloud page tests: the organisation JSON with two
 * sites and four data sets, PNG thumbnails for both sites, and a two-organisation reply for the
 * select route. organization() puts the server's origin in front of each site's thumbnail path,
 * and serveThumbnails() registers GET routes at those same paths. Both must therefore be given the
 * same server for the icons to load. siteColor() is shared by the image fill and by tests that
 * check the painted thumbnail colour.
 */
#include "CloudPageFixture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::Reply;

namespace cloudpage {

namespace {

// Builds one data-set record holding one package with one finished data file. The file id is "f-"
// plus the id, its name is the id plus ".ply", and its size is 2048. For example, dataSet("d09",
// "11") gives file "f-d09" named "d09.ply". siteId is written only when the value is not
// undefined; an explicit "0" is still written.
QJsonObject dataSet(const QString& id, const QJsonValue& siteId)
{
    QJsonObject record{{"dataSetId", id}, {"name", "Scan " + id}, {"calculateTypes", QJsonArray{"210"}}};
    if (!siteId.isUndefined())
        record.insert("siteId", siteId);
    const QJsonObject file{{"fid", "f-" + id}, {"name", id + ".ply"}, {"type", "03"}, {"fileType", "01"},
                           {"size", 2048},     {"md5", "0123456789abcdef0123456789abcdef"}};
    record.insert("detail", QJsonObject{{"dataPackages", QJsonArray{QJsonObject{{"id", "p-" + id},
                                                                                {"type", "210"},
                                                                                {"status", "06"},
                                                                                {"dataFiles", QJsonArray{file}}}}}});
    return record;
}

// Encodes a 64x48 image filled with one colour as PNG in memory. Because the thumbnail is a single
// colour, tests can compare the mean colour of its painted area with siteColor.
QByteArray png(const QColor& color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The one path used both in each site's iconUrl and for its served route, so the two always match.
QByteArray thumbnailPath(const QString& siteId)
{
    return LoopbackCloudServer::pathOf("/thumbs/site-" + siteId.toLatin1() + ".png");
}

} // namespace

// Site "11" gets red; any other id, including "12", gets blue.
QColor siteColor(const QString& siteId)
{
    return siteId == QLatin1String("11") ? QColor(220, 40, 40) : QColor(40, 60, 220);
}

QJsonObject organization(const LoopbackCloudServer& server)
{
    const QJsonArray sites{
        QJsonObject{{"id", "11"}, {"name", "North Quarry"}, {"iconUrl", server.origin() + QString::fromLatin1(thumbnailPath("11"))}},
        QJsonObject{{"id", "12"}, {"name", "South Pit"}, {"iconUrl", server.origin() + QString::fromLatin1(thumbnailPath("12"))}}};
    const QJsonArray dataSets{dataSet("d01", "0"), dataSet("d09", "11"), dataSet("d10", "11"), dataSet("d12", "12")};
    // "total" matches the four data sets listed.
    return QJsonObject{{"sites", sites}, {"dataSets", dataSets}, {"total", 4}};
}

void serveThumbnails(LoopbackCloudServer& server)
{
    for (const QString& site : {QStringLiteral("11"), QStringLiteral("12")}) {
        const QByteArray body = png(siteColor(site));
        // Each route captures its own PNG body by value, so the bytes stay valid after the loop
        // moves on.
        server.tls().route("GET", thumbnailPath(site),
                           [body](const tarsilon::test::RecordedRequest&) { return Reply{200, body, "image/png", {}}; });
    }
}

void serveTwoOrganizations(LoopbackCloudServer& server)
{
    const QJsonArray organizations{QJsonObject{{"orgCode", "ORG-1"}, {"orgName", "First"}, {"currentFlag", 1}},
                                   QJsonObject{{"orgCode", "ORG-2"}, {"orgName", "Second"}}};
    server.setReply("GET", LoopbackCloudServer::pathOf("/organizations/actions/select"),
                    Reply{200,
                          QJsonDocument(QJsonObject{{"code", "SUCCESS"}, {"data", organizations}})
                              .toJson(QJsonDocument::Compact),
                          "application/json",
                          {}});
}

} // namespace cloudpage
