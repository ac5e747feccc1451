#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QString>

#include <memory>
#include <string>

namespace httplib { class SSLClient; }

namespace mervik::updater {

// Where a request goes: scheme https, host, port (443 when the URL names none), the URL's path
// (without a trailing "/") and its query.
struct HttpsTarget
{
    std::string host;
    int port = 443;
    std::string path;
    std::string query;

    // path + suffix, then "?" + query when there is one.
    std::string pathWith(const std::string& suffix) const;
};

// False for anything but an absolute https URL with a host.
bool parseHttpsUrl(const QString& url, HttpsTarget* out);

// The proxy a request uses: the first HTTP proxy of the list when its host is not empty and its port
// is above 0; entries of other kinds before it are skipped and later ones are not looked at.
struct ProxyChoice
{
    QString host;
    int port = 0;
    bool used() const { return !host.isEmpty() && port > 0; }
};
ProxyChoice chooseProxy(const QList<QNetworkProxy>& proxies);
// chooseProxy over the system's configuration (the environment on Linux) for a request to `url`.
ProxyChoice systemProxyFor(const QString& url);

struct HttpsTimeouts
{
    int connectSec = 0;
    int connectMsec = 0;
    int readSec = 300;
    int writeSec = 5;
};

// A client for one request: TLS with the system's authorities plus those of TARSILON_TEST_CA_FILE,
// server certificate and host name verified, the connection closed after the request. Blocks SIGPIPE in
// the calling thread, which must be the thread that uses the client: a write on a closed connection
// then fails with EPIPE instead of ending the process.
std::unique_ptr<httplib::SSLClient> makeHttpsClient(const HttpsTarget& target, const HttpsTimeouts& timeouts,
                                                    const ProxyChoice& proxy);

} // namespace mervik::updater
