#include "npmpackage.h"

// The key registry.npmjs.org signs package versions with, as the registry publishes it
// (https://registry.npmjs.org/-/npm/v1/keys): ECDSA on P-256, without an end date. The key before
// it expired on 2025-01-29. A test checks a signature the registry published with it.
RegistryKey npmRegistryKey()
{
    return {QByteArrayLiteral("SHA256:DhQ8wR5APBvFHLF/+Tc+AYvPOdTpcIDqOhxsBHRwC7U"),
            QByteArray::fromBase64(QByteArrayLiteral("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEY6Ya7W++7aUPzvMTrezH6Ycx3c+H"
                                                     "OKYCcNGybJZSCJq/fd7Qa8uuAKtdIkUQtQiEKERhAmE5lMMJhP8OkDOa2g=="))};
}
