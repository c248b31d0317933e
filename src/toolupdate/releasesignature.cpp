/*
 * Verifies a detached OpenPGP signature over data with the RNP library, accepting it only when it
 * was made by one given signing key; it also derives and formats key fingerprints.
 * checkSignature() creates a fresh ffi, imports only the given public key, and requires it to hold
 * exactly the expected primary key. It then runs a detached verification and walks every signature
 * in turn: each must use a strong hash, verify, and come from that key or one of its subkeys. The
 * unique_ptr aliases bind each RNP handle to its destroy function, so every early return frees
 * what was made. Failures come back as a SignatureDoubt kind, with the hash name for a weak hash.
 */
#include "releasesignature.h"

#include <memory>

#include <QStringList>

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

namespace {

// Lets unique_ptr call an RNP destroy function, discarding its result; destroy is a template
// argument, so the deleter takes no storage.
template<typename T, rnp_result_t (*destroy)(T)>
struct Destroyer
{
    void operator()(T handle) const { destroy(handle); }
};

using Ffi = std::unique_ptr<std::remove_pointer_t<rnp_ffi_t>, Destroyer<rnp_ffi_t, rnp_ffi_destroy>>;
using Input = std::unique_ptr<std::remove_pointer_t<rnp_input_t>, Destroyer<rnp_input_t, rnp_input_destroy>>;
using Verify = std::unique_ptr<std::remove_pointer_t<rnp_op_verify_t>, Destroyer<rnp_op_verify_t, rnp_op_verify_destroy>>;
using Key = std::unique_ptr<std::remove_pointer_t<rnp_key_handle_t>, Destroyer<rnp_key_handle_t, rnp_key_handle_destroy>>;
using Iterator = std::unique_ptr<std::remove_pointer_t<rnp_identifier_iterator_t>,
                                 Destroyer<rnp_identifier_iterator_t, rnp_identifier_iterator_destroy>>;

// A text RNP made, taken over and freed.
QByteArray taken(char *text)
{
    // Copied before freeing, since the buffer belongs to RNP's allocator.
    const QByteArray copy(text);
    rnp_buffer_destroy(text);
    return copy;
}

Ffi newFfi()
{
    rnp_ffi_t ffi = nullptr;
    // The key stores start empty, so only keys imported afterwards are known to this ffi.
    if (rnp_ffi_create(&ffi, RNP_KEYSTORE_GPG, RNP_KEYSTORE_GPG) != RNP_SUCCESS)
        return {};
    return Ffi(ffi);
}

// RNP refuses a null buffer, which an empty QByteArray may have.
Input inputFrom(const QByteArray &bytes)
{
    // Static, so the pointer stays valid after this function returns.
    static const uint8_t nothing = 0;
    rnp_input_t input = nullptr;
    const auto *data = bytes.isEmpty() ? &nothing : reinterpret_cast<const uint8_t *>(bytes.constData());
    // The last argument asks RNP not to copy, so the caller's bytes must outlive the input.
    if (rnp_input_from_memory(&input, data, size_t(bytes.size()), false) != RNP_SUCCESS)
        return {};
    return Input(input);
}

// The fingerprints of the primary keys that publicKey brought into ffi; nothing where it could
// not be read.
QList<QByteArray> importPrimaryKeys(rnp_ffi_t ffi, const QByteArray &publicKey)
{
    const Input input = inputFrom(publicKey);
    // An empty key is refused before import; a failed import gives no fingerprints, which callers
    // treat as a bad key.
    if (publicKey.isEmpty() || !input || rnp_import_keys(ffi, input.get(), RNP_LOAD_SAVE_PUBLIC_KEYS, nullptr) != RNP_SUCCESS)
        return {};
    rnp_identifier_iterator_t rawIterator = nullptr;
    // The fingerprint iterator covers subkeys as well as primaries, hence the filtering below.
    if (rnp_identifier_iterator_create(ffi, &rawIterator, "fingerprint") != RNP_SUCCESS)
        return {};
    const Iterator iterator(rawIterator);
    QList<QByteArray> primaries;
    const char *fingerprint = nullptr;
    // Stops on an error or a null fingerprint, which marks the end.
    while (rnp_identifier_iterator_next(iterator.get(), &fingerprint) == RNP_SUCCESS && fingerprint) {
        rnp_key_handle_t rawKey = nullptr;
        if (rnp_locate_key(ffi, "fingerprint", fingerprint, &rawKey) != RNP_SUCCESS || !rawKey)
            continue;
        const Key key(rawKey);
        bool primary = false;
        // Upper-cased so it compares with an expected fingerprint regardless of case.
        if (rnp_key_is_primary(key.get(), &primary) == RNP_SUCCESS && primary)
            primaries += QByteArray(fingerprint).toUpper();
    }
    return primaries;
}

// The primary key's fingerprint of the key that made a signature: a subkey's primary, or its own.
QByteArray primaryFingerprintOf(rnp_key_handle_t key)
{
    bool primary = false;
    char *fingerprint = nullptr;
    if (rnp_key_is_primary(key, &primary) != RNP_SUCCESS)
        return {};
    // A subkey is mapped to its primary's fingerprint, so a signature by a signing subkey counts
    // as the key's own.
    const rnp_result_t got = primary ? rnp_key_get_fprint(key, &fingerprint) : rnp_key_get_primary_fprint(key, &fingerprint);
    // Any failure gives an empty value, which does not match a non-empty expected fingerprint.
    return got == RNP_SUCCESS ? taken(fingerprint).toUpper() : QByteArray();
}

bool isStrongHash(const QByteArray &hash)
{
    // SHA-1 and older are broken for signatures; SHA-224 is short of what the key deserves.
    static const QList<QByteArray> strong{"SHA256", "SHA384", "SHA512", "SHA3-256", "SHA3-512"};
    // Upper-cased so RNP's spelling does not matter; SHA-224, SHA-1 and older fall outside the
    // list.
    return strong.contains(hash.toUpper());
}

using Doubt = std::unexpected<SignatureDoubt>;

Doubt doubt(SignatureDoubt::Kind kind, const QString &hash = {})
{
    return Doubt(SignatureDoubt{kind, hash});
}

} // namespace

std::expected<void, SignatureDoubt> checkSignature(const QByteArray &data, const QByteArray &signature,
                                                   const SigningKey &key)
{
    const Ffi ffi = newFfi();
    if (!ffi)
        return doubt(SignatureDoubt::Kind::BadKey);
    // The key given is the only one known here, so a signature by any other finds no key.
    const QList<QByteArray> primaries = importPrimaryKeys(ffi.get(), key.publicKey);
    // Exactly one primary, the expected one: a key text with none, two, or a different primary is
    // BadKey.
    if (primaries != QList<QByteArray>{key.fingerprint.toUpper()})
        return doubt(SignatureDoubt::Kind::BadKey);

    const Input dataInput = inputFrom(data);
    const Input signatureInput = inputFrom(signature);
    rnp_op_verify_t rawVerify = nullptr;
    if (signature.isEmpty() || !dataInput || !signatureInput
        || rnp_op_verify_detached_create(&rawVerify, ffi.get(), dataInput.get(), signatureInput.get()) != RNP_SUCCESS)
        return doubt(SignatureDoubt::Kind::Unreadable);
    const Verify verify(rawVerify);
    // With every signature required, the overall result fails if any one does.
    rnp_op_verify_set_flags(verify.get(), RNP_VERIFY_REQUIRE_ALL_SIGS);
    // Kept and looked at only after the per-signature checks, so a specific reason is reported
    // first.
    const rnp_result_t verified = rnp_op_verify_execute(verify.get());

    size_t count = 0;
    // No signatures at all is Unreadable, never success.
    if (rnp_op_verify_get_signature_count(verify.get(), &count) != RNP_SUCCESS || count == 0)
        return doubt(SignatureDoubt::Kind::Unreadable);
    for (size_t i = 0; i < count; ++i) {
        rnp_op_verify_signature_t one = nullptr;
        if (rnp_op_verify_get_signature_at(verify.get(), i, &one) != RNP_SUCCESS)
            return doubt(SignatureDoubt::Kind::Unreadable);
        // Asked first: RNP calls a signature over a weak hash invalid, as if the data had changed.
        char *hashName = nullptr;
        if (rnp_op_verify_signature_get_hash(one, &hashName) != RNP_SUCCESS)
            return doubt(SignatureDoubt::Kind::Unreadable);
        const QByteArray hash = taken(hashName);
        if (!isStrongHash(hash))
            return doubt(SignatureDoubt::Kind::WeakHash, QString::fromLatin1(hash));
        switch (rnp_op_verify_signature_get_status(one)) {
        case RNP_SUCCESS:
            break;
        // Only the given key was imported, so a missing key means another signer.
        case RNP_ERROR_KEY_NOT_FOUND:
            return doubt(SignatureDoubt::Kind::OtherKey);
        case RNP_ERROR_SIGNATURE_INVALID:
            return doubt(SignatureDoubt::Kind::Mismatch);
        case RNP_ERROR_SIGNATURE_EXPIRED:
            return doubt(SignatureDoubt::Kind::Expired);
        default:
            return doubt(SignatureDoubt::Kind::Unreadable);
        }
        rnp_key_handle_t rawSigner = nullptr;
        if (rnp_op_verify_signature_get_key(one, &rawSigner) != RNP_SUCCESS || !rawSigner)
            return doubt(SignatureDoubt::Kind::OtherKey);
        const Key signer(rawSigner);
        // The signer's primary must be the expected key; this catches a key RNP found but that is
        // not the one given.
        if (primaryFingerprintOf(signer.get()) != key.fingerprint.toUpper())
            return doubt(SignatureDoubt::Kind::OtherKey);
    }
    // Every signature passed one by one; the whole must have passed too.
    if (verified != RNP_SUCCESS)
        return doubt(SignatureDoubt::Kind::Unreadable);
    return {};
}

// Empty unless the text holds exactly one primary key.
QByteArray keyFingerprint(const QByteArray &publicKey)
{
    const Ffi ffi = newFfi();
    if (!ffi)
        return {};
    const QList<QByteArray> primaries = importPrimaryKeys(ffi.get(), publicKey);
    return primaries.size() == 1 ? primaries.first() : QByteArray();
}

QString shownFingerprint(const QByteArray &fingerprint)
{
    // Groups of four, with a wider gap in the middle.
    QStringList groups;
    // Chunks of four characters: a 40-character fingerprint gives ten groups.
    for (qsizetype i = 0; i < fingerprint.size(); i += 4)
        groups += QString::fromLatin1(fingerprint.mid(i, 4));
    // Any other length is shown unchanged.
    if (groups.size() != 10)
        return QString::fromLatin1(fingerprint);
    // Five groups, a double space, then the other five, each group separated by one space.
    return groups.mid(0, 5).join(u' ') + QStringLiteral("  ") + groups.mid(5).join(u' ');
}
