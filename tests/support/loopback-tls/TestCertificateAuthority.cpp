/*
 * Builds a two-level certificate chain in memory with OpenSSL: a self-signed CA and a server
 * certificate signed by it for localhost and the loopback addresses, each with its own new P-256
 * key. create() makes the keys and both certificates, then writes only the CA certificate as PEM
 * through a QSaveFile. forThisRun() does this once per process and returns the same authority on
 * every later call. The object owns the keys and certificates and frees them in its destructor.
 */
#include "TestCertificateAuthority.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <mutex>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tarsilon::test {

namespace {

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    // The context names both issuer and subject, so "hash" and "keyid:always" take their key
    // identifiers from the right certificates.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // The extension is freed here on success as well, after X509_add_ext has added it.
    X509_EXTENSION_free(ext);
    return ok;
}

X509* makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey)
{
    X509* cert = X509_new();
    if (!cert)
        return nullptr;
    // Sixteen random bytes form the serial; clearing the top bit keeps the ASN.1 integer positive.
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // A version field of 2 means X.509 v3, which the extensions below require.
    X509_set_version(cert, 2);
    // Valid from an hour before now, so small clock differences do not make it not yet valid,
    // until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, subjectKey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tarsilon tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate is self-signed: its issuer name is its own subject and it
    // is signed with its own key.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    bool ok = true;
    if (!issuer) {
        ok = addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE")
             && addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign")
             && addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        // The subject alternative names cover every address a server may bind, so the host check
        // passes on each of them.
        ok = addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE")
             && addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment")
             && addExtension(cert, signer, NID_ext_key_usage, "serverAuth")
             && addExtension(cert, signer, NID_authority_key_identifier, "keyid:always")
             && addExtension(cert, signer, NID_subject_alt_name,
                             "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:127.0.0.4,IP:127.0.0.5,IP:::1");
    }
    // Signed with SHA-256 by the issuer's key, which is the CA's own key for the CA itself; on
    // failure the partly built certificate is freed.
    if (!ok || X509_sign(cert, issuerKey, EVP_sha256()) <= 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

QByteArray pemOf(X509* cert)
{
    // The PEM text is copied into the QByteArray before the memory BIO that holds it is freed.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

} // namespace

TestCertificateAuthority::~TestCertificateAuthority()
{
    X509_free(m_serverCert);
    EVP_PKEY_free(m_serverKey);
    X509_free(m_caCert);
    EVP_PKEY_free(m_caKey);
}

std::shared_ptr<TestCertificateAuthority> TestCertificateAuthority::create(const QString& folder)
{
    // Every early return drops this shared_ptr, and the destructor frees whatever was made; the
    // OpenSSL free functions accept null for the parts not yet made.
    std::shared_ptr<TestCertificateAuthority> ca(new TestCertificateAuthority);
    ca->m_caKey = EVP_EC_gen("P-256");
    ca->m_serverKey = EVP_EC_gen("P-256");
    if (!ca->m_caKey || !ca->m_serverKey)
        return nullptr;
    ca->m_caCert = makeCertificate(ca->m_caKey, "Tarsilon test CA", nullptr, ca->m_caKey);
    if (!ca->m_caCert)
        return nullptr;
    ca->m_serverCert = makeCertificate(ca->m_serverKey, "localhost", ca->m_caCert, ca->m_caKey);
    if (!ca->m_serverCert)
        return nullptr;
    ca->m_caPem = pemOf(ca->m_caCert);
    if (!QDir().mkpath(folder))
        return nullptr;
    ca->m_caPemFile = QDir(folder).absoluteFilePath(QStringLiteral("test-ca.pem"));
    // QSaveFile writes to a temporary file and renames it on commit, so readers never see a
    // half-written PEM.
    QSaveFile file(ca->m_caPemFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(ca->m_caPem) != ca->m_caPem.size() || !file.commit())
        return nullptr;
    return ca;
}

std::shared_ptr<const TestCertificateAuthority> TestCertificateAuthority::forThisRun()
{
    // call_once builds the authority once even when threads race on the first call. A null result
    // is kept as well, so a failure is not retried.
    static std::once_flag once;
    static std::shared_ptr<const TestCertificateAuthority> ca;
    std::call_once(once, [] {
        QString root = qEnvironmentVariable("TARSILON_TEST_ROOT");
        // The process id in the folder name keeps test processes that run in parallel apart.
        if (root.isEmpty())
            root = QDir::tempPath() + QStringLiteral("/tarsilon-test-ca-%1").arg(QCoreApplication::applicationPid());
        ca = create(root + QStringLiteral("/loopback-tls"));
    });
    return ca;
}

void TestCertificateAuthority::trustInThisProcess() const
{
    // Only sets the environment variable; the clients read it themselves.
    qputenv("TARSILON_TEST_CA_FILE", QFile::encodeName(m_caPemFile));
}

} // namespace tarsilon::test
