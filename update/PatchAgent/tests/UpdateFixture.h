#pragma once

// Shared pieces of the update tests: a loopback update server offering one package, a manager
// configuration pointing at it, and a log of announced statuses.

#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeManager.h>

#include "LoopbackUpdateServer.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace tarsilon::test {

constexpr qint64 kMiB = 1024 * 1024;
// Read time-out of transfers the test server holds on purpose: long enough that a starved machine never
// ends them before the test acts on them.
constexpr int kHeldTransferReadSec = 120;

// A file of `size` pseudo-random bytes (fixed seed); its MD5 in upper-case hex.
inline QByteArray writePackage(const QString& path, qint64 size, quint32 seed = 7)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QRandomGenerator rng(seed);
    QByteArray block(int(kMiB), Qt::Uninitialized);
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (qint64 left = size; left > 0;) {
        rng.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const int n = int(std::min<qint64>(left, block.size()));
        file.write(block.constData(), n);
        md5.addData(block.constData(), n);
        left -= n;
    }
    return md5.result().toHex().toUpper();
}

inline QByteArray md5Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (file.open(QIODevice::ReadOnly))
        md5.addData(&file);
    return md5.result().toHex().toUpper();
}

// Every status a manager announces, in order.
struct StatusLog
{
    explicit StatusLog(mervik::updater::UpgradeManager* manager)
    {
        QObject::connect(manager, &mervik::updater::UpgradeManager::statusChanged, manager,
                         [this](const mervik::updater::UpgradeStatus& s) { statuses.append(int(s.status())); });
    }
    bool saw(int status) const { return statuses.contains(status); }
    // The announced statuses that are among `wanted`, in order.
    QList<int> only(const QList<int>& wanted) const
    {
        QList<int> out;
        for (int s : statuses)
            if (wanted.contains(s))
                out.append(s);
        return out;
    }
    QList<int> statuses;
};

// A loopback update server offering the package "Tarsilon_1.2.0.run" of `packageSize` bytes, and the
// configuration of a manager (installed version 1.0.0) that talks to it.
class UpdateFixture : public ::testing::Test
{
protected:
    static constexpr const char* kPackageName = "Tarsilon_1.2.0.run";

    void SetUp() override
    {
        for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(var);
        TestCertificateAuthority::forThisRun()->trustInThisProcess();
        ASSERT_TRUE(server.start());
        mervik::updater::CloudServiceConfig::setServiceUrls(server.baseUrl(), QString());
        root = tempRoot() + QStringLiteral("/update-") + QString::fromLatin1(
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(root).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/served"));
        downloadDir = root + QStringLiteral("/download");
        servedPath = root + QStringLiteral("/served/") + QLatin1String(kPackageName);
        servedMd5 = writePackage(servedPath, packageSize());
        packageUrl = server.addPackage(QLatin1String(kPackageName), servedPath);
        offer(false);
    }
    void TearDown() override { mervik::updater::CloudServiceConfig::setServiceUrls(QString(), QString()); }

    virtual qint64 packageSize() const { return 20 * kMiB; }

    void offer(bool wrongMd5, const QString& md5Override = QStringLiteral("-"))
    {
        QJsonObject o = server.offerFor(QLatin1String(kPackageName), QStringLiteral("1.2.0"), QStringLiteral("u-42"),
                                        wrongMd5);
        if (md5Override != QLatin1String("-"))
            o.insert(QStringLiteral("fileMd5"), md5Override);
        server.setOffer(o);
    }

    mervik::updater::UpgradeConfig config(int timeOutMs = 10000) const
    {
        mervik::updater::ProductInfo product;
        product.setVersion(1, 0, 0);
        product.setProductName(QStringLiteral("Tarsilon"));
        product.setOrganizationName(QStringLiteral("Tarsilon"));
        product.setMarkName(QStringLiteral("Tarsilon-ZH"));
        return mervik::updater::UpgradeConfig(
            product, root, QStringLiteral("q7wz3m5pkx2d"), QStringLiteral("0123456789abcdef0123456789abcdef"),
            downloadDir, root + QStringLiteral("/updater"), QStringLiteral("zh_CN"), QString(),
            QStringLiteral("a1f08d6c42b9e7305d8c61fa9b2e4c70"), QString(), timeOutMs, true, false);
    }

    QString packagePath() const { return downloadDir + QLatin1Char('/') + QLatin1String(kPackageName); }
    QString statePath() const { return downloadDir + QStringLiteral("/.download_state.json"); }
    QByteArray packageRoute() const { return QByteArray("/packages/") + kPackageName; }

    // Runs the check of a fresh manager to UpdateAvailable.
    bool reachUpdateAvailable(mervik::updater::UpgradeManager& manager)
    {
        spin(5); // the machine enters Idle once the event loop runs
        manager.checkUpdate();
        return waitUntil([&] { return manager.getStatus().status() == mervik::updater::UpgradeStatus::UpdateAvailable; },
                         10000);
    }

    QStringList replyCodes() const
    {
        QStringList codes;
        for (const auto& r : server.upgradeReplies())
            codes.append(r.status);
        return codes;
    }

    LoopbackUpdateServer server;
    QString root;
    QString downloadDir;
    QString servedPath;
    QByteArray servedMd5;
    QString packageUrl;
};

} // namespace tarsilon::test
