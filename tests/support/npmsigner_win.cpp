/*
 * Signs with Windows CNG: sign() imports the key as a P-256 private blob, signs the SHA-256 digest
 * of the message, and turns the raw r and s that CNG returns into the DER sequence the OpenSSL
 * build gives.
 */
#include "npmsigner.h"

#include <windows.h>

#include <bcrypt.h>

#include <QCryptographicHash>

namespace {

// A positive DER INTEGER of a big-endian number.
QByteArray derInteger(QByteArray value)
{
    // Leading zeros are dropped except one whose next byte has its top bit set, and a zero is
    // added where the first byte's top bit is set: 00 00 85 gives 02 02 00 85, and 7f gives 02 01
    // 7f.
    while (value.size() > 1 && value[0] == 0 && !(quint8(value[1]) & 0x80))
        value.remove(0, 1);
    if (quint8(value[0]) & 0x80)
        value.prepend('\0');
    return QByteArray(1, 0x02) + char(value.size()) + value;
}

} // namespace

QByteArray NpmSigner::sign(const QByteArray &message) const
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
        return {};
    // A BCRYPT_ECCKEY_BLOB header, then X, Y and d.
    QByteArray blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
    auto *header = reinterpret_cast<BCRYPT_ECCKEY_BLOB *>(blob.data());
    header->dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
    // cbKey is the byte length of each of X, Y and d, and the blob must hold them in that order
    // right after the header.
    header->cbKey = 32;
    blob += point() + secret();
    BCRYPT_KEY_HANDLE key = nullptr;
    QByteArray signature;
    if (BCRYPT_SUCCESS(::BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key,
                                             reinterpret_cast<PUCHAR>(blob.data()), ULONG(blob.size()), 0))) {
        QByteArray digest = QCryptographicHash::hash(message, QCryptographicHash::Sha256);
        QByteArray values(64, '\0');
        ULONG written = 0;
        // Only a 64-byte answer, r then s at 32 bytes each, is converted; any other outcome leaves
        // signature empty.
        if (BCRYPT_SUCCESS(::BCryptSignHash(key, nullptr, reinterpret_cast<PUCHAR>(digest.data()), ULONG(digest.size()),
                                            reinterpret_cast<PUCHAR>(values.data()), ULONG(values.size()), &written, 0))
            && written == 64) {
            // CNG gives r and s as they are; the registry publishes their DER form.
            const QByteArray body = derInteger(values.left(32)) + derInteger(values.mid(32));
            // Each integer takes at most 35 bytes, so the body stays under 128 and one length byte
            // suffices.
            signature = QByteArray(1, 0x30) + char(body.size()) + body;
        }
        ::BCryptDestroyKey(key);
    }
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return signature;
}
