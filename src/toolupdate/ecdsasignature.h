#pragma once

#include <QByteArray>

// ECDSA signatures on the curve P-256 with SHA-256, as the npm registry signs the packages it
// serves. Keys come as a DER SubjectPublicKeyInfo, signatures as DER (what the registry
// publishes, base64 decoded). Both are read strictly here, by the same code on every platform,
// before the platform's own library checks the signature: OpenSSL's libcrypto on Unix
// (ecdsasignature_unix.cpp), Windows' CNG (ecdsasignature_win.cpp).

enum class EcdsaCheck {
    Valid,
    Invalid, // not a signature, or not one over this message with this key
    BadKey,  // the key is no P-256 public key: a fault of whoever gave it
};

EcdsaCheck checkP256Signature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

// X and Y (32 bytes each) of a P-256 SubjectPublicKeyInfo with an uncompressed point; empty where
// publicKey is anything else.
QByteArray p256PublicPoint(const QByteArray &publicKey);

// r and s (32 bytes each, big-endian) of a DER ECDSA-Sig-Value for P-256; empty where signature
// is anything else, a longer or non-minimal encoding or trailing bytes included.
QByteArray p256SignatureValues(const QByteArray &signature);
