#pragma once

#include <QByteArray>
#include <QString>

#include "result.h"

// An OpenPGP key that a release's checksums must be signed with: the key itself (armored or
// binary) and its full fingerprint, which the key must have.
struct SigningKey
{
    QByteArray publicKey;
    QByteArray fingerprint; // 40 hex digits, capitals, no spaces
};

// yt-dlp's maintainers' key, which signs each release's SHA2-256SUMS (SHA2-256SUMS.sig). The only
// key the program trusts for yt-dlp; tests hand theirs in through ToolUpdateSetup.
SigningKey ytDlpSigningKey();

// Why a signature is not trusted; any doubt is one of these.
struct SignatureDoubt
{
    enum class Kind {
        Unreadable, // damaged, cut short, or not a detached signature at all
        OtherKey,   // made with another key than the one asked for
        WeakHash,   // made with a hash algorithm too weak to trust (hash names it)
        Mismatch,   // made over other bytes than the ones given
        Expired,    // valid once, but past the end its maker gave it
        BadKey,     // the key asked for cannot be read or has another fingerprint: a fault of ours
    };
    Kind kind;
    QString hash;
};

// Checks that signature (a detached OpenPGP signature, binary or armored) is over exactly data
// and made with key, and that every signature it holds is: a valid one beside a doubtful one is
// doubtful too. Hashes of the SHA-2 and SHA-3 families are accepted, nothing weaker.
std::expected<void, SignatureDoubt> checkSignature(const QByteArray &data, const QByteArray &signature,
                                                   const SigningKey &key);

// The fingerprint of the one primary key in publicKey, as SigningKey holds it; empty where
// publicKey holds no key, or more than one.
QByteArray keyFingerprint(const QByteArray &publicKey);

// "AC0C BBE6 848D 6A87 3464  AF4E 57CF 6593 3B5A 7581", as OpenPGP programs show a fingerprint.
QString shownFingerprint(const QByteArray &fingerprint);
