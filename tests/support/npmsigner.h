#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "npmpackage.h"

// Signs as the npm registry signs a package version's description: ECDSA on P-256 with SHA-256
// over "<name>@<version>:<integrity>", with one of two throwaway keys kept in the tests (no one's
// real secret): the stand-in registry's, which the tests' fetches trust, and a stranger's, which
// they do not. Platform code: OpenSSL on Unix (npmsigner_unix.cpp), CNG on Windows
// (npmsigner_win.cpp).
class NpmSigner
{
public:
    enum class Key { Registry, Stranger };

    explicit NpmSigner(Key key = Key::Registry);

    // The key id and public half, as ToolUpdateSetup takes them.
    RegistryKey registryKey() const;
    // A DER signature over message; empty where it could not be made.
    QByteArray sign(const QByteArray &message) const;
    // A description's signature entry over name, version and integrity: {"keyid", "sig"}.
    QJsonObject signatureOf(const QString &name, const QString &version, const QString &integrity) const;

private:
    // The private scalar d, then the public point X || Y.
    QByteArray secret() const;
    QByteArray point() const;

    Key m_key;
};

// The integrity text of an archive, as the registry gives it: "sha512-<base64>".
QString npmIntegrity(const QByteArray &archive);

// A package version's description, as "<registry>/<name>/<version>" serves it.
QByteArray npmDescription(const QString &name, const QString &version, const QString &integrity,
                          const QJsonArray &signatures);
