#pragma once

#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeRecords.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mervik::updater {

// The signed header set of one request: User-Agent, Content-Type, AppKey, Nonce, CurTime, CheckSum,
// Mark-Name and Content-Language.
std::vector<std::pair<std::string, std::string>> signedHeaders(const CloudServiceConfig& config, quint64 nonce,
                                                               qint64 curTime);
// Lower-case hexadecimal SHA-1 over the UTF-8 bytes of secret + nonce + curTime.
QByteArray checkSum(const QString& appSecret, quint64 nonce, qint64 curTime);

// The "url" of the first "public" entry of a server-hosts reply, when it is an absolute https URL
// with a host; empty otherwise.
QString parseServerUrl(const QByteArray& body);

struct UpgradeCheckAnswer
{
    enum Kind { Nothing, Package, LatestAlready } kind = Nothing;
    RemotePackageInfo package;
};
// A status-200 body of the upgrade check.
UpgradeCheckAnswer parseUpgradeCheck(const QByteArray& body);
// A status-200 body of the feedback-page request: the address, or nothing.
std::optional<QString> parseFeedbackUrl(const QByteArray& body);

// The service's code for an upgrade reply: "03" installed, "04" validation or install failed,
// "05" install cancelled, "02" otherwise.
QString upgradeReplyCode(int status);

QByteArray upgradeCheckBody(const CloudServiceConfig& config);
QByteArray upgradeReplyBody(const CloudServiceConfig& config, const QString& uuid, int status, const QString& message);
QByteArray feedbackBody(const CloudServiceConfig& config);

} // namespace mervik::updater
