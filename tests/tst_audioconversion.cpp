#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "audioconversion.h"
#include "mediafixtures.h"
#include "mp3pieces.h"
#include "toolpaths.h"

// The MP3 encoded in pieces side by side must play as one encode of the whole would: the same
// length, the same delay against the source, and no gap or repeat where the pieces meet.
class TestAudioConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void piecesPlayAsOneEncode_data();
    void piecesPlayAsOneEncode();
    void wavCarriesTheTags();
    void failingPieceFailsTheWhole();

private:
    struct Converted
    {
        JobResult result;
        int pieces = 0;
    };
    Converted convert(const QString &source, const QString &target, OutputFormat format, int pieces);

    ToolPaths m_tools;
    QTemporaryDir m_media;
};

namespace {

// The worst signal-to-noise ratio, in dB, of decoded against source over windows of four frames
// (stereo 16-bit samples). A piece shifted by even one sample against the source, a gap or a
// repeat, drops it far below what the encoding itself costs.
double worstWindowSnr(const QByteArray &decoded, const QByteArray &source)
{
    const auto *a = reinterpret_cast<const qint16 *>(decoded.constData());
    const auto *b = reinterpret_cast<const qint16 *>(source.constData());
    const qsizetype values = std::min(decoded.size(), source.size()) / 2;
    const qsizetype window = 4 * Mp3Pieces::samplesPerFrame * 2;
    double worst = 1000;
    for (qsizetype start = 0; start + window <= values; start += window / 2) {
        double signal = 0, noise = 0;
        for (qsizetype i = start; i < start + window; ++i) {
            signal += double(b[i]) * b[i];
            noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        }
        if (signal > 0)
            worst = std::min(worst, 10 * std::log10(signal / std::max(noise, 1.0)));
    }
    return worst;
}

double seconds(const QString &file)
{
    return MediaFixtures::probe(file).value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
}

} // namespace

void TestAudioConversion::initTestCase()
{
    QVERIFY(QDir::setCurrent(QStringLiteral(CLIPWARDEN_DIST_DIR)));
    m_tools = ToolPaths::locate();
#ifdef Q_OS_WIN
    if (!m_tools.hasFfmpeg())
        QSKIP("needs ffmpeg.exe and ffprobe.exe in the program folder's _internal");
#endif
    QVERIFY2(m_tools.hasFfmpeg(), qPrintable(m_tools.ffmpegDir));
}

TestAudioConversion::Converted TestAudioConversion::convert(const QString &source, const QString &target,
                                                            OutputFormat format, int pieces)
{
    AudioConversion conversion(m_tools.ffmpegDir, format, source, target);
    conversion.setPieces(pieces);
    conversion.setTags({QStringLiteral("Song"), QStringLiteral("Ada"), QStringLiteral("2024-05-06"),
                        QStringLiteral("http://127.0.0.1/song.html")});
    QSignalSpy finished(&conversion, &Job::finished);
    conversion.start();
    if (!finished.wait(120000))
        return {JobResult::failure(QStringLiteral("timed out")), 0};
    return {conversion.result(), conversion.piecesUsed()};
}

void TestAudioConversion::piecesPlayAsOneEncode_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("expectedPieces");

    // Sites give Opus (always 48 kHz) or AAC, often at 44.1 kHz.
    QTest::newRow("2 pieces") << "opus.webm" << qint64(48000 * 20) << 48000 << 2 << 2;
    QTest::newRow("3 pieces") << "opus.webm" << qint64(48000 * 20) << 48000 << 3 << 3;
    QTest::newRow("4 pieces, length not whole frames") << "aac.mp4" << qint64(44100 * 31 + 17) << 44100 << 4 << 4;
    QTest::newRow("shorter than a piece") << "short.webm" << qint64(48000 * 3) << 48000 << 4 << 1;
    // A Matroska file gives only its longest stream's length: the sound ends inside the second
    // of three pieces, which is then the last one used.
    QTest::newRow("sound shorter than the file says") << "picture-longer.mkv" << qint64(48000 * 12) << 48000 << 3 << 3;
}

void TestAudioConversion::piecesPlayAsOneEncode()
{
    QFETCH(QString, source);
    QFETCH(qint64, samples);
    QFETCH(int, rate);
    QFETCH(int, pieces);
    QFETCH(int, expectedPieces);

    const QString sourceFile = m_media.filePath(source);
    if (!QFile::exists(sourceFile)) {
        QString error;
        const QString codec = source.endsWith(u".mp4") ? QStringLiteral("aac") : QStringLiteral("libopus");
        if (source.endsWith(u".mkv")) {
            const QString sound = m_media.filePath(QStringLiteral("sound-for-") + source + QStringLiteral(".webm"));
            QVERIFY2(MediaFixtures::makeSound(sound, samples, rate, codec, &error), qPrintable(error));
            QVERIFY2(MediaFixtures::addPicture(sound, 30, sourceFile, &error), qPrintable(error));
        } else {
            QVERIFY2(MediaFixtures::makeSound(sourceFile, samples, rate, codec, &error), qPrintable(error));
        }
    }
    const QByteArray original = MediaFixtures::decodedSound(sourceFile);
    QVERIFY(!original.isEmpty());

    QTemporaryDir out;
    const Converted whole = convert(sourceFile, out.filePath(QStringLiteral("whole.mp3")), OutputFormat::Mp3, 1);
    QVERIFY2(whole.result.succeeded(), qPrintable(whole.result.errorText + u'\n' + whole.result.details));
    const Converted split = convert(sourceFile, out.filePath(QStringLiteral("split.mp3")), OutputFormat::Mp3, pieces);
    QVERIFY2(split.result.succeeded(), qPrintable(split.result.errorText + u'\n' + split.result.details));
    QCOMPARE(split.pieces, expectedPieces);

    // The same length as the source, to the sample.
    const QByteArray single = MediaFixtures::decodedSound(out.filePath(QStringLiteral("whole.mp3")));
    const QByteArray joined = MediaFixtures::decodedSound(out.filePath(QStringLiteral("split.mp3")));
    QCOMPARE(single.size(), original.size());
    QCOMPARE(joined.size(), original.size());

    // Everywhere as close to the source as one encode of the whole.
    const double singleSnr = worstWindowSnr(single, original);
    const double joinedSnr = worstWindowSnr(joined, original);
    QVERIFY2(singleSnr > 10, qPrintable(QString::number(singleSnr)));
    QVERIFY2(joinedSnr > singleSnr - 3, qPrintable(QStringLiteral("%1 dB against %2 dB").arg(joinedSnr).arg(singleSnr)));

    // The header gives players the length, without their decoding the file: the one a single
    // encode gives, the source's and the encoder's delay and padding.
    const double expected = double(original.size() / 4) / rate;
    const double headerSeconds = seconds(out.filePath(QStringLiteral("split.mp3")));
    QVERIFY2(std::abs(headerSeconds - seconds(out.filePath(QStringLiteral("whole.mp3")))) < 0.001,
             qPrintable(QString::number(headerSeconds)));
    QVERIFY2(headerSeconds >= expected && headerSeconds < expected + 2.0 * Mp3Pieces::samplesPerFrame / rate,
             qPrintable(QStringLiteral("%1 s against %2 s").arg(headerSeconds).arg(expected)));
    if (expectedPieces > 1) {
        // The joined stream's own Info frame counts its frames and the source's samples exactly.
        QFile file(out.filePath(QStringLiteral("split.joined.mp3")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto piece = Mp3Pieces::readPiece(bytes);
        QVERIFY2(piece, piece ? "" : qPrintable(piece.error()));
        QCOMPARE(piece->inputSamples(), qint64(original.size() / 4));
    }

    // Tagged as the file the user gets.
    const QJsonObject tags = MediaFixtures::probe(out.filePath(QStringLiteral("split.mp3")))
                                 .value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    QCOMPARE(tags.value(QStringLiteral("title")).toString(), QStringLiteral("Song"));
    QCOMPARE(tags.value(QStringLiteral("artist")).toString(), QStringLiteral("Ada"));
}

void TestAudioConversion::wavCarriesTheTags()
{
    const QString sourceFile = m_media.filePath(QStringLiteral("wav-source.webm"));
    QString error;
    QVERIFY2(MediaFixtures::makeSound(sourceFile, 48000 * 2, 48000, QStringLiteral("libopus"), &error), qPrintable(error));
    QTemporaryDir out;
    const Converted wav = convert(sourceFile, out.filePath(QStringLiteral("sound.wav")), OutputFormat::Wav, 4);
    QVERIFY2(wav.result.succeeded(), qPrintable(wav.result.errorText + u'\n' + wav.result.details));
    // The source's sound to the sample; FFmpeg builds round the decoder's floats a little apart.
    const QByteArray saved = MediaFixtures::decodedSound(out.filePath(QStringLiteral("sound.wav")));
    const QByteArray original = MediaFixtures::decodedSound(sourceFile);
    QCOMPARE(saved.size(), original.size());
    QVERIFY2(worstWindowSnr(saved, original) > 60, qPrintable(QString::number(worstWindowSnr(saved, original))));
    const QJsonObject tags = MediaFixtures::probe(out.filePath(QStringLiteral("sound.wav")))
                                 .value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    QCOMPARE(tags.value(QStringLiteral("title")).toString(), QStringLiteral("Song"));
    QCOMPARE(tags.value(QStringLiteral("artist")).toString(), QStringLiteral("Ada"));
}

void TestAudioConversion::failingPieceFailsTheWhole()
{
    // Not sound at all: FFmpeg's words come with the failure.
    const QString sourceFile = m_media.filePath(QStringLiteral("not-sound.webm"));
    QFile file(sourceFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html>not a video</html>\n");
    file.close();
    QTemporaryDir out;
    const Converted failed = convert(sourceFile, out.filePath(QStringLiteral("x.mp3")), OutputFormat::Mp3, 2);
    QVERIFY(failed.result.failed());
    QCOMPARE(failed.result.errorText, QStringLiteral("FFmpeg could not convert the download to MP3."));
    QVERIFY(!failed.result.details.isEmpty());
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("x.mp3"))));
}

QTEST_GUILESS_MAIN(TestAudioConversion)
#include "tst_audioconversion.moc"
