/*
 * Builds the npm registry addresses of a package's newest-version document and of its archive, and
 * checks such a document before anything in it is used. checkedNpmRelease() parses the JSON and
 * requires the name to be the package asked for and the version to be three plain numbers. It then
 * takes a single SHA-512 digest from dist.integrity and checks the registry's ECDSA signatures
 * over "name@version:integrity" with checkP256Signature(). Version and digest are returned only
 * when at least one signature with the given key id holds and none with that id fails.
 */
#include "npmpackage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include "ecdsasignature.h"
#include "releasesources.h"

namespace {

// Room for a version in a sentence, whatever a document holds in its place.
QString shownText(const QString &text)
{
    // Cuts a long text to 40 characters plus an ellipsis, so an oversized field cannot swell a
    // message.
    return text.size() > 40 ? text.left(40) + u'…' : text;
}

// The one SHA-512 digest an integrity text ("sha512-<base64>", space-separated where it holds
// several) gives; empty where it gives none, or two different ones.
QByteArray sha512Of(const QString &integrity)
{
    QByteArray found;
    // Splitting on runs of whitespace with empty parts skipped means leading, trailing or doubled
    // spaces add no entries.
    for (const QString &entry : integrity.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // Entries for other algorithms are ignored rather than rejected.
        if (!entry.startsWith(QStringLiteral("sha512-")))
            continue;
        // mid(7) skips the "sha512-" prefix.
        const auto decoded = QByteArray::fromBase64Encoding(entry.mid(7).toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // Bad base64, a digest that is not 64 bytes, or a second sha512 entry that disagrees
        // empties the result; a repeat of the same digest is accepted.
        if (!decoded || decoded.decoded.size() != 64 || (!found.isEmpty() && found != decoded.decoded))
            return {};
        found = decoded.decoded;
    }
    // Empty where no sha512 entry was present.
    return found;
}

} // namespace

QUrl standardNpmRegistry()
{
    return QUrl(QStringLiteral("https://registry.npmjs.org"));
}

QUrl packageLatestAddress(const QUrl &registry, const QString &package)
{
    return addressBelow(registry, package + QStringLiteral("/latest"));
}

QString packageArchiveName(const QString &package, const QString &version)
{
    // section(u'/', -1) drops the scope: "@scope/pkg" with "1.2.3" gives "pkg-1.2.3.tgz".
    return QStringLiteral("%1-%2.tgz").arg(package.section(u'/', -1), version);
}

QUrl packageArchiveAddress(const QUrl &registry, const QString &package, const QString &version)
{
    return addressBelow(registry, package + QStringLiteral("/-/") + packageArchiveName(package, version));
}

Result<NpmRelease> checkedNpmRelease(const QByteArray &document, const QString &package, const RegistryKey &key)
{
    // Text that is not JSON, or JSON that is not an object, gives an empty object and fails just
    // below, as does "{}".
    const QJsonObject described = QJsonDocument::fromJson(document).object();
    if (described.isEmpty())
        return failure(QStringLiteral("The npm registry's description of %1 could not be read.").arg(package));
    const QString name = described.value(QStringLiteral("name")).toString();
    if (name != package)
        return failure(QStringLiteral("The npm registry described \"%1\" where %2 was asked for.")
                           .arg(shownText(name), package));
    // Each part is 0 or one to nine digits without a leading zero; "1.2.3" passes, while "01.2.3",
    // "1.2" and "1.2.3-beta" fail.
    static const QRegularExpression plainVersion(QStringLiteral("^(0|[1-9][0-9]{0,8})(\\.(0|[1-9][0-9]{0,8})){2}$"));
    const QString version = described.value(QStringLiteral("version")).toString();
    if (!plainVersion.match(version).hasMatch())
        return failure(QStringLiteral("The npm registry's description of %1 names no version Clipwarden can use "
                                      "(\"%2\").")
                           .arg(package, shownText(version)));
    const QJsonObject dist = described.value(QStringLiteral("dist")).toObject();
    const QString integrity = dist.value(QStringLiteral("integrity")).toString();
    const QByteArray sha512 = sha512Of(integrity);
    if (sha512.isEmpty())
        return failure(QStringLiteral("The npm registry's description of %1 %2 gives no SHA-512 digest of its "
                                      "archive.")
                           .arg(package, version));

    // The registry signs these words, and so vouches for the name, the version and the digest.
    const QByteArray signedWords = QStringLiteral("%1@%2:%3").arg(name, version, integrity).toUtf8();
    const QString untrusted = QStringLiteral("so it cannot be trusted");
    int held = 0;
    // A missing or non-array signatures value iterates as empty, leaving held at zero.
    for (const QJsonValue &entry : dist.value(QStringLiteral("signatures")).toArray()) {
        const QJsonObject signature = entry.toObject();
        // Signatures under other key ids are skipped entirely.
        if (signature.value(QStringLiteral("keyid")).toString().toUtf8() != key.keyId)
            continue;
        const auto sig = QByteArray::fromBase64Encoding(signature.value(QStringLiteral("sig")).toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
        // A sig that is not valid base64 is treated like one that does not verify.
        switch (sig ? checkP256Signature(key.publicKey, signedWords, sig.decoded) : EcdsaCheck::Invalid) {
        case EcdsaCheck::Valid:
            ++held;
            continue;
        // One failing signature with the key's id rejects the document even if another held.
        case EcdsaCheck::Invalid:
            return failure(QStringLiteral("The npm registry's signature does not hold for its description of %1 %2, "
                                          "%3.")
                               .arg(package, version, untrusted));
        // Breaks to the failure after the switch: the stored key, not the document, is at fault.
        case EcdsaCheck::BadKey:
            break;
        }
        return failure(QStringLiteral("Clipwarden's copy of the npm registry's key is damaged. Reinstall Clipwarden "
                                      "to fetch %1.")
                           .arg(package));
    }
    if (held == 0)
        return failure(QStringLiteral("The npm registry's description of %1 %2 is not signed with the registry's key "
                                      "(%3), %4.")
                           .arg(package, version, QString::fromUtf8(key.keyId), untrusted));
    // Only the checked version and digest are returned.
    return NpmRelease{version, sha512};
}
