#pragma once

#include <QString>
#include <QtGlobal>

// Extra certificate authorities that the viewer's HTTPS clients trust besides the system's.
namespace TarsilonTestTrust {

// Test hook: when the environment variable TARSILON_TEST_CA_FILE names a file, it is a PEM file whose
// authorities the update library's client and the cloud plug-in trust in addition to the system store,
// so that tests can reach loopback TLS servers with a certificate of their own test CA. Certificate and
// host-name checks stay on either way. Unset or empty (the normal case), only the system store counts.
// Returns the path, or an empty text when the variable is unset or empty.
inline QString testCaFile()
{
    return qEnvironmentVariable("TARSILON_TEST_CA_FILE").trimmed();
}

} // namespace TarsilonTestTrust
