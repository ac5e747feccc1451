/*
 * Builds what a package request needs. parseHttpsUrl splits a URL into host, port, path and query,
 * which pathWith later joins back into the request target. systemProxyFor picks an HTTP proxy from
 * the system's configuration, and makeHttpsClient combines the target, the time-outs and that
 * proxy into a verifying TLS client. Each client gets a fresh trust store holding the default
 * authorities plus those of the optional test file.
 */
#include "HttpsRequest.h"

#include "PatchAgentLog.h"

#include <TarsilonTestTrust.h>

#include <QFile>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>

namespace mervik::updater {

// With path "/pkg" and query "a=1", pathWith("") gives "/pkg?a=1". An empty path with an empty
// suffix becomes "/", so a bare host still yields a valid target.
std::string HttpsTarget::pathWith(const std::string& suffix) const
{
    std::string result = path + suffix;
    if (result.empty())
        result = "/";
    if (!query.empty())
        result += "?" + query;
    return result;
}

bool parseHttpsUrl(const QString& text, HttpsTarget* out)
{
    // StrictMode rejects loosely encoded input instead of correcting it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const int port = url.port(443);
    if (port <= 0 || port > 65535)
        return false;
    HttpsTarget target;
    // The host is fully decoded; path and query stay encoded as they go on the wire.
    target.host = url.host(QUrl::FullyDecoded).toStdString();
    target.port = port;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    target.path = path.toStdString();
    target.query = url.query(QUrl::FullyEncoded).toStdString();
    *out = std::move(target);
    return true;
}

ProxyChoice chooseProxy(const QList<QNetworkProxy>& proxies)
{
    // Only the first HTTP proxy decides. If it lacks a host or a port, no proxy is used, even when
    // a later entry would do.
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() != QNetworkProxy::HttpProxy)
            continue;
        ProxyChoice choice{proxy.hostName(), proxy.port()};
        return choice.used() ? choice : ProxyChoice{};
    }
    return {};
}

ProxyChoice systemProxyFor(const QString& url)
{
    const QNetworkProxyQuery query(QUrl(url), QNetworkProxyQuery::UrlRequest);
    return chooseProxy(QNetworkProxyFactory::systemProxyForQuery(query));
}

namespace {

X509_STORE* makeTrustStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    X509_STORE_set_default_paths(store);
    // An empty test path adds nothing. A file that fails to load is logged, and the store is still
    // returned with the default authorities.
    const QString extra = TarsilonTestTrust::testCaFile();
    if (!extra.isEmpty()) {
        const QByteArray path = QFile::encodeName(extra);
        if (X509_STORE_load_file(store, path.constData()) != 1)
            qCWarning(lcPatchAgent) << "cannot load the authorities of TARSILON_TEST_CA_FILE:" << extra;
    }
    return store;
}

} // namespace

std::unique_ptr<httplib::SSLClient> makeHttpsClient(const HttpsTarget& target, const HttpsTimeouts& timeouts,
                                                    const ProxyChoice& proxy)
{
    // TLS writes go through write(2): on a connection the server or stop() has closed they would raise
    // SIGPIPE and end the whole viewer. The client is used on the thread that makes it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to the calling thread and stays in place after the client is gone.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    auto client = std::make_unique<httplib::SSLClient>(target.host, target.port);
    client->enable_server_certificate_verification(true);
    client->set_ca_cert_store(makeTrustStore());
    // The name is also checked by OpenSSL during the handshake: the HTTP library's own check of IP
    // addresses is not reliable.
    if (SSL_CTX* ctx = client->ssl_context()) {
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
        unsigned char ip[16];
        // Literal IPv4 and IPv6 hosts are matched against the certificate's IP addresses, other
        // hosts against its names.
        const bool isIp = ::inet_pton(AF_INET, target.host.c_str(), ip) == 1
                          || ::inet_pton(AF_INET6, target.host.c_str(), ip) == 1;
        if (isIp)
            X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, target.host.c_str(), 0);
    }
    // No keep-alive: each client serves one request, and the connection closes after it.
    client->set_keep_alive(false);
    // connectMsec is passed as microseconds, hence the factor of 1000.
    client->set_connection_timeout(timeouts.connectSec, timeouts.connectMsec * 1000);
    client->set_read_timeout(timeouts.readSec, 0);
    client->set_write_timeout(timeouts.writeSec, 0);
    if (proxy.used())
        client->set_proxy(proxy.host.toStdString(), proxy.port);
    return client;
}

} // namespace mervik::updater
