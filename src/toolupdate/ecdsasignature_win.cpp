/*
 * Checks an ECDSA P-256 signature over a message with Windows CNG. The public key is first taken
 * to its point by p256PublicPoint() and the signature to its r and s values by
 * p256SignatureValues(). The point is then imported under an algorithm provider, and the message's
 * SHA-256 digest is verified against those values. Algorithm and Key own the provider and key
 * handles, so each is closed on every return path; the provider is opened first because the key is
 * imported through it. A key or provider that cannot be set up gives BadKey, and an unreadable or
 * non-matching signature gives Invalid.
 */
#include "ecdsasignature.h"

#include <windows.h>

#include <bcrypt.h>

#include <QCryptographicHash>

namespace {

class Algorithm
{
public:
    Algorithm()
    {
        // A failed open leaves a null handle, which get() reports and the destructor skips.
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&m_handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
            m_handle = nullptr;
    }
    ~Algorithm()
    {
        if (m_handle)
            ::BCryptCloseAlgorithmProvider(m_handle, 0);
    }
    // Not copyable, so a handle is closed exactly once.
    Algorithm(const Algorithm &) = delete;
    Algorithm &operator=(const Algorithm &) = delete;
    BCRYPT_ALG_HANDLE get() const { return m_handle; }

private:
    BCRYPT_ALG_HANDLE m_handle = nullptr;
};

class Key
{
public:
    Key(BCRYPT_ALG_HANDLE algorithm, const QByteArray &point)
    {
        // A BCRYPT_ECCKEY_BLOB header, then X and Y.
        QByteArray blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
        auto *header = reinterpret_cast<BCRYPT_ECCKEY_BLOB *>(blob.data());
        header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
        // cbKey is the length of one coordinate: a 64-byte point gives 32.
        header->cbKey = ULONG(point.size() / 2);
        blob += point;
        if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &m_handle,
                                                  reinterpret_cast<PUCHAR>(blob.data()), ULONG(blob.size()), 0)))
            m_handle = nullptr;
    }
    ~Key()
    {
        if (m_handle)
            ::BCryptDestroyKey(m_handle);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    BCRYPT_KEY_HANDLE get() const { return m_handle; }

private:
    BCRYPT_KEY_HANDLE m_handle = nullptr;
};

} // namespace

EcdsaCheck checkP256Signature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    const QByteArray point = p256PublicPoint(publicKey);
    if (point.isEmpty())
        return EcdsaCheck::BadKey;
    // CNG takes r and s as they are, not their DER form.
    QByteArray values = p256SignatureValues(signature);
    // A signature that cannot be parsed is the signature's fault, not the key's, hence Invalid.
    if (values.isEmpty())
        return EcdsaCheck::Invalid;

    const Algorithm algorithm;
    if (!algorithm.get())
        return EcdsaCheck::BadKey;
    const Key key(algorithm.get(), point);
    if (!key.get())
        return EcdsaCheck::BadKey;
    // CNG verifies a digest, not a message, so the hash is made here.
    QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
    const NTSTATUS status = ::BCryptVerifySignature(key.get(), nullptr, reinterpret_cast<PUCHAR>(digest.data()),
                                                    ULONG(digest.size()), reinterpret_cast<PUCHAR>(values.data()),
                                                    ULONG(values.size()), 0);
    // Any failing status, not only a mismatch, counts as Invalid.
    return BCRYPT_SUCCESS(status) ? EcdsaCheck::Valid : EcdsaCheck::Invalid;
}
