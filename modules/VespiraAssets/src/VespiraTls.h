#pragma once

#include <QSslConfiguration>

namespace ResourceCenterVespira {

// The TLS settings of every cloud request: the system's authorities, plus those of
// TARSILON_TEST_CA_FILE when a test sets it; the peer and its host name are always verified.
QSslConfiguration tlsConfiguration();

} // namespace ResourceCenterVespira
