#pragma once

// Four loopback cloud servers, one per service region (China, Europe, Japan, North America on 127.0.0.2
// to 127.0.0.5), named by the settings file as the regions' API base URLs, so that region detection and
// sign-in reach them. Started once per test binary by the environment; the test CA is trusted in-process.
#include "LoopbackCloudServer.h"

#include <gtest/gtest.h>

namespace regionalservers {

// The server of a probe region (China .. NorthAmerica); valid while the environment is up.
tarsilon::test::LoopbackCloudServer& server(int region);

// The environment to register with ::testing::AddGlobalTestEnvironment. Every server knows the account
// "alice" with `password`; its login hands out `token` (empty: "tok-<n>", n counting from 0 for China).
class Environment : public ::testing::Environment
{
public:
    explicit Environment(QString password, QString token = QString());
    void SetUp() override;
    void TearDown() override;

private:
    QString m_password;
    QString m_token;
};

// Every probe of the region's server answers after `delayMs` (0: at once), with HTTP `status`.
void setProbeAnswer(int region, int delayMs, int status = 404);

} // namespace regionalservers
