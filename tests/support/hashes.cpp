/*
 * Hashes data with Qt's SHA-256 and returns the digest as hex.
 */
#include "hashes.h"

#include <QCryptographicHash>

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
