#include "UpgradeRules.h"

#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeRecords.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace mervik::updater {

namespace {

constexpr qint64 kMaxStatusFileBytes = 64 * 1024;

qint64 versionPart(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const qint64 value = parts.at(i).toLongLong(&ok, 10);
    return ok ? value : 0;
}

QString blockVersion(const QString& block, const QRegularExpression& versionPattern,
                     const QRegularExpression& separator, const QRegularExpression& number)
{
    const QRegularExpressionMatch match = versionPattern.match(block);
    if (match.hasMatch())
        return match.captured(1);
    const QStringList words = block.split(separator, Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (number.match(word).hasMatch())
            return word;
    }
    return QString();
}

QString blockHtml(const QString& block)
{
    QStringList lines = block.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString escaped = lines.at(i).toHtmlEscaped();
        lines[i] = i == 0 ? QStringLiteral("<h4 style='line-height: 0.5; font-weight: bold;'>%1</h4>").arg(escaped)
                          : QStringLiteral("<p style='line-height: 0.5; font-weight: normal;'>%1</p>").arg(escaped);
    }
    return lines.join(QLatin1Char('\n'));
}

bool sameService(const QUrl& url, const QString& configured)
{
    const QUrl base(configured);
    return base.isValid() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
           && url.port(443) == base.port(443);
}

} // namespace

int compareDottedVersions(const QString& left, const QString& right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    const int count = std::max(a.size(), b.size());
    for (int i = 0; i < count; ++i) {
        const qint64 x = versionPart(a, i);
        const qint64 y = versionPart(b, i);
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    return 0;
}

QString releaseNotesBetween(const QString& notes, const QString& fromVersion, const QString& toVersion,
                            const QString& productName)
{
    if (notes.isEmpty() || fromVersion.isEmpty() || toVersion.isEmpty())
        return notes;
    QString normalized = notes;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList blocks = normalized.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    const QRegularExpression versionPattern(QRegularExpression::escape(productName)
                                            + QStringLiteral("[-_ ]*([0-9]+(?:\\.[0-9]+)*)"));
    const QRegularExpression separator(QStringLiteral("\\s+"));
    const QRegularExpression number(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*$"));
    QStringList taken;
    for (const QString& block : blocks) {
        const QString version = blockVersion(block, versionPattern, separator, number);
        if (version.isEmpty())
            continue;
        if (compareDottedVersions(version, fromVersion) > 0 && compareDottedVersions(version, toVersion) <= 0)
            taken.append(blockHtml(block));
    }
    if (taken.isEmpty())
        return notes;
    return taken.join(QStringLiteral("<br style='line-height: 0.2;'>"));
}

void removeOlderPackages(const QString& dir, const QString& productName)
{
    const QDir folder(dir);
    if (dir.isEmpty() || !folder.exists())
        return;
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.run")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    bool keptNewest = false;
    for (const QFileInfo& file : files) {
        if (!file.fileName().startsWith(productName))
            continue;
        if (!keptNewest) {
            keptNewest = true;
            continue;
        }
        QFile::remove(file.absoluteFilePath());
    }
}

QString upgradeStatusFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QStringLiteral("/UpgradeStatus.json");
}

bool writeUpgradeStatusFile(const QString& path, const UpgradeStatusRecord& r)
{
    const QJsonObject object{
        {QStringLiteral("serverUrl"), r.serverUrl},
        {QStringLiteral("version"), r.version},
        {QStringLiteral("filePath"), r.filePath},
        {QStringLiteral("uuid"), r.uuid},
        {QStringLiteral("status"), int(UpgradeStatus::UpdaterStarting)},
        {QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(Qt::ISODate)},
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit();
}

std::optional<UpgradeStatusRecord> readUpgradeStatusFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxStatusFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxStatusFileBytes);
    if (bytes.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.isEmpty())
        return std::nullopt;
    UpgradeStatusRecord r;
    r.serverUrl = o.value(QLatin1String("serverUrl")).toString();
    r.version = o.value(QLatin1String("version")).toString();
    r.filePath = o.value(QLatin1String("filePath")).toString();
    r.uuid = o.value(QLatin1String("uuid")).toString();
    r.status = o.value(QLatin1String("status")).toInt(0);
    return r;
}

bool isConfiguredServiceUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    return sameService(url, CloudServiceConfig::productionServiceUrl())
           || sameService(url, CloudServiceConfig::testServiceUrl());
}

} // namespace mervik::updater
