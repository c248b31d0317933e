#pragma once

#include <QByteArray>

#include "releasesignature.h"

// Signs as a project's maintainers sign a release's checksums: detached OpenPGP signatures, made
// through RNP with one of two throwaway keys kept in the tests (no one's real secret): the
// signer's, which the tests' fetches trust, and a stranger's, which they do not.
class TestSigner
{
public:
    enum class Key { Signer, Stranger };

    struct Options
    {
        QByteArray hash = "SHA256";
        qint64 madeSecondsAgo = 0; // though never before the key was made
        qint64 validSeconds = 0; // 0: for ever
    };

    explicit TestSigner(Key key = Key::Signer);

    // The public half and its fingerprint, as ToolUpdateSetup takes them.
    SigningKey signingKey() const;
    // A binary detached signature over data; empty where RNP could not make one.
    QByteArray sign(const QByteArray &data, const Options &options) const;
    QByteArray sign(const QByteArray &data) const { return sign(data, Options()); }

private:
    Key m_key;
};
