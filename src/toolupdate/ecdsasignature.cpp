#include "ecdsasignature.h"

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING (0 unused bits) } around the
// uncompressed point 04 || X || Y: the one form a P-256 key takes.
const QByteArray p256KeyPrefix = QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d03010703420004");
constexpr qsizetype coordinateBytes = 32;

// One DER INTEGER at data[at], positive and minimally encoded, as coordinateBytes big-endian
// bytes; at moves past it. Empty where it is none.
QByteArray readInteger(const QByteArray &data, qsizetype &at)
{
    if (at + 2 > data.size() || data[at] != 0x02)
        return {};
    const qsizetype length = quint8(data[at + 1]);
    at += 2;
    if (length < 1 || length > coordinateBytes + 1 || at + length > data.size())
        return {};
    QByteArray value = data.mid(at, length);
    at += length;
    if (quint8(value[0]) & 0x80)
        return {}; // negative
    if (value.size() > 1 && value[0] == 0 && !(quint8(value[1]) & 0x80))
        return {}; // a zero that is not needed
    if (value.size() == coordinateBytes + 1) {
        if (value[0] != 0)
            return {};
        value.remove(0, 1);
    }
    return QByteArray(coordinateBytes - value.size(), '\0') + value;
}

} // namespace

QByteArray p256PublicPoint(const QByteArray &publicKey)
{
    if (publicKey.size() != p256KeyPrefix.size() + 2 * coordinateBytes || !publicKey.startsWith(p256KeyPrefix))
        return {};
    return publicKey.mid(p256KeyPrefix.size());
}

QByteArray p256SignatureValues(const QByteArray &signature)
{
    // SEQUENCE { INTEGER r, INTEGER s }: at most 2 + 2 * 35 bytes, so its length is one byte.
    if (signature.size() < 8 || signature[0] != 0x30 || quint8(signature[1]) != signature.size() - 2)
        return {};
    qsizetype at = 2;
    const QByteArray r = readInteger(signature, at);
    const QByteArray s = readInteger(signature, at);
    if (r.isEmpty() || s.isEmpty() || at != signature.size())
        return {};
    return r + s;
}
