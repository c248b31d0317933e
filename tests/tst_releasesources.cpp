/*
 * Tests the checks that decide whether a downloaded release is believed: finding one file's
 * SHA-256 in a checksum list, reading an npm registry description of a package version and
 * checking its signature against a registry key, and parsing a DER-encoded P-256 signature into
 * its raw values. Each data function builds rows whose expected column holds either the accepted
 * value or a fragment of the error text, and the matching test function runs the code and
 * compares. NpmSigner signs descriptions made by npmDescription under the key its registryKey()
 * returns, or under another key with Key::Stranger, so signatures that hold, fail or name another
 * key can be made per row.
 */
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "ecdsasignature.h"
#include "npmpackage.h"
#include "npmsigner.h"
#include "releasesources.h"
#include "toolupdate.h"

namespace {
// Sixty-four hex digits, the length of a SHA-256 digest written in hex.
const QByteArray hashA = QByteArray(64, 'a');
// Mixes upper and lower case, so a row can list it once in each case and show that the two lines
// still agree.
const QByteArray hashB = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
// What shown() gives for a contradictory lookup, so one QByteArray column can express all three
// outcomes.
const QByteArray contradictory = "(contradictory)";

// Flattens a lookup for comparison: the digest when one line matched, empty when none did, the
// marker when lines disagreed.
QByteArray shown(const ChecksumLookup &lookup)
{
    switch (lookup.found) {
    case ChecksumLookup::Found::One:
        return lookup.sha256;
    case ChecksumLookup::Found::None:
        return {};
    case ChecksumLookup::Found::Contradictory:
        return contradictory;
    }
    // Reached only if found holds a value outside the three enumerators; it keeps the function
    // from ending without a return.
    return {};
}
} // namespace

class TestReleaseSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksumListed_data();
    void checksumListed();
    void registryDescriptions_data();
    void registryDescriptions();
    void damagedRegistryKeyIsOurs();
    void registryKeyHoldsForWhatTheRegistrySigned();
    void signatureEncodings_data();
    void signatureEncodings();
};

void TestReleaseSources::checksumListed_data()
{
    QTest::addColumn<QByteArray>("sums");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");

    const QString zip = QStringLiteral("yt-dlp_linux.zip");
    // The wanted file is on the second line; the first names a file whose name is only a prefix of
    // it and must be skipped.
    QTest::newRow("among others") << hashA + "  yt-dlp\n" + hashB + "  yt-dlp_linux.zip\n" << zip << hashB;
    // A '*' before the name marks binary mode and is not part of the name; the leading "x" line is
    // not a checksum line and is ignored.
    QTest::newRow("binary mode") << "x\n" + hashB + " *yt-dlp_linux.zip\n" << zip << hashB;
    // The '\r' of each line must not end up in the name, or the match would fail.
    QTest::newRow("CRLF lines") << hashA + "  other\r\n" + hashB + "  yt-dlp_linux.zip\r\n" << zip << hashB;
    QTest::newRow("last line without newline") << hashA + "  other\n" + hashB + "  yt-dlp_linux.zip" << zip << hashB;
    // A name that only starts or ends like the file is another file.
    QTest::newRow("longer name") << hashA + "  yt-dlp_linux.zip.sig\n" << zip << QByteArray();
    QTest::newRow("name ending like it") << hashA + "  old-yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("shorter name") << hashA + "  linux.zip\n" << zip << QByteArray();
    // Exactly 64 digits are required; 63 or 65 give no match rather than a truncated or padded
    // digest.
    QTest::newRow("hash one digit short") << hashB.left(63) + "  yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("hash one digit long") << hashB + "a  yt-dlp_linux.zip\n" << zip << QByteArray();
    // The digest must begin the line; text before it makes the line not count.
    QTest::newRow("not at the start of a line") << "x " + hashB + "  yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("empty") << QByteArray() << zip << QByteArray();
    // A file that names the same file twice is believed only where both lines agree.
    QTest::newRow("listed twice alike") << hashB + "  yt-dlp_linux.zip\n" + hashB.toLower() + " *yt-dlp_linux.zip\n"
                                        << zip << hashB;
    // Two lines for the same file with different digests give neither digest, whichever comes
    // first.
    QTest::newRow("good line first, other second")
        << hashB + "  yt-dlp_linux.zip\n" + hashA + "  yt-dlp_linux.zip\n" << zip << contradictory;
    QTest::newRow("other line first") << hashA + "  yt-dlp_linux.zip\n" + hashB + "  yt-dlp_linux.zip\n" << zip
                                      << contradictory;
}

void TestReleaseSources::checksumListed()
{
    QFETCH(QByteArray, sums);
    QFETCH(QString, file);
    QFETCH(QByteArray, expected);
    // The global function is named with :: because the slot of the same name hides it.
    QCOMPARE(shown(::checksumListed(sums, file)), expected);
}

void TestReleaseSources::registryDescriptions_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("expected"); // a part of the reason; empty: believed

    const QString package = QStringLiteral("@deno/linux-x64-glibc");
    const QString version = QStringLiteral("2.9.6");
    // Carries the SHA-512 of these bytes, which the accepting case compares with the digest the
    // code under test returns.
    const QString integrity = npmIntegrity("the archive");
    const NpmSigner registry;
    const NpmSigner stranger(NpmSigner::Key::Stranger);
    // The registry key's signature over exactly this package, version and integrity; the baseline
    // every accepted row starts from.
    const QJsonObject good = registry.signatureOf(package, version, integrity);
    const auto described = [&](const QString &v, const QString &i, const QJsonArray &signatures) {
        return npmDescription(package, v, i, signatures);
    };
    // Signs whatever version and integrity a row gives, so a rejection rests on the content alone
    // and not on the signature.
    const auto signedAs = [&](const QString &v, const QString &i) { return described(v, i, {registry.signatureOf(package, v, i)}); };
    const QString untrusted = QStringLiteral(", so it cannot be trusted.");
    // Expected when no signature carries the registry's key id.
    const QString unsignedText = QStringLiteral("is not signed with the registry's key (SHA256:stand-in-registry)") + untrusted;
    // Expected when a signature carries the registry's key id but does not verify.
    const QString doesNotHold = QStringLiteral("The npm registry's signature does not hold for its description of ") + package;
    // Made by the other key, then relabelled with the registry's key id, so the key lookup matches
    // and only verification can reject it.
    QJsonObject strangerAsRegistry = stranger.signatureOf(package, version, integrity);
    strangerAsRegistry[QStringLiteral("keyid")] = good.value(QStringLiteral("keyid"));
    QJsonObject notBase64 = good;
    notBase64[QStringLiteral("sig")] = QStringLiteral("not base64!");

    QTest::newRow("as the registry serves it") << described(version, integrity, {good}) << QString();
    // A signature under another key id is passed over, not held against the description.
    QTest::newRow("beside a signature with another key id") << described(version, integrity, {stranger.signatureOf(package, version, integrity), good})
                                                            << QString();
    // An extra entry with a weaker hash beside the SHA-512 one is still accepted.
    QTest::newRow("integrity with a weaker hash beside") << signedAs(version, integrity + QStringLiteral(" sha1-AAAAAAAAAAAAAAAAAAAAAAAAAAA=")) << QString();

    // Text that is not JSON at all, as an error page would be.
    QTest::newRow("not JSON") << QByteArray("<html>Service Unavailable</html>") << "description of " + package + " could not be read";
    // Valid JSON but an array, not an object.
    QTest::newRow("a list") << QByteArray("[]") << "could not be read";
    // Validly signed, but for another package name, so it is refused for the one asked for.
    QTest::newRow("another package") << npmDescription(QStringLiteral("deno"), version, integrity, {registry.signatureOf(QStringLiteral("deno"), version, integrity)})
                                     << "The npm registry described \"deno\" where " + package + " was asked for.";
    // The version goes into the next address, and is compared with what the program says.
    for (const char *odd : {"2.9.6-rc.1", "v2.9.6", "2.9", "02.9.6", "2.9.6.1", "2.9.6/../../x", "1234567890.0.0"})
        QTest::addRow("version %s", odd) << signedAs(QString::fromLatin1(odd), integrity) << QStringLiteral("names no version Clipwarden can use");
    QTest::newRow("no integrity") << signedAs(version, QString()) << "gives no SHA-512 digest of its archive";
    QTest::newRow("SHA-1 alone") << signedAs(version, QStringLiteral("sha1-AAAAAAAAAAAAAAAAAAAAAAAAAAA=")) << "gives no SHA-512 digest";
    // The last eight characters are replaced, so the digest no longer decodes to a whole SHA-512.
    QTest::newRow("digest cut short") << signedAs(version, integrity.left(integrity.size() - 8) + QStringLiteral("AAAA")) << "gives no SHA-512 digest";
    QTest::newRow("digest not base64") << signedAs(version, QStringLiteral("sha512-%%%%")) << "gives no SHA-512 digest";
    // Two different SHA-512 digests are refused, unlike a SHA-512 beside a weaker hash.
    QTest::newRow("two different digests") << signedAs(version, integrity + u' ' + npmIntegrity("another archive")) << "gives no SHA-512 digest";

    QTest::newRow("no signature") << described(version, integrity, {}) << unsignedText;
    QTest::newRow("another key's alone") << described(version, integrity, {stranger.signatureOf(package, version, integrity)}) << unsignedText;
    QTest::newRow("another key under the registry's id") << described(version, integrity, {strangerAsRegistry}) << doesNotHold;
    // One bad signature under the registry's id rejects the description even beside a good one.
    QTest::newRow("a good one and a bad one") << described(version, integrity, {good, strangerAsRegistry}) << doesNotHold;
    QTest::newRow("signature not base64") << described(version, integrity, {notBase64}) << doesNotHold;
    // The signature covers the version, so one made for 2.9.7 does not hold for 2.9.6.
    QTest::newRow("signed for another version") << described(version, integrity, {registry.signatureOf(package, QStringLiteral("2.9.7"), integrity)})
                                                << doesNotHold;
    // The signature also covers the integrity, so one made for another archive does not hold.
    QTest::newRow("signed for another archive") << described(version, integrity, {registry.signatureOf(package, version, npmIntegrity("x"))})
                                                << doesNotHold;
}

void TestReleaseSources::registryDescriptions()
{
    QFETCH(QByteArray, description);
    QFETCH(QString, expected);

    // The trusted key is NpmSigner's, so the signatures the data rows made under it can verify.
    const Result<NpmRelease> release = checkedNpmRelease(description, QStringLiteral("@deno/linux-x64-glibc"), NpmSigner().registryKey());
    // An empty expectation means the description is believed; the version and the SHA-512 decoded
    // from its integrity must then come through.
    if (expected.isEmpty()) {
        QVERIFY2(release, release ? "" : qPrintable(release.error()));
        QCOMPARE(release->version, QStringLiteral("2.9.6"));
        QCOMPARE(release->sha512, QCryptographicHash::hash("the archive", QCryptographicHash::Sha512));
    } else {
        QVERIFY(!release);
        // Only a fragment is required, so rows can name the part of the reason that tells them
        // apart.
        QVERIFY2(release.error().contains(expected), qPrintable(release.error()));
    }
}

void TestReleaseSources::damagedRegistryKeyIsOurs()
{
    const QString package = QStringLiteral("@deno/linux-x64-glibc");
    const QString integrity = npmIntegrity("the archive");
    const NpmSigner registry;
    RegistryKey damaged = registry.registryKey();
    // Dropping one byte leaves a key that can't be read, which must give its own message rather
    // than a failed signature.
    damaged.publicKey.chop(1);
    const Result<NpmRelease> release = checkedNpmRelease(
        npmDescription(package, QStringLiteral("2.9.6"), integrity, {registry.signatureOf(package, QStringLiteral("2.9.6"), integrity)}),
        package, damaged);
    QVERIFY(!release);
    QCOMPARE(release.error(), QStringLiteral("Clipwarden's copy of the npm registry's key is damaged. Reinstall Clipwarden to fetch %1.").arg(package));
}

void TestReleaseSources::registryKeyHoldsForWhatTheRegistrySigned()
{
    // A signature registry.npmjs.org published, over a package of someone else's: the key the
    // program holds must be the one that made it, and the words must be the ones it signs.
    const QByteArray words = "@lightsing/llc-launcher-rs-win32@0.2.7:sha512-ZYWT/6eYlxys/Ny2G7Gaf6hh9Q0GW5Zo7pn1sKwSCVIh"
                             "M49OmAkkytooQLjH7oaEs1YIef6UoRrZ9FF9CMmHSQ==";
    const QByteArray signature = QByteArray::fromBase64("MEYCIQCFYNtu8I3g/s5LnI90C7HSFdY0ILerC8bUaE4Tu+umBQIhAKXpNKsHTn1TW6mJqLU"
                                                        "LikUBfdK6Y5YfwnTotc/XtxD8");
    // The key the program holds for the real registry.
    const RegistryKey pinned = npmRegistryKey();
    QCOMPARE(pinned.keyId, QByteArray("SHA256:DhQ8wR5APBvFHLF/+Tc+AYvPOdTpcIDqOhxsBHRwC7U"));
    // The pinned key verifies the signature over exactly these bytes; one appended space already
    // makes it invalid.
    QCOMPARE(checkP256Signature(pinned.publicKey, words, signature), EcdsaCheck::Valid);
    QCOMPARE(checkP256Signature(pinned.publicKey, words + ' ', signature), EcdsaCheck::Invalid);
    // The test signer's key must not verify a real registry signature.
    QCOMPARE(checkP256Signature(NpmSigner().registryKey().publicKey, words, signature), EcdsaCheck::Invalid);
    // The standard setup carries the same public key as the one checked above.
    QCOMPARE(ToolUpdateSetup::standard().npmRegistryKey.publicKey, pinned.publicKey);
}

void TestReleaseSources::signatureEncodings_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<bool>("read");

    // The registry's own: r and s both 33 bytes, for their high bit.
    const QByteArray r = QByteArray::fromHex("8560db6ef08de0fece4b9c8f740bb1d215d63420b7ab0bc6d4684e13bbeba605");
    const QByteArray s = QByteArray::fromHex("a5e934ab074e7d535ba989a8b50b8a45017dd2ba63961fc274e8b5cfd7b710fc");
    // Builds a DER INTEGER: tag 0x02, a one-byte length, then the bytes; the short-form length
    // suffices for values under 128 bytes.
    const auto integer = [](const QByteArray &value) { return QByteArray(1, 0x02) + char(value.size()) + value; };
    // Builds a DER SEQUENCE the same way with tag 0x30; good is 2 + 35 + 35 = 72 bytes.
    const auto sequence = [](const QByteArray &body) { return QByteArray(1, 0x30) + char(body.size()) + body; };
    const QByteArray good = sequence(integer('\0' + r) + integer('\0' + s));
    QTest::newRow("the registry's") << good << true;
    // A one-byte r is a valid minimal integer and still yields the full 64-byte output.
    QTest::newRow("a short r") << sequence(integer(QByteArray::fromHex("7f")) + integer('\0' + s)) << true;
    QTest::newRow("a byte after it") << good + '\0' << false;
    QTest::newRow("a byte after s, inside it") << sequence(integer('\0' + r) + integer('\0' + s) + '\0') << false;
    QTest::newRow("cut short") << good.left(good.size() - 1) << false;
    // The same length written in long form (0x81 then the length), which DER forbids for lengths
    // under 128.
    QTest::newRow("a length in long form") << QByteArray::fromHex("3081") + good.mid(1) << false;
    // Without the leading zero the high bit of r makes the integer negative.
    QTest::newRow("r negative") << sequence(integer(r) + integer('\0' + s)) << false;
    // Two leading zeros are not the minimal encoding.
    QTest::newRow("a zero too many") << sequence(integer(QByteArray(2, '\0') + r) + integer('\0' + s)) << false;
    // A zero before a byte without its high bit set is not minimal either.
    QTest::newRow("a zero before a small number") << sequence(integer(QByteArrayLiteral("\x00\x7f")) + integer('\0' + s)) << false;
    // A 33rd significant byte makes r larger than a P-256 value can be.
    QTest::newRow("r longer than the curve") << sequence(integer(QByteArray::fromHex("01") + r) + integer('\0' + s)) << false;
    QTest::newRow("one number") << sequence(integer('\0' + r)) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestReleaseSources::signatureEncodings()
{
    QFETCH(QByteArray, signature);
    QFETCH(bool, read);

    const QByteArray values = p256SignatureValues(signature);
    // Refusal is an empty result, success is exactly 64 bytes.
    QCOMPARE(!values.isEmpty(), read);
    if (read)
        QCOMPARE(values.size(), 64);
}

QTEST_GUILESS_MAIN(TestReleaseSources)
#include "tst_releasesources.moc"
