/*
 * Gives tests two fixed P-256 key pairs, one for the registry and one for a stranger, and builds
 * npm package descriptions signed in the registry's format. An NpmSigner is bound to one key by
 * Key and exposes its secret, its public point and a RegistryKey that wraps the point with a key
 * id. signatureOf signs the text "name@version:integrity" and labels the signature with that key
 * id. npmIntegrity and npmDescription build the remaining fields, so a test can assemble a
 * description whose signatures refer to the same integrity string it carries.
 */
#include "npmsigner.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {

// Made with "openssl ecparam -name prime256v1 -genkey" for these tests alone.
struct TestKey
{
    const char *secret; // d
    const char *point;  // X || Y
};

// Kept as hex text and turned into bytes on each call.
constexpr TestKey registryTestKey{
    "0dd88e1c376b34e09ecb825d19c11aa40f2b7c2ec968fdf30fa490889a5a21c6",
    "ff2197bf5c2762fce5bb41ba8e6765a11d9e87f090c499e432ac5b187d0ff0bb"
    "69b279db7461b85f39ff36850512fe5967a57acd0736f40095af63cac1db1afc"};
constexpr TestKey strangerTestKey{
    "cf0c6a10a74926571a6c0bd39b96fea5cf7477fdb727414d2fd2ed3f22e22775",
    "6765b9e600a9c8d4d2c42f6277ba38cb5f855883cdccb0d128d187e66f4f9c03"
    "6d757d4508f41964748afb53d1036c4ad45cde2673e49abadf9732ccd6531195"};

} // namespace

NpmSigner::NpmSigner(Key key)
    : m_key(key)
{
}

QByteArray NpmSigner::secret() const
{
    // Any key other than Registry gives the stranger's values, and the same holds for point() and
    // registryKey().
    return QByteArray::fromHex(m_key == Key::Registry ? registryTestKey.secret : strangerTestKey.secret);
}

QByteArray NpmSigner::point() const
{
    return QByteArray::fromHex(m_key == Key::Registry ? registryTestKey.point : strangerTestKey.point);
}

// The key id differs by key, and signatureOf copies it into each signature, so every signature
// names the key that made it.
RegistryKey NpmSigner::registryKey() const
{
    // A P-256 SubjectPublicKeyInfo around the point.
    return {m_key == Key::Registry ? QByteArrayLiteral("SHA256:stand-in-registry") : QByteArrayLiteral("SHA256:stranger"),
            QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d03010703420004") + point()};
}

QJsonObject NpmSigner::signatureOf(const QString &name, const QString &version, const QString &integrity) const
{
    // The signed text joins name, '@', version, ':' and integrity, encoded as UTF-8.
    const QByteArray words = QStringLiteral("%1@%2:%3").arg(name, version, integrity).toUtf8();
    return {{QStringLiteral("keyid"), QString::fromLatin1(registryKey().keyId)},
            {QStringLiteral("sig"), QString::fromLatin1(sign(words).toBase64())}};
}

QString npmIntegrity(const QByteArray &archive)
{
    // The integrity is the archive's SHA-512 in standard Base64, prefixed "sha512-".
    return QStringLiteral("sha512-") + QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha512).toBase64());
}

// Returns the description as compact JSON. Its dist holds the integrity, the given signatures and
// a tarball address built from name and packageArchiveName. shasum, fileCount and unpackedSize are
// fixed values and do not come from the archive.
QByteArray npmDescription(const QString &name, const QString &version, const QString &integrity,
                          const QJsonArray &signatures)
{
    // Shaped like the registry's own, with the fields it gives beside these.
    const QJsonObject dist{{QStringLiteral("integrity"), integrity},
                           {QStringLiteral("shasum"), QStringLiteral("0000000000000000000000000000000000000000")},
                           {QStringLiteral("tarball"), QStringLiteral("https://registry.npmjs.org/%1/-/%2")
                                                           .arg(name, packageArchiveName(name, version))},
                           {QStringLiteral("fileCount"), 3},
                           {QStringLiteral("unpackedSize"), 95600728},
                           {QStringLiteral("signatures"), signatures}};
    const QJsonObject description{{QStringLiteral("name"), name},
                                  {QStringLiteral("version"), version},
                                  {QStringLiteral("description"), QStringLiteral("distribution of Deno")},
                                  {QStringLiteral("license"), QStringLiteral("MIT")},
                                  {QStringLiteral("_id"), name + u'@' + version},
                                  {QStringLiteral("dist"), dist}};
    return QJsonDocument(description).toJson(QJsonDocument::Compact);
}
