#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace tarsilon::test {

// A certificate authority made in memory with OpenSSL for one test run, and a server certificate it
// signed for "localhost", 127.0.0.1 to 127.0.0.5 and ::1 (EC P-256, valid from an hour ago for a day).
// Nothing is committed: only the CA's certificate is written, as PEM, for clients to trust.
class TestCertificateAuthority
{
public:
    // The authority of this process, made on first use; its PEM lies in the run's temporary folder
    // (TARSILON_TEST_ROOT when set, else the system's temporary folder). Null when OpenSSL failed.
    static std::shared_ptr<const TestCertificateAuthority> forThisRun();
    // A new authority whose PEM is written to `folder`/test-ca.pem. Null when anything failed.
    static std::shared_ptr<TestCertificateAuthority> create(const QString& folder);

    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    QString caPemFile() const { return m_caPemFile; }
    QByteArray caPem() const { return m_caPem; }
    // Owned by the authority; valid while it lives.
    X509* serverCertificate() const { return m_serverCert; }
    EVP_PKEY* serverKey() const { return m_serverKey; }

    // Points TARSILON_TEST_CA_FILE at this authority's PEM, so the viewer's clients trust it.
    void trustInThisProcess() const;

private:
    TestCertificateAuthority() = default;

    EVP_PKEY* m_caKey = nullptr;
    X509* m_caCert = nullptr;
    EVP_PKEY* m_serverKey = nullptr;
    X509* m_serverCert = nullptr;
    QByteArray m_caPem;
    QString m_caPemFile;
};

} // namespace tarsilon::test
