#include <QTest>

#include "releasesources.h"

namespace {
const QByteArray hashA = QByteArray(64, 'a');
const QByteArray hashB = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
const QByteArray contradictory = "(contradictory)";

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
    return {};
}
} // namespace

class TestReleaseSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checksumListed_data();
    void checksumListed();
    void onlyChecksum_data();
    void onlyChecksum();
};

void TestReleaseSources::checksumListed_data()
{
    QTest::addColumn<QByteArray>("sums");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("expected");

    const QString zip = QStringLiteral("yt-dlp_linux.zip");
    QTest::newRow("among others") << hashA + "  yt-dlp\n" + hashB + "  yt-dlp_linux.zip\n" << zip << hashB;
    QTest::newRow("binary mode") << "x\n" + hashB + " *yt-dlp_linux.zip\n" << zip << hashB;
    QTest::newRow("CRLF lines") << hashA + "  other\r\n" + hashB + "  yt-dlp_linux.zip\r\n" << zip << hashB;
    QTest::newRow("last line without newline") << hashA + "  other\n" + hashB + "  yt-dlp_linux.zip" << zip << hashB;
    // A name that only starts or ends like the file is another file.
    QTest::newRow("longer name") << hashA + "  yt-dlp_linux.zip.sig\n" << zip << QByteArray();
    QTest::newRow("name ending like it") << hashA + "  old-yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("shorter name") << hashA + "  linux.zip\n" << zip << QByteArray();
    QTest::newRow("hash one digit short") << hashB.left(63) + "  yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("hash one digit long") << hashB + "a  yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("not at the start of a line") << "x " + hashB + "  yt-dlp_linux.zip\n" << zip << QByteArray();
    QTest::newRow("empty") << QByteArray() << zip << QByteArray();
    // A file that names the same file twice is believed only where both lines agree.
    QTest::newRow("listed twice alike") << hashB + "  yt-dlp_linux.zip\n" + hashB.toLower() + " *yt-dlp_linux.zip\n"
                                        << zip << hashB;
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
    QCOMPARE(shown(::checksumListed(sums, file)), expected);
}

void TestReleaseSources::onlyChecksum_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("alone") << hashB << hashB;
    QTest::newRow("sha256sum layout") << hashB + "  deno-x86_64-unknown-linux-gnu.zip\n" << hashB;
    QTest::newRow("PowerShell layout") << "Algorithm : SHA256\nHash      : " + hashB.toUpper() + "\nPath : x\n"
                                       << hashB.toUpper();
    QTest::newRow("same one twice") << hashB + " " + hashB << hashB;
    QTest::newRow("two different ones") << hashB + " " + hashA << contradictory;
    // A run of 65 hex digits is no SHA-256, and no 64 of them are one either.
    QTest::newRow("longer run passed over") << hashA + "a " + hashB << hashB;
    QTest::newRow("run after a hex digit") << "f" + hashA << QByteArray();
    QTest::newRow("too short") << hashB.left(63) << QByteArray();
    QTest::newRow("none") << QByteArray("no checksum here") << QByteArray();
}

void TestReleaseSources::onlyChecksum()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(shown(::onlyChecksum(text)), expected);
}

QTEST_GUILESS_MAIN(TestReleaseSources)
#include "tst_releasesources.moc"
