#include "RegionalServers.h"

#include "TestCertificateAuthority.h"
#include "VespiraRegions.h"

#include <SettingsStore.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using tarsilon::test::LoopbackCloudServer;

namespace regionalservers {
namespace {

// Indexed by region minus China, matching the `China + i` keys written in SetUp.
LoopbackCloudServer* g_servers[4] = {}; // China, Europe, Japan, North America

} // namespace

Environment::Environment(QString password, QString token)
    : m_password(std::move(password))
    , m_token(std::move(token))
{
}

void Environment::SetUp()
{
    using namespace ResourceCenterVespira;
    const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    QByteArray ini = "[Vespira]\n";
    for (int i = 0; i < 4; ++i) {
        g_servers[i] = new LoopbackCloudServer(QString::fromLatin1(addresses[i]));
        QString error;
        ASSERT_TRUE(g_servers[i]->start(&error)) << error.toStdString();
        g_servers[i]->setAccount("alice", m_password);
        // With no fixed token, each server hands out its own token "tok-<i>", so a test can tell
        // which region answered.
        g_servers[i]->setToken(m_token.isEmpty() ? "tok-" + QString::number(i) : m_token, "Bearer",
                               LoopbackCloudServer::TokenShape::NestedToken);
        ini += serviceRegionApiBaseUrlKey(China + i).toUtf8() + "=" + g_servers[i]->apiBaseUrl().toUtf8() + "\n";
    }
    const QString file = SettingsStore::configFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ini);
    out.close();
    // Trust is set up after the settings file is written and before any test runs, so HTTPS
    // requests to the loopback servers succeed.
    tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
}

void Environment::TearDown()
{
    // The servers are deleted and the slots cleared, so server() can no longer reach a stale
    // pointer after teardown.
    for (auto*& s : g_servers) {
        delete s;
        s = nullptr;
    }
}

LoopbackCloudServer& server(int region)
{
    // No range check: `region` must be one of the four probe regions while the environment is up.
    return *g_servers[region - ResourceCenterVespira::China];
}

void setProbeAnswer(int region, int delayMs, int status)
{
    server(region).setProbeStatus(status);
    tarsilon::test::RouteFault fault;
    fault.delayMs = delayMs;
    // The delay is applied as a fault on the API path of the server's TLS side, and the HTTP
    // status is set separately.
    server(region).tls().setFault(LoopbackCloudServer::ApiPath, fault);
}

} // namespace regionalservers
