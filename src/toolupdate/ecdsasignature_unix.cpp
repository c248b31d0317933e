/*
 * Verifies a P-256 ECDSA signature with OpenSSL's libcrypto, after the shared strict readers have
 * accepted both the key and the DER signature. A key that OpenSSL cannot load, or a verifier that
 * cannot be set up, reports BadKey. A signature that does not verify over the message reports
 * Invalid, and so does any other failure during verification.
 */
#include "ecdsasignature.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

} // namespace

EcdsaCheck checkP256Signature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (p256PublicPoint(publicKey).isEmpty())
        return EcdsaCheck::BadKey;
    if (p256SignatureValues(signature).isEmpty())
        return EcdsaCheck::Invalid;

    // d2i_PUBKEY moves the pointer it is given past the bytes it reads, so it receives this copy.
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(publicKey.constData());
    const Key key(d2i_PUBKEY(nullptr, &keyBytes, long(publicKey.size())), EVP_PKEY_free);
    if (!key)
        return EcdsaCheck::BadKey;
    const Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return EcdsaCheck::BadKey;
    // OpenSSL hashes the message with SHA-256 and takes the DER signature as it came, not the r
    // and s values.
    const int verified = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                          size_t(signature.size()),
                                          reinterpret_cast<const unsigned char *>(message.constData()),
                                          size_t(message.size()));
    // Only 1 means a match; 0 and negative error codes both become Invalid.
    return verified == 1 ? EcdsaCheck::Valid : EcdsaCheck::Invalid;
}
