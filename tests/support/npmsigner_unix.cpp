/*
 * Signs with OpenSSL: sign() wraps the key's scalar and point in a DER private key, parses that
 * into an EVP key and signs the message with SHA-256 ECDSA through the digest-sign calls, which
 * return the DER signature directly.
 */
#include "npmsigner.h"

#include <memory>

#include <openssl/evp.h>

namespace {

using EvpKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

} // namespace

QByteArray NpmSigner::sign(const QByteArray &message) const
{
    // The key as an ECPrivateKey (RFC 5915) on prime256v1.
    const QByteArray der = QByteArray::fromHex("30770201010420") + secret()
        + QByteArray::fromHex("a00a06082a8648ce3d030107a14403420004") + point();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_PrivateKey moves the pointer it is given past what it parsed, so it gets a copy and not
    // der's own data pointer.
    const EvpKey key(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &bytes, long(der.size())), EVP_PKEY_free);
    const Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return {};
    size_t length = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
    // With a null buffer this only reports the largest length a signature may take; the second
    // call fills it, and the resize trims to the length actually written, which depends on the
    // leading bits of r and s.
    if (EVP_DigestSign(context.get(), nullptr, &length, data, size_t(message.size())) != 1)
        return {};
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data,
                       size_t(message.size()))
        != 1)
        return {};
    signature.resize(qsizetype(length));
    return signature;
}
