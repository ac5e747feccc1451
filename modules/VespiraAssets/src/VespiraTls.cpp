/*
 * Builds the TLS configuration from the process default with peer verification required. When
 * TarsilonTestTrust::testCaFile() names a file, it adds that PEM file's certificate authorities.
 */
#include "VespiraTls.h"

#include "VespiraLog.h"

#include <TarsilonTestTrust.h>

#include <QSslCertificate>

namespace ResourceCenterVespira {

QSslConfiguration tlsConfiguration()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = TarsilonTestTrust::testCaFile();
    if (!extra.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(extra, QSsl::Pem);
        // A file that yields no certificates only logs a warning, and the configuration keeps the
        // system authorities alone.
        if (authorities.isEmpty())
            qCWarning(lcVespira) << "cannot load the authorities of TARSILON_TEST_CA_FILE:" << extra;
        else
            tls.addCaCertificates(authorities);
    }
    return tls;
}

} // namespace ResourceCenterVespira
